import { execFileSync } from "node:child_process"
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs"
import { tmpdir } from "node:os"
import { dirname, join } from "node:path"
import type { Node } from "prosemirror-model"
import { afterEach, beforeEach, describe, expect, it } from "vitest"
import { writeDocx } from "./docx"
import type { ResolveImage } from "./exportImages"
import { b, everyNodeAndMark } from "./testing"
import { entryText, parseXml, readZip } from "./zipTesting"

const { doc, p, h1, ul, ol, li, tasks, task, img, table, tr, td, pre, quote, hr, br, a, strong, em, color, code } = b
const heading = (level: number, text: string) => b.schema.nodes.heading.create({ level }, b.schema.text(text))

const png = Uint8Array.from([0x89, 0x50, 0x4e, 0x47])
const fixedSize = async () => ({ width: 800, height: 400 })
const now = new Date("2026-03-04T05:06:07.890Z")

// Answers every source whose name ends in one of the asked extensions, as the image reader does.
const resolveByName: ResolveImage = async (src, extensions) => {
  const extension = src.slice(src.lastIndexOf(".") + 1)
  return extensions.includes(extension) ? { extension, data: png } : null
}

async function parts(node: Node, resolve: ResolveImage = resolveByName) {
  const entries = readZip(await writeDocx(node, "Title", resolve, { now, measureImage: fixedSize }))
  const xml = (path: string) => parseXml(entryText(entries, path))
  return { entries, xml, text: (path: string) => entryText(entries, path) }
}

const W = "http://schemas.openxmlformats.org/wordprocessingml/2006/main"
const all = (node: Document | Element, name: string) => Array.from(node.getElementsByTagNameNS(W, name))
const val = (element: Element | undefined) => element?.getAttributeNS(W, "val") ?? null

beforeEach(() => {
  document.documentElement.style.setProperty("--color-red-400", "#f87171")
  document.documentElement.style.setProperty("--color-blue-200", "#bfdbfe")
})
afterEach(() => document.documentElement.removeAttribute("style"))

