/**
 * Random and mutated inputs for the two readers of outside documents, `toEditorDocument` and
 * `markdownToDocument`, and the property both must keep: an input either opens or raises
 * `DocumentRenderError`, and what opens saves and opens again equal. Used by the fuzz test of this folder.
 */
import { DOMSerializer, type Node } from "prosemirror-model"
import { DocumentRenderError, encodeDocumentJson, toEditorDocument } from "./documentJson"
import { markdownToDocument, serializeMarkdown } from "./markdown"
import { documentSchema } from "./schema"
import { everyNodeAndMark } from "./testing"

/** A small seeded random number generator (mulberry32): the same seed gives the same inputs. */
export class Random {
  private state: number

  constructor(seed: number) {
    this.state = seed >>> 0
  }

  /** A number in [0, 1). */
  next(): number {
    this.state = (this.state + 0x6d2b79f5) >>> 0
    let t = this.state
    t = Math.imul(t ^ (t >>> 15), t | 1)
    t ^= t + Math.imul(t ^ (t >>> 7), t | 61)
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296
  }

  /** A whole number in [0, count). */
  below(count: number): number {
    return Math.floor(this.next() * count)
  }

  pick<T>(items: readonly T[]): T {
    return items[this.below(items.length)]
  }

  chance(probability: number): boolean {
    return this.next() < probability
  }
}

// A number's text that JSON.stringify cannot write: the reader sees Infinity.
const infinite = "\u0000inf\u0000"

const hostileNumbers: readonly unknown[] = [
  0, 1, 2, 3, -1, 1.5, 6, 7, 99, 1000, 1001, 1e6, 1e9, 1e300, -1e300, infinite, "3", "", null, true, [], {},
]
const hostileStrings: readonly unknown[] = [
  "", "x", "left", "center", "right", "up", 'a" onerror="alert(1)', "--> <script>alert(1)</script> <!--",
  "javascript:alert(1)", "java\tscript:alert(1)", "data:text/html,<b>x</b>", "data:image/png;base64,AAAA",
  "data:image/svg+xml;base64,PHN2Zy8+", "file:///etc/passwd", "https://x.test/a.png", "a.png", "assets/a.png",
  `assets/${"a".repeat(64)}.png`, "vellora-asset://localhost/k%2Fa.png", "text-red-400", "bg-blue-200",
  "border-main", "insert", "format", "\u0000", "<", "&amp;", "\\", "|",
]
const nodeTypes: readonly string[] = [
  ...Object.keys(documentSchema.nodes).filter((name) => name !== "doc" && name !== "text"),
  "heading-1", "heading-3", "heading-0", "heading-99", "heading-x", "nope", "constructor", "__proto__",
]
const markNames: readonly string[] = [...Object.keys(documentSchema.marks), "nope"]
const attributeNames: readonly string[] = [
  "level", "align", "order", "checked", "src", "alt", "width", "widthAnchor", "colspan", "rowspan", "colwidth",
  "backgroundColor", "borderTop", "borderLeft", "suggestion", "href", "title", "className", "id", "kind", "original",
]

function hostileValue(random: Random, depth: number): unknown {
  switch (random.below(6)) {
    case 0:
    case 1:
      return random.pick(hostileNumbers)
    case 2:
    case 3:
      return random.pick(hostileStrings)
    case 4:
      return depth > 2 ? null : Array.from({ length: random.below(4) }, () => hostileValue(random, depth + 1))
    default:
      return depth > 2
        ? null
        : Object.fromEntries(Array.from({ length: random.below(4) }, () => [random.pick(["color", "width", "style", "id", "kind"]), hostileValue(random, depth + 1)]))
  }
}

function randomAttrs(random: Random): Record<string, unknown> {
  return Object.fromEntries(Array.from({ length: random.below(4) }, () => [random.pick(attributeNames), hostileValue(random, 0)]))
}

function randomMark(random: Random): unknown {
  const name = random.pick(markNames)
  return random.chance(0.4) ? name : { type: name, attrs: randomAttrs(random) }
}

function randomEntry(random: Random, depth: number): unknown {
  if (random.chance(0.3)) return random.pick(["", "text", "a b", "<x>"])
  if (random.chance(0.2)) return { text: random.pick(["t", "", "x y"]), marks: Array.from({ length: random.below(3) }, () => randomMark(random)) }
  const node: Record<string, unknown> = {}
  if (random.chance(0.9)) node.type = random.pick(nodeTypes)
  if (random.chance(0.6)) node.attrs = randomAttrs(random)
  if (random.chance(0.2)) node.marks = Array.from({ length: random.below(3) }, () => randomMark(random))
  if (depth < 6 && random.chance(0.7)) {
    node.content = random.chance(0.3) ? random.pick(["", "x"]) : Array.from({ length: random.below(4) }, () => randomEntry(random, depth + 1))
  }
  return node
}

/** A random `document.json` text built from the node types, attributes and marks the schema knows. */
export function randomDocumentJson(random: Random): string {
  const top: Record<string, unknown> = {}
  const count = random.below(5)
  for (let i = 0; i < count; i++) top[random.chance(0.9) ? `n${i + 1}` : random.pick(["n0", "x", "n01", "n9"])] = randomEntry(random, 0)
  return JSON.stringify(top).replaceAll(JSON.stringify(infinite), "1e999")
}

