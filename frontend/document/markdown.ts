/**
 * The Markdown dialect: CommonMark as markdown-it reads it, mapped onto `documentSchema`, and written back
 * so that everything the schema holds beyond plain Markdown survives a save. Alignment, suggestions and
 * table metadata travel in HTML comments on the line above their block; the extra marks travel as inline
 * HTML. The share marker line of Markdown files is the caller's.
 */
import MarkdownIt from "markdown-it"
import type Token from "markdown-it/lib/token.mjs"
import {
  defaultMarkdownSerializer,
  MarkdownParser,
  MarkdownSerializer,
  type MarkdownSerializerState,
  type ParseSpec,
} from "prosemirror-markdown"
import { Fragment, type Attrs, type Mark, type Node, type NodeType, type Schema } from "prosemirror-model"
import { Transform } from "prosemirror-transform"
import { DocumentRenderError } from "./documentJson"
import { stripHeadingBold } from "./headingBold"
import { isImageSource, isSafeLinkHref } from "./links"
import { addVellorExtensions, consumedType, type BlockMeta, type InlineMeta } from "./markdownExtensions"
import { tableGrid, writeTableRecord } from "./markdownTableRecord"
import { blockSuggestionOf, documentSchema, formatSuggestionRef, parseSuggestionRef } from "./schema"

function blockMeta(token: Token): BlockMeta {
  return (token.meta ?? {}) as BlockMeta
}

function suggestionOf(token: Token) {
  return { suggestion: blockMeta(token).suggestion ?? null }
}

function alignOf(token: Token, fallback: string) {
  return { align: blockMeta(token).align ?? fallback, ...suggestionOf(token) }
}

// The alt text of a Markdown image: the plain text of its label.
function labelText(tokens: readonly Token[] | null): string {
  return (tokens ?? [])
    .map((token) => {
      if (token.children) return labelText(token.children)
      return token.type === "softbreak" || token.type === "hardbreak" ? " " : token.content
    })
    .join("")
}

function inlineMeta(token: Token): InlineMeta {
  return (token.meta ?? {}) as InlineMeta
}

const tokens: Record<string, ParseSpec> = {
  paragraph: { block: "paragraph", getAttrs: (token) => alignOf(token, "left") },
  heading: { block: "heading", getAttrs: (token) => ({ level: Number(token.tag.slice(1)), ...alignOf(token, "left") }) },
  blockquote: { block: "blockquote", getAttrs: suggestionOf },
  bullet_list: { block: "bullet_list", getAttrs: suggestionOf },
  ordered_list: {
    block: "ordered_list",
    getAttrs: (token) => ({ order: Number(token.attrGet("start")) || 1, ...suggestionOf(token) }),
  },
  list_item: { block: "list_item" },
  task_list: { block: "task_list", getAttrs: suggestionOf },
  task_item: { block: "task_item", getAttrs: (token) => ({ checked: blockMeta(token).checked === true }) },
  code_block: { block: "code_block", noCloseToken: true, getAttrs: suggestionOf },
  fence: { block: "code_block", noCloseToken: true, getAttrs: suggestionOf },
  hr: { node: "horizontal_rule", getAttrs: suggestionOf },
  hardbreak: { node: "hard_break" },
  image: {
    node: "image",
    getAttrs: (token) => ({
      src: token.attrGet("src"),
      alt: labelText(token.children) || null,
      width: null,
      ...alignOf(token, "center"),
    }),
  },
  html_image: {
    node: "image",
    noCloseToken: true,
    getAttrs: (token) => ({
      src: token.attrGet("src"),
      alt: token.attrGet("alt") || null,
      width: token.attrGet("width") === null ? null : Number(token.attrGet("width")),
      ...alignOf(token, "center"),
    }),
  },
  table: {
    block: "table",
    getAttrs: (token) => {
      const record = blockMeta(token).table
      return { width: record?.width ?? null, widthAnchor: record?.widthAnchor ?? "right", ...suggestionOf(token) }
    },
  },
  thead: { ignore: true },
  tbody: { ignore: true },
  tr: { block: "table_row" },
  th: { block: "table_cell", getAttrs: cellAttrs },
  td: { block: "table_cell", getAttrs: cellAttrs },
  [consumedType]: { ignore: true, noCloseToken: true },
  em: { mark: "em" },
  strong: { mark: "strong" },
  s: { mark: "strikethrough" },
  link: { mark: "link", getAttrs: (token) => ({ href: token.attrGet("href"), title: token.attrGet("title") || null }) },
  code_inline: { mark: "code", noCloseToken: true },
  underline: { mark: "underline" },
  subscript: { mark: "subscript" },
  superscript: { mark: "superscript" },
  text_color: { mark: "text_color", getAttrs: (token) => ({ className: inlineMeta(token).className ?? null }) },
  background_color: { mark: "background_color", getAttrs: (token) => ({ className: inlineMeta(token).className ?? null }) },
  suggestion: { mark: "suggestion", getAttrs: (token) => inlineMeta(token).suggestion ?? null },
  html_ignored: { ignore: true, noCloseToken: true },
  html_block: { ignore: true, noCloseToken: true },
  html_inline: { ignore: true, noCloseToken: true },
}