describe("writeDocx", () => {
  it("writes the package parts in order, each a well-formed XML part", async () => {
    const { entries, xml, text } = await parts(doc(p("Hi"), img({ src: "a.png" })))
    expect(entries.map((e) => e.path)).toEqual([
      "[Content_Types].xml",
      "_rels/.rels",
      "docProps/core.xml",
      "word/document.xml",
      "word/_rels/document.xml.rels",
      "word/styles.xml",
      "word/numbering.xml",
      "word/media/image1.png",
    ])
    for (const entry of entries.slice(0, 7)) {
      expect(text(entry.path).startsWith('<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\n')).toBe(true)
      xml(entry.path)
    }
    expect(text("docProps/core.xml")).toContain("<dcterms:created xsi:type=\"dcterms:W3CDTF\">2026-03-04T05:06:07Z</dcterms:created>")
    expect(text("[Content_Types].xml")).toContain('<Default Extension="png" ContentType="image/png"/>')
    const section = all(xml("word/document.xml"), "pgSz")[0]
    expect([section.getAttributeNS(W, "w"), section.getAttributeNS(W, "h")]).toEqual(["12240", "15840"])
  })

  it.each([
    [1, "Heading1"],
    [5, "Heading5"],
    [9, "Heading6"],
  ])("gives a heading of level %i the style %s", async (level, style) => {
    const { xml } = await parts(doc(heading(level, "H")))
    expect(val(all(xml("word/document.xml"), "pStyle")[0])).toBe(style)
  })

  it("writes two images of one source as one media part and two drawings", async () => {
    const { entries, xml, text } = await parts(doc(img({ src: "one.png", alt: 'A "quote" & <tag>' }), p("x"), img({ src: "one.png" })))
    expect(entries.filter((e) => e.path.startsWith("word/media/")).map((e) => e.path)).toEqual(["word/media/image1.png"])
    const body = xml("word/document.xml")
    const pictures = Array.from(body.getElementsByTagName("wp:docPr"))
    expect(pictures.map((d) => [d.getAttribute("id"), d.getAttribute("name")])).toEqual([
      ["1", "Picture 1"],
      ["2", "Picture 2"],
    ])
    expect(pictures[0].getAttribute("descr")).toBe('A "quote" & <tag>')
    // 800 × 400 natural, limited to 624 px wide: 624 × 312 px in EMU.
    const extent = body.getElementsByTagName("wp:extent")[0]
    expect([extent.getAttribute("cx"), extent.getAttribute("cy")]).toEqual([String(624 * 9525), String(312 * 9525)])
    expect(text("word/_rels/document.xml.rels")).toContain('Id="rId3" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/image" Target="media/image1.png"')
  })

  it.each([
    ["a stored jpeg, kept as jpg", "photo.jpeg", ["word/media/image1.jpg"]],
    ["a WebP image, left out", "photo.webp", []],
    ["an SVG image, left out", "photo.svg", []],
    ["an unresolved source, left out", "missing.bmp", []],
  ])("exports %s", async (_, src, media) => {
    const { entries, text } = await parts(doc(img({ src })))
    expect(entries.filter((e) => e.path.startsWith("word/media/")).map((e) => e.path)).toEqual(media)
    if (media.length) expect(text("[Content_Types].xml")).toContain('<Default Extension="jpg" ContentType="image/jpeg"/>')
  })

  it("shares out the grid widths the cells do not give", async () => {
    const cell = (colwidth: number[] | null) => td({ colwidth }, p("c"))
    const { xml } = await parts(doc(table(tr(cell([100]), cell(null), cell(null)))))
    const body = xml("word/document.xml")
    expect(all(body, "gridCol").map((g) => g.getAttributeNS(W, "w"))).toEqual(["1500", "3930", "3930"])
    expect(all(body, "tblW")[0].getAttributeNS(W, "w")).toBe("9360")
  })

  it("writes spans as grid spans and row merges with an empty paragraph below", async () => {
    const { xml } = await parts(
      doc(table(tr(td({ colspan: 2 }, p("wide")), td({ rowspan: 2 }, p("tall"))), tr(td(p("a")), td(p("b"))))),
    )
    const rows = all(xml("word/document.xml"), "tr")
    const cells = rows.map((row) => all(row, "tc"))
    expect(cells.map((r) => r.length)).toEqual([2, 3])
    expect(val(all(cells[0][0], "gridSpan")[0])).toBe("2")
    expect(val(all(cells[0][1], "vMerge")[0])).toBe("restart")
    const continued = cells[1][2]
    expect(all(continued, "vMerge")[0].hasAttributeNS(W, "val")).toBe(false)
    expect(continued.textContent).toBe("")
    expect(cells[1].map((c) => c.textContent)).toEqual(["a", "b", ""])
  })

  it.each([
    ["no record: the default border", null, { val: "single", sz: "4", color: "D1D1D6" }],
    ["width 1, solid, border-main", { color: "border-main", width: 1, style: "solid" }, { val: "single", sz: "6", color: "D1D1D6" }],
    ["transparent", { color: "transparent", width: 2 }, { val: "nil", sz: null, color: null }],
    ["width 0", { color: "border-text", width: 0 }, { val: "nil", sz: null, color: null }],
    ["thin dashed text colour", { color: "border-text", width: 0.2, style: "dashed" }, { val: "dashed", sz: "2", color: "131316" }],
    ["a palette colour", { color: "border-red-400", width: 2, style: "double" }, { val: "double", sz: "12", color: "F87171" }],
    ["a palette colour the theme lacks", { color: "border-green-600", width: 2 }, { val: "single", sz: "12", color: "D1D1D6" }],
  ])("writes a cell border: %s", async (_, border, expected) => {
    const { xml } = await parts(doc(table(tr(td({ borderTop: border }, p("c"))))))
    const top = all(xml("word/document.xml"), "tcBorders")[0].firstElementChild!
    expect(top.localName).toBe("top")
    expect({ val: val(top), sz: top.getAttributeNS(W, "sz") || null, color: top.getAttributeNS(W, "color") || null }).toEqual(expected)
  })

  it("numbers each list on its own, nested lists one level deeper, and marks tasks", async () => {
    const { xml } = await parts(
      doc(
        ol({ order: 5 }, li(p("five"), ul(li(p("inner"))))),
        ul(li(p("bullet"))),
        tasks(task({ checked: true }, p("done")), task(p("open"))),
      ),
    )
    const body = xml("word/document.xml")
    const numbered = all(body, "p").filter((paragraph) => all(paragraph, "numPr").length)
    expect(numbered.map((paragraph) => [val(all(paragraph, "ilvl")[0]), val(all(paragraph, "numId")[0]), paragraph.textContent])).toEqual([
      ["0", "1", "five"],
      ["1", "2", "inner"],
      ["0", "3", "bullet"],
    ])
    const numbering = xml("word/numbering.xml")
    expect(all(numbering, "num").map((num) => val(all(num, "abstractNumId")[0]))).toEqual(["1", "0", "0"])
    expect(all(all(numbering, "abstractNum")[1], "start").every((start) => val(start) === "1")).toBe(true)
    const taskTexts = all(body, "p").map((paragraph) => paragraph.textContent).filter((t) => t!.includes("done") || t!.includes("open"))
    expect(taskTexts).toEqual(["☒ done", "☐ open"])
  })

  it("writes runs with their properties in order, links with one relationship each", async () => {
    const link = { href: "https://example.com/?a=1&b=2" }
    const { xml, text } = await parts(
      doc(p(a(link, "one"), " ", a(link, "two"), " ", strong(em(color({ className: "text-red-400" }, "hot"))), br(), code("x"))),
    )
    const body = xml("word/document.xml")
    const hyperlinks = Array.from(body.getElementsByTagNameNS(W, "hyperlink"))
    expect(hyperlinks.map((h) => h.getAttribute("r:id"))).toEqual(["rId3", "rId4"])
    expect(text("word/_rels/document.xml.rels")).toContain('Target="https://example.com/?a=1&amp;b=2" TargetMode="External"')
    const hot = all(body, "r").find((run) => run.textContent === "hot")!
    expect(Array.from(all(hot, "rPr")[0].children).map((c) => c.localName)).toEqual(["b", "i", "color"])
    expect(val(all(hot, "color")[0])).toBe("F87171")
    expect(val(all(all(body, "r").find((run) => run.textContent === "x")!, "rStyle")[0])).toBe("CodeChar")
  })

  it("writes quotes, code lines and rules with their styles", async () => {
    const { xml } = await parts(doc(quote(p("q"), quote(p("deeper"))), pre("a\n b"), hr()))
    const paragraphs = all(xml("word/document.xml"), "p")
    expect(paragraphs.map((paragraph) => [val(all(paragraph, "pStyle")[0]), paragraph.textContent])).toEqual([
      ["Quote", "q"],
      ["Quote", "deeper"],
      ["Code", "a"],
      ["Code", " b"],
      [null, ""],
    ])
    expect(all(paragraphs[4], "bottom")[0].getAttributeNS(W, "sz")).toBe("6")
  })

  it("keeps the parts well-formed when the text holds characters XML forbids", async () => {
    const { xml } = await parts(doc(h1("T\u0001itle\uffff"), p("a\u0000b\ud800c")))
    expect(all(xml("word/document.xml"), "t").map((t) => t.textContent)).toEqual(["Title", "abc"])
  })
})

