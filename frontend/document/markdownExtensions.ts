/**
 * The "vellor_extensions" core rule of the Markdown parser: it rewrites markdown-it's token stream so that
 * the dialect's comments, task lists, image lines and inline HTML become the tokens the document parser
 * maps onto the schema. What a step attaches to a token travels in the token's `meta`.
 */
import type MarkdownIt from "markdown-it"
import type StateCore from "markdown-it/lib/rules_core/state_core.mjs"
import type Token from "markdown-it/lib/token.mjs"
import type { Nesting } from "markdown-it/lib/token.mjs"
import { isImageSource } from "./links"
import { paletteBackgroundClasses, paletteTextClasses } from "./palette"
import { parseSuggestionRef, type Suggestion } from "./schema"
import { readTableRecord, tableCommentPrefix, tableCommentSuffix, type TableRecord } from "./markdownTableRecord"

/** What the rule attaches to block tokens. */
export interface BlockMeta {
  align?: "left" | "center" | "right"
  suggestion?: Suggestion
  checked?: boolean
  table?: TableRecord | null
  cell?: Readonly<Record<string, unknown>>
  colwidth?: number[] | null
  // A cell whose blocks are tokens of their own, not one inline token.
  blocks?: boolean
}

/** What the rule attaches to the inline tokens it makes. */
export interface InlineMeta {
  className?: string
  suggestion?: Suggestion & { original: string | null }
}

type TokenConstructor = new (type: string, tag: string, nesting: Nesting) => Token

function meta(token: Token): BlockMeta {
  return (token.meta ??= {}) as BlockMeta
}

function closeIndex(tokens: readonly Token[], open: number): number {
  const { level } = tokens[open]
  for (let i = open + 1; i < tokens.length; i++) if (tokens[i].level === level && tokens[i].nesting === -1) return i
  return tokens.length - 1
}