function cellAttrs(token: Token) {
  if (token.meta === null) return null
  const { cell, colwidth } = blockMeta(token)
  return { ...cell, colwidth: colwidth ?? null }
}

/** How deep markdown-it nests blocks: each quote counts one level, each list two (the list and its item). */
export const markdownNestingLimit = 100

// markdown-it drops whatever lies deeper than its nesting limit, and with it, inside a list, the rest of
// the file. Here the blocks at the limit are read without quotes and lists instead: what lies deeper stays
// at the deepest level, its markers as text.
function keepDeepBlocks(md: MarkdownIt): void {
  const block = md.block
  const tokenize = block.tokenize.bind(block)
  // markdown-it's own option; its type declarations leave it out.
  const options = md.options as { maxNesting?: number }
  options.maxNesting = markdownNestingLimit
  block.tokenize = (state, startLine, endLine) => {
    if (state.level < markdownNestingLimit) {
      tokenize(state, startLine, endLine)
      return
    }
    block.ruler.disable(["blockquote", "list"])
    options.maxNesting = Number.MAX_SAFE_INTEGER
    try {
      tokenize(state, startLine, endLine)
    } finally {
      options.maxNesting = markdownNestingLimit
      block.ruler.enable(["blockquote", "list"])
    }
  }
}

function createTokenizer(): MarkdownIt {
  const md = new MarkdownIt("default", { html: true, linkify: false, breaks: false })
  const builtIn = md.validateLink.bind(md)
  md.validateLink = (url) => builtIn(url) && isSafeLinkHref(url)
  keepDeepBlocks(md)
  addVellorExtensions(md)
  return md
}

type TokenHandler = (state: ParseState, token: Token, tokens: Token[], index: number) => void

// What of prosemirror-markdown's parse state the cell handlers use.
interface ParseState {
  readonly stack: { type: NodeType; attrs: Attrs | null; content: Node[] }[]
  top(): { type: NodeType }
  push(node: Node): void
  openNode(type: NodeType, attrs: Attrs | null): void
  closeNode(): Node | null
}

