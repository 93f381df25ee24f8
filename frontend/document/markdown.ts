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
import { Fragment, type Mark, type Node, type Schema } from "prosemirror-model"
import { Transform } from "prosemirror-transform"
import { stripHeadingBold } from "./headingBold"
import { isSafeLinkHref } from "./links"
import { addVellorExtensions, type BlockMeta, type InlineMeta } from "./markdownExtensions"
import { tableGrid, writeTableRecord } from "./markdownTableRecord"
import { blockSuggestionOf, documentSchema, formatSuggestionRef } from "./schema"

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
  const { cell, colwidth } = blockMeta(token)
  return { ...cell, colwidth: colwidth ?? null }
}

function createTokenizer(): MarkdownIt {
  const md = new MarkdownIt("default", { html: true, linkify: false, breaks: false })
  const builtIn = md.validateLink.bind(md)
  md.validateLink = (url) => builtIn(url) && isSafeLinkHref(url)
  addVellorExtensions(md)
  return md
}

/** The dialect's parser over `schema`: markdown-it with HTML allowed and the dialect's core rule. */
export function createMarkdownParser(schema: Schema): MarkdownParser {
  return new MarkdownParser(schema, createTokenizer(), tokens)
}

const parser = createMarkdownParser(documentSchema)

/**
 * The document of a Markdown text, with bold removed from headings and an empty paragraph after a final
 * rule or table, so that the caret has a place after it. Throws when the input cannot be held by the schema.
 */
export function markdownToDocument(text: string): Node {
  let doc = parser.parse(text)
  doc = stripHeadingBold(doc, new Transform(doc)).doc
  const last = doc.lastChild
  if (last && (last.type.name === "horizontal_rule" || last.type.name === "table")) {
    doc = doc.copy(doc.content.addToEnd(documentSchema.nodes.paragraph.create()))
  }
  // The Markdown parser drops what the schema refuses instead of failing; the check makes that an error.
  doc.check()
  return doc
}

// Serializing.

function escapeAttribute(text: string): string {
  return text.replace(/&/g, "&amp;").replace(/"/g, "&quot;")
}

function writeLine(state: MarkdownSerializerState, line: string): void {
  state.write(line)
  state.ensureNewLine()
}

// The comment lines above a block: its suggestion first, then the alignment or table comment.
function writeBlockComments(state: MarkdownSerializerState, node: Node, second?: string | null): void {
  const suggestion = blockSuggestionOf(node)
  if (suggestion) writeLine(state, `<!-- vellor-suggestion:${formatSuggestionRef(suggestion)} -->`)
  if (second) writeLine(state, second)
}

function alignmentComment(align: unknown, fallback: string): string | null {
  return align === fallback || typeof align !== "string" ? null : `<!-- vellor-align:${align} -->`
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

// Where a line break cannot be a backslash at the end of the line it is "<br>": in a table cell, whose line
// breaks all become "<br>" (a backslash before one would make it literal text), and in a heading, which
// ends at its line.
function hardBreak(inCell: boolean): NodeSerializer {
  return (state, node, parent, index) => {
    for (let i = index + 1; i < parent.childCount; i++) {
      if (parent.child(i).type !== node.type) {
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
    bullet_list(state, node) {
      writeBlockComments(state, node)
      state.renderList(node, "  ", () => "* ")
    },
    ordered_list(state, node, parent, index) {
      writeBlockComments(state, node)
      defaults.ordered_list(state, node, parent, index)
    },
    list_item(state, node) {
      state.renderContent(node)
    },
    task_list(state, node) {
      writeBlockComments(state, node)
      state.renderList(node, "  ", () => "- ")
    },
    task_item(state, node) {
      state.write(node.attrs.checked ? "[x] " : "[ ] ")
      state.renderContent(node)
    },
    image(state, node) {
      const { src, alt, width, align } = node.attrs
      if (typeof src !== "string" || src === "") return
      writeBlockComments(state, node, alignmentComment(align, "center"))
      // Sources that the link check refuses (SVG data URLs, say) or that the parser would rewrite go into
      // the image line, which reads any source back as it is.
      if (width != null || !readsBackAsMarkdownImage(src)) {
        const widthAttribute = width != null ? ` width="${width}"` : ""
        state.write(`<img src="${src}" alt="${escapeAttribute(alt ?? "")}"${widthAttribute}>`)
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
    text(state, node) {
      // Text under a code mark that is not the innermost mark is still code: never escaped.
      const code = node.marks.some((mark) => mark.type.spec.code)
      state.text(node.text!, !code && !(state as unknown as { inAutolink?: boolean }).inAutolink)
    },
  }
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
      const ref = formatSuggestionRef({ id: mark.attrs.id, kind: mark.attrs.kind })
      const original = typeof mark.attrs.original === "string" ? ` data-original="${escapeAttribute(mark.attrs.original)}"` : ""
      return `<span data-suggestion="${ref}"${original}>`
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

const listTypes: ReadonlySet<string> = new Set(["bullet_list", "ordered_list", "task_list"])

/** The Markdown text of a document. */
export function serializeMarkdown(doc: Node): string {
  // The serializer reads the last character of its output at every write, which makes one long output
  // quadratic (the string is flattened each time). So each top-level block is written on its own, and
  // the blank lines between blocks are added as the serializer adds them: one, or two between lists of
  // the same kind.
  let out = ""
  let previous: Node | null = null
  doc.forEach((child) => {
    if (child.type.name === "image" && !child.attrs.src) return
    const text = serializer.serialize(doc.type.create(null, child))
    if (text !== "") {
      if (out !== "") out += previous?.type === child.type && listTypes.has(child.type.name) ? "\n\n\n" : "\n\n"
      out += text
    }
    previous = child
  })
  return out
}
