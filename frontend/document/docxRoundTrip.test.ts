// The corpus document written as Word and read back by the Word reader: what comes back is the
// original but for what a Word file cannot hold or the writer leaves out on purpose.
import type { Node } from "prosemirror-model"
import { afterAll, beforeAll, describe, expect, it } from "vitest"
import { writeDocx } from "./docx"
import { documentSchema } from "./schema"
import { rejectAllSuggestions } from "./suggestions"
import { everyNodeAndMark, installPaletteStylesheet } from "./testing"
import { wordToDocument } from "./wordReader"
import { entryText, readZip } from "./zipTesting"

let removeStylesheet: () => void
// The writer and the reader take colours from the live theme.
beforeAll(() => {
  removeStylesheet = installPaletteStylesheet()
})
afterAll(() => removeStylesheet())

const localImage = "assets/" + "a".repeat(64) + ".png"

async function roundTrip(doc: Node): Promise<Node> {
  const bytes = await writeDocx(doc, "Corpus", async (src) => (src === localImage ? { extension: "png", data: Uint8Array.from([137, 80, 78, 71]) } : null), {
    measureImage: async () => ({ width: 640, height: 480 }),
  })
  const entries = readZip(bytes)
  const part = (path: string) => entryText(entries, path)
  return wordToDocument(
    { document: part("word/document.xml"), styles: part("word/styles.xml"), numbering: part("word/numbering.xml"), relationships: part("word/_rels/document.xml.rels") },
    (path) => (path === "word/media/image1.png" ? localImage : null),
    documentSchema,
  )
}

type Json = { type: string; attrs?: Record<string, unknown>; marks?: Json[]; content?: Json[]; text?: string }

/**
 * The original as Word keeps it. Every loss is named here: suggestions are not a Word notion and the
 * writers see a document without them; a link's title, a table's width (its anchor falls back to the
 * default) and an ordered list's first number have no place in the written XML; an image that does
 * not resolve leaves its empty centred paragraph behind.
 */
function expectedAfterWord(original: Node): Json {
  const visit = (node: Json): Json => {
    if (node.type === "image" && node.attrs?.src !== localImage) return { type: "paragraph", attrs: { align: "center", suggestion: null } }
    const attrs = node.attrs ? { ...node.attrs } : undefined
    if (attrs && "suggestion" in attrs) attrs.suggestion = null
    if (node.type === "table" && attrs) Object.assign(attrs, { width: null, widthAnchor: "right" })
    if (node.type === "ordered_list" && attrs) attrs.order = 1
    const marks = node.marks?.map((mark) => (mark.type === "link" ? { ...mark, attrs: { ...mark.attrs, title: null } } : mark))
    const content = node.content?.map(visit)
    return { ...node, ...(attrs && { attrs }), ...(marks && { marks }), ...(content && { content }) }
  }
  return visit(rejectAllSuggestions(original).toJSON() as Json)
}

describe("writeDocx read back by the Word reader", () => {
  it("gives the corpus document back apart from the documented losses", async () => {
    const original = everyNodeAndMark()
    const read = await roundTrip(rejectAllSuggestions(original))
    expect(read.toJSON()).toEqual(expectedAfterWord(original))
  })
})