const alignmentComment = /^<!--\s*vellor-align:(left|center|right)\s*-->$/
const suggestionComment = /^<!--\s*vellor-suggestion:(\S+?)\s*-->$/
const imageLine = /^<img src="([^"]*)"(?: alt="([^"]*)")?(?: width="(\d+)")?\s*\/?>$/
// An empty task item's marker ends its line ("- [ ]"): the blank after it is gone.
const taskMarker = /^\[([ xX])\](?:[ \t]+|$)/
const lineBreak = /^<br(?: ?\/)?>$/i

/** The type a comment token takes once a step has read it: the document parser ignores it. */
export const consumedType = "vellor_consumed"

// The trimmed text of an HTML token of one of the two types, else null.
function htmlText(token: Token | undefined, type: string, otherType?: string): string | null {
  return token && (token.type === type || token.type === otherType) ? token.content.trim() : null
}

// The token before `index` that no step has consumed.
function previousToken(tokens: readonly Token[], index: number): Token | undefined {
  let i = index - 1
  while (i >= 0 && tokens[i].type === consumedType) i--
  return tokens[i]
}

function unescapeAttribute(text: string): string {
  return text.replace(/&quot;/g, '"').replace(/&lt;/g, "<").replace(/&gt;/g, ">").replace(/&amp;/g, "&")
}

// Step 1: a bullet list all of whose items start with "[ ]", "[x]" or "[X]" and a blank, or the marker alone,
// is a task list.
function markTaskLists(tokens: Token[]): void {
  for (let i = 0; i < tokens.length; i++) {
    if (tokens[i].type !== "bullet_list_open") continue
    const close = closeIndex(tokens, i)
    const items: number[] = []
    for (let j = i + 1; j < close; j++) {
      if (tokens[j].type === "list_item_open" && tokens[j].level === tokens[i].level + 1) items.push(j)
    }
    const markers = items.map((item) => {
      const inline = tokens[item + 2]
      const first = inline?.children?.[0]
      if (tokens[item + 1]?.type !== "paragraph_open" || inline.type !== "inline" || first?.type !== "text") return null
      // The raw text must hold the marker too: an escaped "\[x\]" is text, not a marker.
      const raw = taskMarker.exec(inline.content)
      const text = taskMarker.exec(first.content)
      return raw && text && raw[0] === text[0] ? text : null
    })
    if (items.length === 0 || markers.some((marker) => marker === null)) continue
    tokens[i].type = "task_list_open"
    tokens[close].type = "task_list_close"
    items.forEach((item, index) => {
      const marker = markers[index]!
      const inline = tokens[item + 2]
      inline.children![0].content = inline.children![0].content.slice(marker[0].length)
      inline.content = inline.content.slice(marker[0].length)
      tokens[item].type = "task_item_open"
      tokens[closeIndex(tokens, item)].type = "task_item_close"
      meta(tokens[item]).checked = marker[1] !== " "
    })
  }
}

// Step 2: table records, and the image lines in cells. A cell's inline content is read into a paragraph by
// the document parser; a cell holding images gets paragraph tokens of its own here, for step 5 to split.
function readTables(tokens: Token[], TokenClass: TokenConstructor): Token[] {
  let out: Token[] | null = null
  for (let i = 0; i < tokens.length; i++) {
    const token = tokens[i]
    if (token.type === "table_open") {
      const previous = previousToken(tokens, i)
      const before = htmlText(previous, "html_block")
      let comment: string | null = null
      if (before?.startsWith(tableCommentPrefix) && before.endsWith(tableCommentSuffix)) {
        previous!.type = consumedType
        comment = before.slice(tableCommentPrefix.length, before.length - tableCommentSuffix.length)
      }
      meta(token).table = comment === null ? null : readRecordFor(tokens, i, comment)
    }
    out?.push(token)
    if ((token.type === "th_open" || token.type === "td_open") && tokens[i + 1]?.type === "inline") {
      // A cell is one line, so the image lines written into it are inline HTML.
      const children = tokens[i + 1].children ?? []
      let images = false
      for (const child of children) {
        if (child.type === "html_inline" && readImageLine(child)) images = true
        else if (child.type === "image") images = true
      }
      if (!images) continue
      out ??= tokens.slice(0, i + 1)
      meta(token).blocks = true
      const open = new TokenClass("paragraph_open", "p", 1)
      const close = new TokenClass("paragraph_close", "p", -1)
      open.block = close.block = true
      out.push(open, tokens[++i], close)
    }
  }
  return out ?? tokens
}

// The record of the table opening at `open`, with each cell's attributes put on its token; null when the
// record does not fit the table.
function readRecordFor(tokens: Token[], open: number, comment: string): TableRecord | null {
  const close = closeIndex(tokens, open)
  const rows: Token[][] = []
  for (let j = open + 1; j < close; j++) {
    if (tokens[j].type === "tr_open") rows.push([])
    else if (tokens[j].type === "th_open" || tokens[j].type === "td_open") rows[rows.length - 1]?.push(tokens[j])
  }
  const columns = rows.reduce((most, row) => Math.max(most, row.length), 0)
  const record = readTableRecord(comment, rows.length, columns)
  if (record) {
    rows.forEach((row, rowIndex) =>
      row.forEach((cell, column) => {
        meta(cell).cell = record.cells[`${rowIndex}:${column}`] ?? {}
        const width = record.columnWidths[column]
        meta(cell).colwidth = typeof width === "number" ? [width] : null
      }),
    )
  }
  return record
}

// Step 3: alignment comments above paragraphs, headings and image lines.
function readAlignments(tokens: Token[]): void {
  for (let i = 0; i < tokens.length; i++) {
    const token = tokens[i]
    if (token.type === "paragraph_open" || token.type === "heading_open" || token.type === "html_block") {
      const previous = previousToken(tokens, i)
      const match = alignmentComment.exec(htmlText(previous, "html_block") ?? "")
      if (match) {
        previous!.type = consumedType
        meta(token).align = match[1] as BlockMeta["align"]
      }
    }
  }
}

// An HTML token that is an image line of the dialect becomes an image token.
function readImageLine(token: Token): boolean {
  const match = imageLine.exec(token.content.trim())
  const src = match ? unescapeAttribute(match[1]) : ""
  if (!match || !isImageSource(src)) return false
  token.type = "html_image"
  token.attrs = [["src", src]]
  if (match[2] !== undefined) token.attrSet("alt", unescapeAttribute(match[2]))
  if (match[3] !== undefined) token.attrSet("width", match[3])
  return true
}

// Step 4: HTML blocks are image lines, tables (below) or dropped.
function readImageLines(tokens: Token[], TokenClass: TokenConstructor): Token[] {
  let out: Token[] | null = null
  for (let i = 0; i < tokens.length; i++) {
    const token = tokens[i]
    const table = token.type === "html_block" && /^<table[\s>]/i.test(token.content.trim()) ? htmlTableTokens(token, TokenClass) : null
    if (table) {
      out ??= tokens.slice(0, i)
      out.push(...table)
      continue
    }
    if (token.type === "html_block" && !readImageLine(token)) token.type = "html_ignored"
    out?.push(token)
  }
  return out ?? tokens
}

// Elements whose start and end break a cell's or a table's text into paragraphs.
const paragraphBreaking = new Set(["p", "div", "br", "li", "ul", "ol", "h1", "h2", "h3", "h4", "h5", "h6", "blockquote", "pre", "tr", "td", "th", "caption", "table"])

// Elements whose content is no text of the document.
const textless = new Set(["script", "style", "template"])

/**
 * Hands `paragraph` the paragraphs of text below `element`, blanks collapsed, empty ones left out, and
 * `table` each table it takes whole (it answers whether it did), in document order.
 */
function readHtmlText(element: Element, paragraph: (text: string) => void, table: (element: HTMLTableElement) => boolean = () => false): void {
  let text = ""
  const flush = () => {
    const trimmed = text.replace(/\s+/g, " ").trim()
    if (trimmed !== "") paragraph(trimmed)
    text = ""
  }
  const walk = (node: ChildNode) => {
    if (node.nodeType === 3) text += node.textContent ?? ""
    if (node.nodeType !== 1 || textless.has((node as Element).localName)) return
    const breaks = paragraphBreaking.has((node as Element).localName)
    if (breaks) flush()
    if (node instanceof HTMLTableElement && node.parentElement === element) {
      // The caption first, as the table shows it.
      const caption = node.caption
      if (caption) walk(caption)
      if (!table(node)) node.childNodes.forEach((child) => child !== caption && walk(child))
    } else node.childNodes.forEach(walk)
    if (breaks) flush()
  }
  element.childNodes.forEach(walk)
  flush()
}

// The rows of a table without spans, nested tables or ragged rows; null for any other table.
function plainRows(table: HTMLTableElement): HTMLTableCellElement[][] | null {
  const rows = [...table.rows].map((row) => [...row.cells])
  if (rows.length === 0 || rows[0].length === 0 || rows.some((row) => row.length !== rows[0].length)) return null
  if (rows.some((row) => row.some((cell) => cell.colSpan !== 1 || cell.rowSpan !== 1 || cell.querySelector("table")))) return null
  return rows
}

/**
 * The tokens of an HTML block holding a table, as other writers put tables into CommonMark (pandoc
 * writes every table so), so that their text is not dropped with the block: a plain table becomes a
 * table, each cell's paragraphs its paragraphs; any other table, and text beside the tables, become
 * paragraphs. Marks inside the cells are not read. Null where the page has no HTML parser.
 */
function htmlTableTokens(block: Token, TokenClass: TokenConstructor): Token[] | null {
  if (typeof DOMParser === "undefined") return null
  // A parsed document of its own runs no script and loads no image.
  const body = new DOMParser().parseFromString(block.content, "text/html").body
  const out: Token[] = []
  const push = (type: string, tag: string, nesting: Nesting) => {
    const token = new TokenClass(type, tag, nesting)
    token.block = true
    out.push(token)
  }
  const paragraph = (text: string | null) => {
    push("paragraph_open", "p", 1)
    if (text !== null) {
      push("inline", "", 0)
      const child = new TokenClass("text", "", 0)
      child.content = text
      out[out.length - 1].content = text
      out[out.length - 1].children = [child]
    }
    push("paragraph_close", "p", -1)
  }
  readHtmlText(body, paragraph, (element) => {
    const rows = plainRows(element)
    if (!rows) return false
    push("table_open", "table", 1)
    for (const row of rows) {
      push("tr_open", "tr", 1)
      for (const cell of row) {
        const tag = cell.localName === "th" ? "th" : "td"
        push(`${tag}_open`, tag, 1)
        meta(out[out.length - 1]).blocks = true
        const start = out.length
        readHtmlText(cell, paragraph)
        if (out.length === start) paragraph(null)
        push(`${tag}_close`, tag, -1)
      }
      push("tr_close", "tr", -1)
    }
    push("table_close", "table", -1)
    return true
  })
  return out
}

// The plain text of an image's label.
function labelText(tokens: readonly Token[] | null): string {
  return (tokens ?? []).map((token) => (token.children ? labelText(token.children) : token.content)).join("")
}

// Markdown images whose source is no image source become the text of their label.
function readImageSources(tokens: Token[]): void {
  for (const token of tokens) {
    for (const child of token.type === "inline" ? (token.children ?? []) : []) {
      if (child.type === "image" && !isImageSource(child.attrGet("src"))) {
        child.type = "text"
        child.content = labelText(child.children)
        child.children = null
      }
    }
  }
}

function isImage(token: Token): boolean {
  return token.type === "image" || token.type === "html_image"
}

function holdsText(children: readonly Token[]): boolean {
  return children.some((child) => (child.type === "text" || child.type === "code_inline") && child.content.trim() !== "")
}

// A text piece of a split textblock, without the breaks and blanks at its edges.
function trimPiece(children: Token[]): Token[] {
  // Inline HTML is read later, so "<br>" is still HTML here.
  const isBreak = (token: Token) =>
    token.type === "softbreak" || token.type === "hardbreak" || (token.type === "html_inline" && lineBreak.test(token.content.trim()))
  let start = 0
  let end = children.length
  while (start < end && isBreak(children[start])) start++
  while (end > start && isBreak(children[end - 1])) end--
  const piece = children.slice(start, end)
  const first = piece[0]
  const last = piece[piece.length - 1]
  if (first?.type === "text") first.content = first.content.trimStart()
  if (last?.type === "text") last.content = last.content.trimEnd()
  return piece
}

// Step 5: images are blocks. A paragraph that is one image becomes that image; a paragraph or heading that
// mixes text and images is split at its images, each text piece a block of its own kind.
function liftImages(tokens: Token[], TokenClass: TokenConstructor): Token[] {
  if (!tokens.some((token) => token.type === "inline" && token.children?.some(isImage))) return tokens
  const out: Token[] = []
  for (let i = 0; i < tokens.length; i++) {
    const open = tokens[i]
    const inline = tokens[i + 1]
    const images = inline?.children?.filter(isImage) ?? []
    if ((open.type !== "paragraph_open" && open.type !== "heading_open") || images.length === 0) {
      out.push(open)
      continue
    }
    const close = tokens[i + 2]
    const blockMeta = meta(open)
    const pieces: Token[][] = [[]]
    for (const child of inline.children!) {
      if (isImage(child)) pieces.push([child], [])
      else pieces[pieces.length - 1].push(child)
    }
    for (const piece of pieces) {
      if (piece.length === 1 && isImage(piece[0])) {
        const image = piece[0]
        image.block = true
        image.level = open.level
        image.meta = { ...blockMeta }
        out.push(image)
      } else if (holdsText(piece)) {
        const pieceOpen = new TokenClass(open.type, open.tag, 1)
        const pieceInline = new TokenClass("inline", "", 0)
        const pieceClose = new TokenClass(close.type, close.tag, -1)
        pieceOpen.block = pieceClose.block = pieceInline.block = true
        pieceOpen.level = pieceClose.level = open.level
        pieceOpen.meta = { ...blockMeta }
        pieceInline.children = trimPiece(piece)
        pieceInline.content = pieceInline.children.map((child) => child.content).join("")
        out.push(pieceOpen, pieceInline, pieceClose)
      }
    }
    i += 2
  }
  return out
}

const suggestedTokens: ReadonlySet<string> = new Set([
  "paragraph_open", "heading_open", "blockquote_open", "bullet_list_open", "ordered_list_open", "task_list_open",
  "table_open", "hr", "code_block", "fence", "image", "html_image",
])

// Step 6: suggestion comments above the blocks that carry suggestions.
function readSuggestions(tokens: Token[]): void {
  for (let i = 1; i < tokens.length; i++) {
    const token = tokens[i]
    if (!suggestedTokens.has(token.type)) continue
    const previous = previousToken(tokens, i)
    const match = suggestionComment.exec(htmlText(previous, "html_block", "html_ignored") ?? "")
    const suggestion = match ? parseSuggestionRef(match[1]) : null
    if (suggestion) {
      previous!.type = consumedType
      meta(token).suggestion = suggestion
    }
  }
}

const simpleTags: Readonly<Record<string, string>> = { u: "underline", sub: "subscript", sup: "superscript" }
const suggestionSpan = /^<span data-suggestion="([^"]*)"(?: data-original="([^"]*)")?>$/

function styleProperty(style: string, name: string): string | null {
  for (const declaration of style.split(";")) {
    const colon = declaration.indexOf(":")
    if (colon > 0 && declaration.slice(0, colon).trim().toLowerCase() === name) return declaration.slice(colon + 1).trim()
  }
  return null
}

// The mark a span opens, or null for a span that opens none (its "</span>" then closes nothing).
function spanMark(html: string): { name: string; meta: InlineMeta } | null {
  const suggestion = suggestionSpan.exec(html)
  if (suggestion) {
    const ref = parseSuggestionRef(suggestion[1])
    const original = suggestion[2] === undefined ? null : unescapeAttribute(suggestion[2])
    return ref ? { name: "suggestion", meta: { suggestion: { ...ref, original } } } : null
  }
  const style = /^<span style="([^"]*)">$/.exec(html)
  if (style) {
    const color = styleProperty(style[1], "color")
    if (color) return { name: "text_color", meta: { className: color } }
    const background = styleProperty(style[1], "background-color")
    return background ? { name: "background_color", meta: { className: background } } : null
  }
  const classes = /^<span class="([^"]*)">$/.exec(html)?.[1].split(/\s+/) ?? []
  const text = classes.find((name) => paletteTextClasses.has(name))
  if (text) return { name: "text_color", meta: { className: text } }
  const background = classes.find((name) => paletteBackgroundClasses.has(name))
  return background ? { name: "background_color", meta: { className: background } } : null
}