// A table cell's inline content is one paragraph; the cell's handlers open and close it with the cell, so
// that large tables need no paragraph tokens. A cell whose blocks are tokens of their own opens none.
// Such a cell and its paragraph are made as they stand, without the content matching of closeNode: a
// paragraph of inline content in a cell is what the schema asks for, and the document's check follows.
function readCellsWithParagraphs(parser: MarkdownParser, schema: Schema): void {
  const handlers = (parser as unknown as { tokenHandlers: Record<string, TokenHandler> }).tokenHandlers
  const { table_cell: cell, paragraph } = schema.nodes
  const open: TokenHandler = (state, token) => {
    state.openNode(cell, cellAttrs(token))
    if (!(token.meta as BlockMeta | null)?.blocks) state.openNode(paragraph, null)
  }
  const close: TokenHandler = (state) => {
    if (state.top().type !== paragraph) {
      state.closeNode()
      return
    }
    const text = state.stack.pop()!
    const cellInfo = state.stack.pop()!
    state.push(cell.create(cellInfo.attrs, paragraph.create(null, text.content)))
  }
  handlers.th_open = handlers.td_open = open
  handlers.th_close = handlers.td_close = close
}

/** The dialect's parser over `schema`: markdown-it with HTML allowed and the dialect's core rule. */
export function createMarkdownParser(schema: Schema): MarkdownParser {
  const parser = new MarkdownParser(schema, createTokenizer(), tokens)
  readCellsWithParagraphs(parser, schema)
  return parser
}

const parser = createMarkdownParser(documentSchema)

/**
 * The document of a Markdown text, with bold removed from headings and an empty paragraph after a final
 * rule or table, so that the caret has a place after it. Raises `DocumentRenderError` when the input cannot be
 * held by the schema.
 */
export function markdownToDocument(text: string): Node {
  try {
    let doc = parser.parse(text)
    doc = stripHeadingBold(doc, new Transform(doc)).doc
    const last = doc.lastChild
    if (last && (last.type.name === "horizontal_rule" || last.type.name === "table")) {
      doc = doc.copy(doc.content.addToEnd(documentSchema.nodes.paragraph.create()))
    }
    // The Markdown parser drops what the schema refuses instead of failing; the check makes that an error.
    doc.check()
    return doc
  } catch (error) {
    throw new DocumentRenderError(error)
  }
}

// Serializing.

// An attribute value of the HTML the dialect writes, always in double quotes.
function escapeAttribute(text: string): string {
  return text.replace(/&/g, "&amp;").replace(/"/g, "&quot;").replace(/</g, "&lt;").replace(/>/g, "&gt;")
}

function writeLine(state: MarkdownSerializerState, line: string): void {
  state.write(line)
  state.ensureNewLine()
}

// The comment lines above a block: its suggestion first, then the alignment or table comment.
// A suggestion whose reference would not read back (an id outside the reference syntax) is left out, so
// that no text of the document can close the comment.
function writeBlockComments(state: MarkdownSerializerState, node: Node, second?: string | null): void {
  const suggestion = blockSuggestionOf(node)
  const ref = suggestion ? formatSuggestionRef(suggestion) : null
  if (ref !== null && parseSuggestionRef(ref)) writeLine(state, `<!-- vellor-suggestion:${ref} -->`)
  if (second) writeLine(state, second)
}

const alignments: ReadonlySet<unknown> = new Set(["left", "center", "right"])

function alignmentComment(align: unknown, fallback: string): string | null {
  return align === fallback || !alignments.has(align) ? null : `<!-- vellor-align:${align} -->`
}

// Moves the code mark behind every other mark of an inline node: the serializer keeps code text
// unescaped only when code is the innermost mark, and writes other marks inside the backticks otherwise.
function withCodeInnermost(block: Node): Node {
  let changed = false
  const children: Node[] = []
  block.forEach((child) => {
    const code = child.marks.findIndex((mark) => mark.type.spec.code)
    if (code === -1 || code === child.marks.length - 1) {
      children.push(child)
      return
    }
    changed = true
    const marks: Mark[] = [...child.marks.slice(0, code), ...child.marks.slice(code + 1), child.marks[code]]
    children.push(child.mark(marks))
  })
  return changed ? block.copy(Fragment.fromArray(children)) : block
}

// Whether Markdown's image syntax reads `src` back as it is: the parser normalises the address (blanks and
// other characters percent-encoded) and then applies the link check.
function readsBackAsMarkdownImage(src: string): boolean {
  const normalised = parser.tokenizer.normalizeLink(src)
  return normalised === src && parser.tokenizer.validateLink(normalised)
}

type NodeSerializer = MarkdownSerializer["nodes"][string]

// What the serializer's own escaping leaves alone at the start of a line and CommonMark still reads as
// structure there: "+" and ordered markers ("1." or "1)") at the end of the line or before a blank, a
// line of "=" (a heading's underline after a line break) and "|" (a table's first line).
function escapeLineStart(line: string): string {
  return line
    .replace(/^\+(?=[ \t]|$)/, "\\+")
    .replace(/^(\d{1,9})([.)])(?=[ \t]|$)/, "$1\\$2")
    .replace(/^(=+[ \t]*)$/, "\\$1")
    .replace(/^\|/, "\\|")
}