describe("writeDocx, read by other programs", () => {
  // A whole 1 × 1 PNG: the readers decode what they open.
  const realPng = Uint8Array.from(atob("iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNk+M9QDwADhgGAWjR9awAAAABJRU5ErkJggg=="), (c) => c.charCodeAt(0))
  const resolveAll: ResolveImage = async (src, extensions) => (src.endsWith(".png") && extensions.includes("png") ? { extension: "png", data: realPng } : null)

  async function written(): Promise<{ file: string; done: () => void }> {
    const folder = mkdtempSync(join(tmpdir(), "vellora-docx-"))
    const file = join(folder, "export.docx")
    writeFileSync(file, await writeDocx(everyNodeAndMark(), "Every node", resolveAll, { now, measureImage: fixedSize }))
    return { file, done: () => rmSync(folder, { recursive: true, force: true }) }
  }

  it("is read by pandoc with its headings, lists and table", async () => {
    const { file, done } = await written()
    try {
      const ast = JSON.parse(execFileSync("pandoc", ["-f", "docx", "-t", "json", file], { encoding: "utf8" }))
      const kinds = new Set<string>(ast.blocks.map((block: { t: string }) => block.t))
      for (const kind of ["Header", "Para", "OrderedList", "BulletList", "Table"]) expect(kinds).toContain(kind)
      const markdown = execFileSync("pandoc", ["-f", "docx", "-t", "plain", file], { encoding: "utf8" })
      for (const word of ["Title", "Second", "bold", "Quoted", "three", "nested", "done"]) expect(markdown).toContain(word)
    } finally {
      done()
    }
  }, 180000)

  it("is converted to text by LibreOffice with every paragraph in order", async () => {
    const { file, done } = await written()
    try {
      const folder = dirname(file)
      // A profile of its own, so a LibreOffice the user runs is neither used nor disturbed.
      execFileSync("soffice", [`-env:UserInstallation=file://${folder}/profile`, "--headless", "--norestore", "--convert-to", "txt:Text (encoded):UTF8", "--outdir", folder, file], {
        stdio: ["ignore", "pipe", "pipe"],
        // A first start with a fresh profile takes a while on a busy machine.
        timeout: 200000,
      })
      const text = readFileSync(join(folder, "export.txt"), "utf8")
      const paragraphs = everyNodeAndMark()
        .content.content.flatMap(function texts(node: Node): string[] {
          return node.isTextblock ? [node.textContent] : node.content.content.flatMap(texts)
        })
        .filter((line) => line.trim() !== "")
      let from = 0
      for (const paragraph of paragraphs) {
        // Line breaks come out as line ends; each paragraph is found by its first words.
        const at = text.replace(/\r?\n/g, " ").indexOf(paragraph.split("\n")[0].trim().slice(0, 20), from)
        expect(at, paragraph).toBeGreaterThanOrEqual(from)
        from = at
      }
    } finally {
      done()
    }
  }, 240000)

  it("is opened by python-docx", async () => {
    const { file, done } = await written()
    try {
      const script = "import docx, sys\nd = docx.Document(sys.argv[1])\nprint(len(d.paragraphs), len(d.tables), len(d.inline_shapes))"
      const [paragraphs, tables, shapes] = // Debian's own Python, where its python3-docx is installed.
      execFileSync("/usr/bin/python3", ["-c", script, file], { encoding: "utf8" }).trim().split(" ").map(Number)
      expect(paragraphs).toBeGreaterThan(10)
      expect(tables).toBe(1)
      expect(shapes).toBe(2)
    } finally {
      done()
    }
  }, 180000)
})
