import { readFileSync } from "node:fs"
import { join } from "node:path"
import { describe, expect, it } from "vitest"
import type { Node } from "prosemirror-model"
import { documentSchema } from "./schema"
import { wordToDocument, type PaletteLookup } from "./wordReader"
import { readZip } from "./zipTesting"

const utf8 = new TextDecoder()

// The Word files of fixtures/word, made by generate.sh there with pandoc, python-docx and LibreOffice.
function readFixture(name: string, palette: PaletteLookup = () => null): Node {
  const entries = readZip(new Uint8Array(readFileSync(join(import.meta.dirname, "fixtures", "word", name))))
  const part = (path: string) => {
    const entry = entries.find((e) => e.path === path)
    return entry ? utf8.decode(entry.data) : null
  }
  const media = new Set(entries.filter((e) => e.path.startsWith("word/media/")).map((e) => e.path))
  return wordToDocument(
    {
      document: part("word/document.xml") ?? "",
      styles: part("word/styles.xml"),
      numbering: part("word/numbering.xml"),
      relationships: part("word/_rels/document.xml.rels"),
    },
    (path) => (media.has(path) ? `vellor-asset://${path}` : null),
    documentSchema,
    palette,
  )
}

// One line per top-level block: its kind and text, or for lists and tables their shape.
function outline(doc: Node): string[] {
  const lines: string[] = []
  doc.forEach((block) => {
    const name = block.type.name
    if (name === "heading") lines.push(`h${block.attrs.level} ${block.textContent}`)
    else if (name === "table") lines.push(`table ${block.childCount}x${block.firstChild?.childCount}: ${block.textContent}`)
    else if (name === "image") lines.push(`image ${block.attrs.alt ?? ""}`.trim())
    else if (/list/.test(name)) {
      const items: string[] = []
      block.forEach((item) => items.push(item.firstChild?.textContent ?? ""))
      lines.push(`${name}${name === "ordered_list" ? ` from ${block.attrs.order}` : ""}: ${items.join(" | ")}${block.textContent.length > items.join("").length ? " (nested)" : ""}`)
    } else lines.push(`${name} ${block.textContent}`.trim())
  })
  return lines
}

const marksOf = (doc: Node, text: string) => {
  let found: string[] | null = null
  doc.descendants((node) => {
    if (found === null && node.isText && node.text === text) found = node.marks.map((mark) => (mark.attrs.href ? `link ${mark.attrs.href}` : mark.attrs.className ? `${mark.type.name} ${mark.attrs.className}` : mark.type.name))
  })
  return found
}

const cells = (doc: Node) => {
  const found: { text: string; colspan: number; rowspan: number; backgroundColor: string | null }[] = []
  doc.descendants((node) => {
    if (node.type.name !== "table_cell") return true
    found.push({ text: node.textContent, colspan: node.attrs.colspan, rowspan: node.attrs.rowspan, backgroundColor: node.attrs.backgroundColor })
    return false
  })
  return found
}

describe("Word files of other writers", () => {
  it("reads pandoc's file: headings, marks, nested lists, the table, the quote, code and the image", () => {
    const doc = readFixture("pandoc.docx")
    expect(outline(doc)).toEqual([
      "h1 Field notes",
      "paragraph A paragraph with bold, italic, code and a link in it.",
      "h2 Lists",
      "bullet_list: First point | Second point | Third point (nested)",
      "ordered_list from 1: One | Two | Three",
      "h3 A table",
      "table 3x2: NameCountApples3Pears5",
      "blockquote A quoted thought that stays quoted.",
      "code_block let answer = 42",
      "image A small square",
      // pandoc writes the image's caption as a paragraph of its own.
      "paragraph A small square",
      "paragraph The last paragraph.",
    ])
    expect([marksOf(doc, "bold"), marksOf(doc, "italic"), marksOf(doc, "code"), marksOf(doc, "link")]).toEqual([
      ["strong"],
      ["em"],
      ["code"],
      ["link https://example.com/notes"],
    ])
    expect(doc.child(3).child(1).lastChild?.type.name).toBe("bullet_list")
    expect(doc.child(3).child(1).lastChild?.textContent).toBe("A nested point")
  })

  it("reads python-docx's file: style names, continued numbering, task marks, breaks, merges, colours and the link", () => {
    const palette = (name: string) => ({ "text-red-600": "DC2626", "bg-yellow-200": "FEF08A", "bg-yellow-400": "FACC15" })[name] ?? null
    const doc = readFixture("python-docx.docx", palette)
    expect(outline(doc)).toEqual([
      "h1 Quarterly report",
      "h3 Deep heading",
      "h1 Bold in a heading",
      "paragraph Plain, red, highlighted and struck.",
      "paragraph See the report",
      "ordered_list from 1: First step | Second step",
      "paragraph An interruption.",
      "ordered_list from 3: Third step",
      "bullet_list: A bullet",
      "task_list: Done already | Still to do",
      "paragraph before after",
      "table 3x2: r0c0r0c1r0c2r1c0r1c1r1c2r2c2r2c0r2c1",
      "image",
      "paragraph Closing words.",
    ])
    expect(doc.child(9).child(0).attrs.checked).toBe(true)
    expect(doc.child(9).child(1).attrs.checked).toBe(false)
    expect(marksOf(doc, "Bold in a heading")).toEqual([])
    expect([marksOf(doc, "red"), marksOf(doc, "highlighted"), marksOf(doc, "struck"), marksOf(doc, "the report")]).toEqual([
      ["text_color text-red-600"],
      ["background_color bg-yellow-400"],
      ["strikethrough"],
      ["link https://example.com/report"],
    ])
    expect(cells(doc).filter((cell) => cell.colspan > 1 || cell.rowspan > 1 || cell.backgroundColor)).toEqual([
      { text: "r0c0r0c1", colspan: 2, rowspan: 1, backgroundColor: null },
      { text: "r1c0", colspan: 1, rowspan: 1, backgroundColor: "bg-yellow-200" },
      { text: "r1c2r2c2", colspan: 1, rowspan: 2, backgroundColor: null },
    ])
  })

  it("reads LibreOffice's file: its title, lists, the spanning cell, the link and the image", () => {
    const doc = readFixture("libreoffice.docx")
    expect(outline(doc)).toEqual([
      // The page's title, which LibreOffice writes in its Title style.
      "h1 Office notes",
      "h1 Office notes",
      "paragraph Written with bold and italic words and a link.",
      "h2 Steps",
      "ordered_list from 1: Open the file | Read it",
      "bullet_list: A bullet | Another bullet",
      "h3 Figures",
      "table 2x2: LeftRightBoth",
      "image",
      "paragraph The end.",
    ])
    expect(marksOf(doc, "a link")).toEqual(["link https://example.com/office"])
    expect(cells(doc).map((cell) => cell.colspan)).toEqual([1, 1, 2])
    const images: string[] = []
    doc.descendants((node) => void (node.type.name === "image" && images.push(node.attrs.src)))
    expect(images).toHaveLength(1)
    expect(images[0]).toMatch(/^vellor-asset:\/\/word\/media\//)
  })
})