// A tag as the dialect writes it: other writers (pandoc) wrap long lines between a tag's attributes, so
// every run of blanks and line breaks outside its quoted values counts as one blank, and none before ">".
function tagText(html: string): string {
  return html
    .trim()
    .replace(/("[^"]*")|\s+/g, (_blanks, quoted: string | undefined) => quoted ?? " ")
    .replace(/ (\/?>)$/, "$1")
}

// Step 7: the dialect's inline HTML becomes marks and hard breaks; any other inline HTML is dropped.
function readInlineHtml(children: Token[], TokenClass: TokenConstructor): Token[] {
  if (!children.some((child) => child.type === "html_inline")) return children
  const out: Token[] = []
  const spans: (string | null)[] = []
  const markToken = (name: string, nesting: Nesting, inlineMeta?: InlineMeta) => {
    const token = new TokenClass(`${name}_${nesting === 1 ? "open" : "close"}`, "", nesting)
    if (inlineMeta) token.meta = inlineMeta
    out.push(token)
  }
  for (const child of children) {
    if (child.type !== "html_inline") {
      out.push(child)
      continue
    }
    const html = tagText(child.content)
    const tag = /^<(\/?)(u|sub|sup)>$/i.exec(html)
    if (tag) {
      markToken(simpleTags[tag[2].toLowerCase()], tag[1] ? -1 : 1)
    } else if (lineBreak.test(html)) {
      out.push(new TokenClass("hardbreak", "br", 0))
    } else if (/^<span[\s>]/i.test(html)) {
      const mark = spanMark(html)
      spans.push(mark?.name ?? null)
      if (mark) markToken(mark.name, 1, mark.meta)
    } else if (/^<\/span>$/i.test(html)) {
      const name = spans.pop()
      if (name) markToken(name, -1)
    }
  }
  // Dropped HTML at either end leaves the blanks beside it at the block's edge, where Markdown has none.
  const first = out[0]
  const last = out[out.length - 1]
  if (first?.type === "text") first.content = first.content.trimStart()
  if (last?.type === "text") last.content = last.content.trimEnd()
  return out
}

function vellorExtensions(state: StateCore): void {
  const TokenClass = state.Token as unknown as TokenConstructor
  markTaskLists(state.tokens)
  let tokens = readTables(state.tokens, TokenClass)
  readAlignments(tokens)
  tokens = readImageLines(tokens, TokenClass)
  readImageSources(tokens)
  tokens = liftImages(tokens, TokenClass)
  readSuggestions(tokens)
  for (const token of tokens) {
    if (token.type === "inline" && token.children) token.children = readInlineHtml(token.children, TokenClass)
  }
  state.tokens = tokens
}

/** Adds the dialect's core rule, after markdown-it's own core rules. */
export function addVellorExtensions(md: MarkdownIt): void {
  md.core.ruler.push("vellor_extensions", vellorExtensions)
}