// Each kind of list has two markers: bullets "*" and "-" (task lists prefer "-"), ordered delimiters "."
// and ")". Two lists next to each other with one marker would read back as one list, as CommonMark has it,
// so a list takes its second marker when the list just before it has its first.
const listMarkers: Readonly<Record<string, readonly [string, string]>> = {
  bullet_list: ["*", "-"],
  task_list: ["-", "*"],
  ordered_list: [".", ")"],
}

/** The marker of the top-level list written just before, which the list being written must not repeat. */
interface SerializeOptions {
  readonly previousMarker?: string | null
}

const childMarkers = new WeakMap<Node, (string | null)[]>()

// The markers of the children of `parent` (null for children that are no lists); `before` is the marker
// of the list just before the first child.
function markersOf(parent: Node, before: string | null): (string | null)[] {
  const markers: (string | null)[] = []
  let last = before
  parent.forEach((child) => {
    const choices = listMarkers[child.type.name]
    const marker = choices ? (last === choices[0] ? choices[1] : choices[0]) : null
    markers.push(marker)
    // A block written as nothing leaves the lists around it next to each other.
    if (!isUnwritten(child)) last = marker
  })
  return markers
}

// Blocks that the serializer writes as nothing: images without an image source, and empty paragraphs
// without comments.
function isUnwritten(node: Node): boolean {
  if (node.type.name === "image") return !isImageSource(node.attrs.src)
  return node.type.name === "paragraph" && node.childCount === 0 && alignmentComment(node.attrs.align, "left") === null && !blockSuggestionOf(node)
}

// The bullet of the list being written, while its items are written.
interface BulletState {
  openBullet?: string | null
}

function withOpenBullet(state: MarkdownSerializerState, bullet: string | null, write: () => void): void {
  const bullets = state as unknown as BulletState
  const outer = bullets.openBullet
  bullets.openBullet = bullet
  write()
  bullets.openBullet = outer
}

function listMarker(state: MarkdownSerializerState, parent: Node, index: number): string {
  // A list written on its item's marker line (its empty first paragraph left out) takes the other bullet:
  // "* * *" would be a rule.
  if (parent.type.name === "list_item" && index === 1 && isUnwritten(parent.child(0))) {
    return markersOf(parent, (state as unknown as BulletState).openBullet ?? null)[index]!
  }
  let markers = childMarkers.get(parent)
  if (!markers) {
    // A top-level block is written alone, in a document of its own: the list before it is in the options.
    const before = parent.type === parent.type.schema.topNodeType ? ((state.options as SerializeOptions).previousMarker ?? null) : null
    markers = markersOf(parent, before)
    childMarkers.set(parent, markers)
  }
  return markers[index] ?? listMarkers[parent.child(index).type.name][0]
}