const jsonPieces: readonly string[] = [
  "{", "}", "[", "]", ",", ":", '"', '"type":"table_cell"', '"colspan":1e999', '"rowspan":1e9', '"colspan":1000',
  '"order":1e999', '"level":0', '"width":-1', '"href":"javascript:alert(1)"', '"src":"javascript:x"', '{"type":"blockquote","content":[',
  '"heading-99"', "null", "1e999", '"marks":["link"]', '"content":""', '"attrs":{}',
]

const markdownPieces: readonly string[] = [
  "> ", "- ", "* ", "+ ", "1. ", "1) ", "0. ", "# ", "###### ", "```", "~~~", "    ", "---", "***", "| a | b |", "| --- | --- |", "|",
  "<!-- vellor-align:center -->", "<!-- vellor-suggestion:insert:a1 -->", '<!-- vellor-table:{"version":2,"rows":1,"columns":1,"width":null,"widthAnchor":"right","columnWidths":[null],"cells":{}}-->',
  '<img src="a.png" alt="x" width="20">', '<img src="javascript:alert(1)">', "![a](b.png)", "![s](data:image/svg+xml;base64,PHN2Zy8+)", "[l](https://x.test/)",
  "[j](javascript:alert(1))", "<https://x.test/>", "**", "*", "_", "__", "~~", "`", "<u>", "</u>", "<sub>", "</sup>", '<span class="text-red-400">',
  '<span data-suggestion="insert:x">', "</span>", "<br>", "&amp;", "&lt;", "\\", "\\\n", "[ ] ", "[x] ", "\n", "\n\n", "  ", "\t", "word", "two words",
  "<div>", "</div>", "<!--", "-->", "[", "]", "(", ")", "=", "===",
]

function assemble(random: Random, pieces: readonly string[], count: number): string {
  let text = ""
  for (let i = 0; i < count; i++) text += random.pick(pieces)
  return text
}

/** A random Markdown text of the dialect's constructs, in any order. */
export function randomMarkdown(random: Random): string {
  return assemble(random, markdownPieces, random.below(40))
}

/** `text` with a few random cuts, copies and insertions of `pieces`. */
export function mutate(random: Random, text: string, pieces: readonly string[]): string {
  let result = text
  const edits = 1 + random.below(4)
  for (let i = 0; i < edits; i++) {
    const at = random.below(result.length + 1)
    const length = random.below(Math.min(40, result.length - at) + 1)
    switch (random.below(4)) {
      case 0:
        result = result.slice(0, at) + result.slice(at + length)
        break
      case 1:
        result = result.slice(0, at) + result.slice(at, at + length).repeat(2) + result.slice(at + length)
        break
      case 2:
        result = result.slice(0, at) + random.pick(pieces) + result.slice(at)
        break
      default:
        result = result.slice(0, at) + String.fromCharCode(random.below(128)) + result.slice(at + 1)
    }
  }
  return result
}

const corpus = everyNodeAndMark()
const corpusJson = encodeDocumentJson(corpus)
const corpusMarkdown = serializeMarkdown(corpus)

/** A `document.json` input: random, or the corpus document's text mutated. */
export function documentJsonInput(random: Random): string {
  return random.chance(0.5) ? randomDocumentJson(random) : mutate(random, corpusJson, jsonPieces)
}

/** A Markdown input: random, or the corpus document's Markdown mutated. */
export function markdownInput(random: Random): string {
  return random.chance(0.5) ? randomMarkdown(random) : mutate(random, corpusMarkdown, markdownPieces)
}

/** Why an input broke the property, or null when it kept it. */
export type Finding = string | null

const key = "f".repeat(32)
const domSerializer = DOMSerializer.fromSchema(documentSchema)

// Opens with `open`; DocumentRenderError is a kept property, any other error a finding.
function opened(open: () => Node): Node | Finding {
  try {
    return open()
  } catch (error) {
    return error instanceof DocumentRenderError ? null : `raised ${String(error)}`
  }
}

/**
 * The property of `document.json`: the text opens or raises `DocumentRenderError`; what opens renders,
 * writes as Markdown, and saves into a text that opens equal.
 */
export function checkDocumentJson(text: string): Finding {
  const doc = opened(() => toEditorDocument(text, key))
  if (doc === null || typeof doc === "string") return doc
  try {
    domSerializer.serializeFragment(doc.content)
    serializeMarkdown(doc)
    const reopened = toEditorDocument(encodeDocumentJson(doc), key)
    return reopened.eq(doc) ? null : "saved and opened again, it differs"
  } catch (error) {
    return `what opened failed to render or save: ${String(error)}`
  }
}

// The text of a document without its blanks, and its blocks apart from empty ones: what a save must keep.
function substance(doc: Node): string {
  const blocks: string[] = []
  doc.descendants((node) => {
    if (node.isBlock && !(node.isTextblock && node.textContent.trim() === "")) blocks.push(node.type.name)
  })
  return `${doc.textContent.replace(/\s+/g, "")}|${blocks.join(",")}`
}

/**
 * The property of Markdown: the text opens or raises `DocumentRenderError`; what opens writes into a text
 * that opens with the same text and the same blocks. (Blanks at a block's edges, empty paragraphs and
 * breaks at a block's end have no Markdown form; they may go.)
 */
export function checkMarkdown(text: string): Finding {
  const doc = opened(() => markdownToDocument(text))
  if (doc === null || typeof doc === "string") return doc
  try {
    const reopened = markdownToDocument(serializeMarkdown(doc))
    return substance(reopened) === substance(doc) ? null : "written and read again, its text or blocks differ"
  } catch (error) {
    return `what opened failed to save: ${String(error)}`
  }
}