// A list item's blocks. An empty first paragraph is not written when the block after it can stand on the
// marker line: written, it would leave the marker alone on its line, and a blank line after an empty item
// ends it, so the rest would leave the list. Reading fills the paragraph in again.
function renderItemContent(state: MarkdownSerializerState, item: Node, standsOnMarkerLine: (block: Node) => boolean): void {
  const first = item.firstChild
  const second = item.childCount > 1 ? item.child(1) : null
  const skipFirst = first !== null && second !== null && isUnwritten(first) && standsOnMarkerLine(second)
  item.forEach((child, _, index) => {
    if (index > 0 || !skipFirst) state.render(child, item, index)
  })
}

// Where a line break cannot be a backslash at the end of the line it is "<br>": in a table cell, whose line
// breaks all become "<br>" (a backslash before one would make it literal text), and in a heading, which
// ends at its line.
function hardBreak(inCell: boolean): NodeSerializer {
  // Breaks followed by nothing but blanks end the block and are not written: a backslash there would be text.
  return (state, node, parent, index) => {
    for (let i = index + 1; i < parent.childCount; i++) {
      const next = parent.child(i)
      if (next.type !== node.type && !(next.isText && next.text!.trim() === "")) {
        state.write(inCell || parent.type.name === "heading" ? "<br>" : "\\\n")
        return
      }
    }
  }
}

function baseNodes(inCell: boolean): Record<string, NodeSerializer> {
  const defaults = defaultMarkdownSerializer.nodes
  return {
    paragraph(state, node) {
      writeBlockComments(state, node, alignmentComment(node.attrs.align, "left"))
      state.renderInline(withCodeInnermost(node))
      state.closeBlock(node)
    },
    heading(state, node) {
      writeBlockComments(state, node, alignmentComment(node.attrs.align, "left"))
      state.write(state.repeat("#", node.attrs.level) + " ")
      state.renderInline(withCodeInnermost(node), false)
      state.closeBlock(node)
    },
    blockquote(state, node, parent, index) {
      writeBlockComments(state, node)
      defaults.blockquote(state, node, parent, index)
    },
    code_block(state, node, parent, index) {
      writeBlockComments(state, node)
      defaults.code_block(state, node, parent, index)
    },
    horizontal_rule(state, node) {
      writeBlockComments(state, node)
      state.write("---")
      state.closeBlock(node)
    },
    bullet_list(state, node, parent, index) {
      writeBlockComments(state, node)
      const bullet = listMarker(state, parent, index)
      withOpenBullet(state, bullet, () => state.renderList(node, "  ", () => `${bullet} `))
    },
    ordered_list(state, node, parent, index) {
      writeBlockComments(state, node)
      const delimiter = listMarker(state, parent, index)
      const start: number = node.attrs.order ?? 1
      const numberWidth = String(start + node.childCount - 1).length
      withOpenBullet(state, null, () =>
        state.renderList(node, " ".repeat(numberWidth + 2), (item) => `${String(start + item).padStart(numberWidth)}${delimiter} `),
      )
    },
    list_item(state, node) {
      renderItemContent(state, node, (block) => block.type.name !== "paragraph")
    },
    task_list(state, node, parent, index) {
      writeBlockComments(state, node)
      const bullet = listMarker(state, parent, index)
      withOpenBullet(state, bullet, () => state.renderList(node, "  ", () => `${bullet} `))
    },
    task_item(state, node) {
      state.write(node.attrs.checked ? "[x] " : "[ ] ")
      // After the task marker only an image keeps its place: a quote or a list there would be text.
      renderItemContent(state, node, (block) => block.type.name === "image")
    },
    image(state, node) {
      const { src, alt, width, align } = node.attrs
      if (isUnwritten(node)) return
      writeBlockComments(state, node, alignmentComment(align, "center"))
      // Sources that the link check refuses (SVG data URLs, say) or that the parser would rewrite go into
      // the image line, which reads any source back as it is. The line holds whole pixels only.
      const pixels = typeof width === "number" && Number.isFinite(width) && width >= 1 ? Math.round(width) : null
      if (pixels !== null || !readsBackAsMarkdownImage(src)) {
        const widthAttribute = pixels !== null ? ` width="${pixels}"` : ""
        state.write(`<img src="${escapeAttribute(src)}" alt="${escapeAttribute(alt ?? "")}"${widthAttribute}>`)
      } else {
        state.write(`![${state.esc(alt ?? "")}](${src.replace(/[()]/g, "\\$&")})`)
      }
      state.closeBlock(node)
    },
    table(state, node) {
      const grid = tableGrid(node)
      writeBlockComments(state, node, writeTableRecord(node, grid))
      const lines = grid.map((row) => `| ${row.map((cell) => (cell ? cellMarkdown(cell) : " ")).join(" | ")} |`)
      lines.splice(1, 0, `| ${grid[0].map(() => "---").join(" | ")} |`)
      state.text(lines.join("\n"), false)
      state.closeBlock(node)
    },
    hard_break: hardBreak(inCell),
    text(state, node, parent, index) {
      // Text under a code mark that is not the innermost mark is still code: never escaped.
      const code = node.marks.some((mark) => mark.type.spec.code)
      if (code || (state as unknown as { inAutolink?: boolean }).inAutolink) {
        state.text(node.text!, false)
        return
      }
      // A line starts at the block's start and after a hard break written as a backslash.
      const afterBreak = !inCell && parent.type.name !== "heading" && index > 0 && parent.child(index - 1).type.name === "hard_break"
      const lines = node.text!.split("\n")
      const escaped = lines.map((line, i) => {
        const lineStart = i > 0 || (state as unknown as { atBlockStart: boolean }).atBlockStart || afterBreak
        return lineStart ? escapeLineStart(state.esc(line.replace(/^[ \t]+/, ""), true)) : state.esc(line, false)
      })
      // A heading's closing run of "#" is not its text: one at the heading's end is escaped.
      if (parent.type.name === "heading" && index === parent.childCount - 1) {
        const end = escaped.length - 1
        escaped[end] = escaped[end].replace(/(^|[ \t])(#+[ \t]*)$/, "$1\\$2")
      }
      // A delimiter beside punctuation must touch a letter of its own side only (below).
      const last = escaped.length - 1
      if (index > 0 && flankingNeedsReference(parent.child(index - 1), node, "closing")) escaped[0] = referenceAt(escaped[0], "first")
      if (index < parent.childCount - 1 && flankingNeedsReference(node, parent.child(index + 1), "opening"))
        escaped[last] = referenceAt(escaped[last], "last")
      state.text(escaped.join("\n"), false)
    },
  }
}

// The marks written as delimiter runs. The reader takes a run as opening only when it is left-flanking and
// as closing only when it is right-flanking: a run with punctuation on its inner side and a letter on its
// outer side is neither ("The **end.**Next", "a*(b)*c") and reads back as literal asterisks. Writing that
// outer letter as a character reference puts punctuation ("&") on both sides, which makes the run flank
// both ways, and the reference reads back as the letter. Marks written as HTML or brackets need nothing.
const delimiterMarks = new Set(["em", "strong", "strikethrough"])
const { isPunctChar, isMdAsciiPunct, isWhiteSpace } = new MarkdownIt().utils

function isWordChar(char: string | undefined): boolean {
  if (char === undefined) return false
  const code = char.codePointAt(0)!
  return !isWhiteSpace(code) && !isMdAsciiPunct(code) && !isPunctChar(char)
}

const isPlainText = (node: Node) => node.isText && !node.marks.some((mark) => mark.type.spec.code)
const firstChar = (node: Node) => (isPlainText(node) ? String.fromCodePoint(node.text!.codePointAt(0)!) : undefined)
const lastChar = (node: Node) => (isPlainText(node) ? [...node.text!.slice(-2)].pop() : undefined)
const marksLeaving = (from: Node, to: Node) => from.marks.filter((mark) => !mark.isInSet(to.marks))

/**
 * Whether the letter on the outer side of the delimiters between `left` and `right` must be written as a
 * reference: on `right`'s start for delimiters `left` closes, on `left`'s end for ones `right` opens. The
 * inner side is known to be a letter only when that delimiter is the one mark changing there and the
 * text beside it is plain; anything else (punctuation, a further mark's syntax) counts as punctuation.
 */
function flankingNeedsReference(left: Node, right: Node, side: "closing" | "opening"): boolean {
  const changing = side === "closing" ? marksLeaving(left, right) : marksLeaving(right, left)
  if (!changing.some((mark) => delimiterMarks.has(mark.type.name))) return false
  const [outer, inner] = side === "closing" ? [firstChar(right), lastChar(left)] : [lastChar(left), firstChar(right)]
  if (!isWordChar(outer)) return false
  return !(changing.length === 1 && isWordChar(inner))
}

// The first or last character of written text (a letter, which escaping leaves as it is) as a reference.
function referenceAt(text: string, end: "first" | "last"): string {
  const chars = [...text]
  const at = end === "first" ? 0 : chars.length - 1
  if (at < 0) return text
  chars[at] = `&#${chars[at].codePointAt(0)};`
  return chars.join("")
}

const marks: MarkdownSerializer["marks"] = {
  link: defaultMarkdownSerializer.marks.link,
  em: defaultMarkdownSerializer.marks.em,
  strong: defaultMarkdownSerializer.marks.strong,
  code: defaultMarkdownSerializer.marks.code,
  text_color: { open: (_state, mark) => `<span class="${escapeAttribute(mark.attrs.className ?? "")}">`, close: "</span>" },
  background_color: { open: (_state, mark) => `<span class="${escapeAttribute(mark.attrs.className ?? "")}">`, close: "</span>" },
  underline: { open: "<u>", close: "</u>" },
  strikethrough: { open: "~~", close: "~~", mixable: true, expelEnclosingWhitespace: true },
  subscript: { open: "<sub>", close: "</sub>" },
  superscript: { open: "<sup>", close: "</sup>" },
  suggestion: {
    open: (_state, mark) => {
      const ref = formatSuggestionRef({ id: String(mark.attrs.id), kind: mark.attrs.kind })
      const original = typeof mark.attrs.original === "string" ? ` data-original="${escapeAttribute(mark.attrs.original)}"` : ""
      return `<span data-suggestion="${escapeAttribute(ref)}"${original}>`
    },
    close: "</span>",
  },
}

// "<" and "&" are escaped too: the dialect reads HTML, so typed "a<b" or "&amp;" would not read back as typed.
const options = { escapeExtraCharacters: /[<&]/g }

const serializer = new MarkdownSerializer(baseNodes(false), marks, options)
const cellSerializer = new MarkdownSerializer(baseNodes(true), marks, options)

function cellMarkdown(cell: Node): string {
  const text = cellSerializer
    .serialize(cell)
    .replace(/\n+/g, "<br>")
    .replace(/\|/g, "\\|")
    .trim()
  return text === "" ? " " : text
}

/** The Markdown text of a document. */
export function serializeMarkdown(doc: Node): string {
  // The serializer reads the last character of its output at every write, which makes one long output
  // quadratic (the string is flattened each time). So each top-level block is written on its own, with a
  // blank line between blocks.
  let out = ""
  const markers = markersOf(doc, null)
  let previousMarker: string | null = null
  doc.forEach((child, _, index) => {
    if (child.type.name === "image" && isUnwritten(child)) return
    const options: SerializeOptions = { previousMarker }
    const text = serializer.serialize(doc.type.create(null, child), options as object)
    if (text !== "") {
      if (out !== "") out += "\n\n"
      out += text
    }
    if (!isUnwritten(child)) previousMarker = markers[index]
  })
  return out
}
