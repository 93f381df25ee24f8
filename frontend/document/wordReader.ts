/**
 * The Word reader: the XML parts that `read_word_document` returns, mapped onto the document schema.
 *
 * Elements are matched by their local names, so a part written with unusual namespace prefixes reads the
 * same. Unknown constructs are skipped with their content, except the containers the walk enters.
 */
import type { Mark, Node, NodeType, Schema } from "prosemirror-model"
import { isSafeLinkHref } from "./links"
import { colorPalette, paletteColorHex } from "./palette"
import type { CellBorder, CellBorderStyle } from "./tableCells"

/** The error of a Word document that cannot be read. */
export class WordReadError extends Error {
  constructor() {
    super("This Word document couldn't be read.")
    this.name = "WordReadError"
  }
}

const twipsPerPixel = 15
const emuPerPixel = 9525
const pageWidthPx = 9360 / twipsPerPixel
const maxStyleChain = 12
const colourDistanceLimit = 110

// ---- XML helpers ----------------------------------------------------------------------------------

// The native reader hands over no part above 64 MiB of UTF-8, and so no text longer than this.
const maxPartLength = 64 * 1024 * 1024

/**
 * Parses one part; a part the parser cannot read raises the reader's error instead of reading as empty.
 *
 * A part with a document type declaration is refused before the parser sees it: Word never writes one,
 * and its internal entities let a few hundred bytes expand to gigabytes inside the page's parser, on the
 * page's only thread, where every tab lives. Without one the parser knows only the predefined entities and
 * character references, none longer than its reference, so what it builds is no larger than the part.
 * The search runs over the whole text, so that neither a byte-order mark, the declaration's case nor
 * comments before it let one through.
 */
export function parseWordXml(text: string): Document {
  if (text.length > maxPartLength || /<!doctype/i.test(text)) throw new WordReadError()
  let parsed: Document
  try {
    parsed = new DOMParser().parseFromString(text, "application/xml")
  } catch {
    throw new WordReadError()
  }
  if (parsed.getElementsByTagName("parsererror").length > 0 || !parsed.documentElement) throw new WordReadError()
  return parsed
}

// Sibling links rather than the live collections (`children`, `attributes`, `getElementsByTagName`):
// walking those builds a collection per call, which on a document of thousands of paragraphs costs more
// than the reading itself.
function children(element: Element | null | undefined): Element[] {
  const found: Element[] = []
  for (let item = element?.firstElementChild ?? null; item; item = item.nextElementSibling) found.push(item)
  return found
}

function child(element: Element | null | undefined, name: string): Element | null {
  for (let item = element?.firstElementChild ?? null; item; item = item.nextElementSibling) if (item.localName === name) return item
  return null
}

/** The elements below `element` in document order, each handed to `visit` until it answers true. */
function walkBelow(element: Element, visit: (item: Element) => boolean | void): void {
  let item = element.firstElementChild
  while (item) {
    if (visit(item) === true) return
    if (item.firstElementChild) {
      item = item.firstElementChild
      continue
    }
    while (item && !item.nextElementSibling) {
      const parent: Element | null = item.parentElement
      item = parent === element ? null : parent
    }
    item = item ? item.nextElementSibling : null
  }
}

function descendant(element: Element, name: string): Element | null {
  let found: Element | null = null
  walkBelow(element, (item) => {
    if (item.localName !== name) return false
    found = item
    return true
  })
  return found
}

function descendants(element: Element, name: string): Element[] {
  const found: Element[] = []
  walkBelow(element, (item) => void (item.localName === name && found.push(item)))
  return found
}

const relationshipsNamespace = /\/relationships$/

/** An attribute by local name; `relationship` asks for the one in the relationships namespace (r:id). */
function attr(element: Element | null | undefined, name: string, relationship = false): string | null {
  if (!element) return null
  let plain: string | null = null
  const attributes = element.attributes
  for (let index = 0; index < attributes.length; index++) {
    const attribute = attributes.item(index)!
    if (attribute.localName !== name) continue
    const inRelationships = relationshipsNamespace.test(attribute.namespaceURI ?? "") || attribute.prefix === "r"
    if (relationship ? inRelationships : !inRelationships) return attribute.value
    plain ??= attribute.value
  }
  return plain
}

function val(element: Element | null | undefined): string | null {
  return attr(element, "val")
}

function intValue(text: string | null): number | null {
  if (text === null || !/^\s*-?\d+\s*$/.test(text)) return null
  return Number.parseInt(text, 10)
}

/** A toggle property: present without val is on; "0", "false", "off" or "none" is off. */
function toggle(element: Element | null): boolean | null {
  if (!element) return null
  const value = val(element)
  if (value === null) return true
  return !["0", "false", "off", "none"].includes(value.toLowerCase())
}

// ---- styles ------------------------------------------------------------------------------------------

export interface WordStyle {
  readonly name: string
  readonly basedOn: string | null
  readonly paragraph: Element | null
  readonly run: Element | null
}

export type ParagraphRole =
  | { readonly kind: "heading"; readonly level: number }
  | { readonly kind: "quote" }
  | { readonly kind: "code" }

export interface ListReference {
  readonly numId: string
  readonly level: number
}

export interface RunProperties {
  bold: boolean
  italic: boolean
  underline: boolean
  strike: boolean
  code: boolean
}

export function readWordStyles(xml: string | null): Map<string, WordStyle> {
  const styles = new Map<string, WordStyle>()
  if (xml === null) return styles
  for (const style of descendants(parseWordXml(xml).documentElement, "style")) {
    const id = attr(style, "styleId")
    if (id === null) continue
    styles.set(id, {
      name: (val(child(style, "name")) ?? "").toLowerCase(),
      basedOn: val(child(style, "basedOn")),
      paragraph: child(style, "pPr"),
      run: child(style, "rPr"),
    })
  }
  return styles
}

const quoteStyles = new Set(["quote", "intense quote", "block text"])
const codeStyles = new Set(["html preformatted", "plain text", "macro text", "code", "source code"])
const codeCharacterStyles = new Set([
  "html code",
  "html keyboard",
  "html sample",
  "html typewriter",
  "verbatim char",
  "source text",
  "code char",
])

function clampHeading(level: number): number {
  return Math.min(3, Math.max(1, level))
}

function outlineRole(paragraph: Element | null): ParagraphRole | null {
  const level = intValue(val(child(paragraph, "outlineLvl")))
  return level !== null && level >= 0 && level <= 8 ? { kind: "heading", level: clampHeading(level + 1) } : null
}

function roleByName(name: string): ParagraphRole | null {
  const heading = /^heading (\d)$/.exec(name)
  if (heading) return { kind: "heading", level: clampHeading(Number(heading[1])) }
  if (name === "title") return { kind: "heading", level: 1 }
  if (name === "subtitle") return { kind: "heading", level: 2 }
  if (quoteStyles.has(name)) return { kind: "quote" }
  if (codeStyles.has(name)) return { kind: "code" }
  return null
}

/** The numbering reference of paragraph properties: numId other than "0", level ilvl or 0. */
function numberingOf(paragraph: Element | null): ListReference | null | undefined {
  const numPr = child(paragraph, "numPr")
  if (!numPr) return undefined
  const numId = val(child(numPr, "numId"))
  if (numId === null || numId === "0") return null
  return { numId, level: Math.max(0, intValue(val(child(numPr, "ilvl"))) ?? 0) }
}

class StyleSheet {
  private readonly roles = new Map<string, ParagraphRole | null>()
  private readonly runs = new Map<string, RunProperties>()

  constructor(private readonly styles: Map<string, WordStyle>) {}

  chain(id: string | null): WordStyle[] {
    const chain: WordStyle[] = []
    const seen = new Set<string>()
    let current = id
    while (current !== null && !seen.has(current) && chain.length < maxStyleChain) {
      const style = this.styles.get(current)
      if (!style) break
      seen.add(current)
      chain.push(style)
      current = style.basedOn
    }
    return chain
  }

  role(id: string | null): ParagraphRole | null {
    if (id === null) return null
    if (!this.roles.has(id)) {
      let role: ParagraphRole | null = null
      for (const style of this.chain(id)) {
        role = roleByName(style.name) ?? outlineRole(style.paragraph)
        if (role) break
      }
      this.roles.set(id, role)
    }
    return this.roles.get(id) ?? null
  }

  list(id: string | null): ListReference | null {
    for (const style of this.chain(id)) {
      const reference = numberingOf(style.paragraph)
      if (reference) return reference
    }
    return null
  }

  run(id: string | null): RunProperties {
    const key = id ?? ""
    let properties = this.runs.get(key)
    if (!properties) {
      properties = { bold: false, italic: false, underline: false, strike: false, code: false }
      const chain = this.chain(id)
      for (const style of [...chain].reverse()) applyRunProperties(properties, style.run)
      properties.code = chain.some((style) => codeCharacterStyles.has(style.name))
      this.runs.set(key, properties)
    }
    return { ...properties }
  }
}

function applyRunProperties(properties: RunProperties, run: Element | null): void {
  if (!run) return
  properties.bold = toggle(child(run, "b")) ?? properties.bold
  properties.italic = toggle(child(run, "i")) ?? properties.italic
  const underline = child(run, "u")
  if (underline) properties.underline = (val(underline) ?? "single").toLowerCase() !== "none"
  properties.strike = toggle(child(run, "strike")) ?? toggle(child(run, "dstrike")) ?? properties.strike
}

// ---- numbering and relationships ----------------------------------------------------------------------

export interface NumberingLevel {
  readonly format: string | null
  readonly start: number
}

export function readWordNumbering(xml: string | null): Map<string, Map<number, NumberingLevel>> {
  const numbering = new Map<string, Map<number, NumberingLevel>>()
  if (xml === null) return numbering
  const root = parseWordXml(xml).documentElement
  const readLevel = (level: Element): NumberingLevel => ({
    format: val(child(level, "numFmt")),
    start: intValue(val(child(level, "start"))) ?? 1,
  })
  const abstracts = new Map<string, Map<number, NumberingLevel>>()
  for (const abstract of children(root).filter((item) => item.localName === "abstractNum")) {
    const levels = new Map<number, NumberingLevel>()
    for (const level of children(abstract).filter((item) => item.localName === "lvl"))
      levels.set(intValue(attr(level, "ilvl")) ?? 0, readLevel(level))
    const id = attr(abstract, "abstractNumId")
    if (id !== null) abstracts.set(id, levels)
  }
  for (const num of children(root).filter((item) => item.localName === "num")) {
    const id = attr(num, "numId")
    if (id === null) continue
    const levels = new Map(abstracts.get(val(child(num, "abstractNumId")) ?? "") ?? [])
    for (const override of children(num).filter((item) => item.localName === "lvlOverride")) {
      const ilvl = intValue(attr(override, "ilvl")) ?? 0
      const own = child(override, "lvl")
      const base = own ? readLevel(own) : levels.get(ilvl) ?? { format: null, start: 1 }
      const startOverride = child(override, "startOverride")
      if (startOverride) {
        const start = intValue(val(startOverride))
        levels.set(ilvl, { ...base, start: start === null || start === 0 ? 1 : start })
      } else levels.set(ilvl, base)
    }
    numbering.set(id, levels)
  }
  return numbering
}

export interface Relationship {
  readonly target: string
  readonly external: boolean
}

export function readWordRelationships(xml: string | null): Map<string, Relationship> {
  const relationships = new Map<string, Relationship>()
  if (xml === null) return relationships
  for (const item of descendants(parseWordXml(xml).documentElement, "Relationship")) {
    const id = item.getAttribute("Id")
    const target = item.getAttribute("Target")
    if (id === null || target === null) continue
    relationships.set(id, { target, external: item.getAttribute("TargetMode") === "External" })
  }
  return relationships
}

/** The archive part a relationship target names. */
export function relationshipPart(target: string): string {
  if (target.startsWith("/")) return target.slice(1)
  return "word/" + target.replace(/^\.\//, "")
}

// ---- palette matching ------------------------------------------------------------------------------------

export type PaletteKind = "text" | "background" | "border"

/** Hex digits ("FF0000") of a palette class, or null; the live theme by default. */
export type PaletteLookup = (className: string) => string | null

function rgb(hex: string): [number, number, number] | null {
  const match = /^#?([0-9a-fA-F]{6})$/.exec(hex.trim())
  if (!match) return null
  const value = Number.parseInt(match[1], 16)
  return [(value >> 16) & 255, (value >> 8) & 255, value & 255]
}

export class PaletteMatcher {
  private readonly swatches = new Map<PaletteKind, ReadonlyArray<readonly [string, [number, number, number]]>>()

  constructor(private readonly lookup: PaletteLookup = paletteColorHex) {}

  private swatchesOf(kind: PaletteKind) {
    let list = this.swatches.get(kind)
    if (!list) {
      list = colorPalette.flatMap((swatch) => {
        const pair = kind === "text" ? swatch.text : kind === "background" ? swatch.background : swatch.border
        const className = pair.slice(0, pair.indexOf(" "))
        const hex = this.lookup(className)
        const colour = hex === null ? null : rgb(hex)
        return colour ? [[className, colour] as const] : []
      })
      this.swatches.set(kind, list)
    }
    return list
  }

  /** The nearest swatch class of the kind within the distance limit; the later swatch on a tie. */
  match(kind: PaletteKind, hex: string | null): string | null {
    if (hex === null) return null
    const colour = rgb(hex)
    if (!colour) return null
    const greyish = Math.max(...colour) - Math.min(...colour) < 24
    if (greyish && kind === "text" && Math.max(...colour) < 96) return null
    if (greyish && kind === "background" && Math.min(...colour) > 240) return null
    let best: string | null = null
    let bestDistance = Number.POSITIVE_INFINITY
    for (const [className, swatch] of this.swatchesOf(kind)) {
      const distance = Math.hypot(colour[0] - swatch[0], colour[1] - swatch[1], colour[2] - swatch[2])
      if (distance <= colourDistanceLimit && distance <= bestDistance) {
        best = className
        bestDistance = distance
      }
    }
    return best
  }
}

const highlightColours: Readonly<Record<string, string>> = {
  yellow: "FFFF00",
  green: "00FF00",
  cyan: "00FFFF",
  magenta: "FF00FF",
  blue: "0000FF",
  red: "FF0000",
  darkBlue: "000080",
  darkCyan: "008080",
  darkGreen: "008000",
  darkMagenta: "800080",
  darkRed: "800000",
  darkYellow: "808000",
  darkGray: "808080",
  lightGray: "C0C0C0",
}

// ---- the reader ------------------------------------------------------------------------------------------

/** A part path ("word/media/image1.png") to the image address it was stored under, or null. */
export type ResolveMedia = (partPath: string) => string | null

type Align = "left" | "center" | "right"

/** Inline content: text and hard breaks, and images, which split blocks. */
type InlineItem = { readonly kind: "inline"; readonly node: Node } | { readonly kind: "image"; readonly node: Node }

type Entry =
  | { readonly kind: "block"; readonly node: Node; readonly emptyParagraph?: boolean }
  | { readonly kind: "table"; readonly node: Node }
  | { readonly kind: "quote"; readonly nodes: Node[] }
  | { readonly kind: "code"; readonly text: string }
  | { readonly kind: "task"; readonly checked: boolean; readonly nodes: Node[] }
  | {
      readonly kind: "list"
      readonly numId: string
      readonly level: number
      readonly ordered: boolean
      readonly start: number
      readonly nodes: Node[]
    }

interface Field {
  instruction: string
  link: string | null
  separated: boolean
}

interface RunContext {
  readonly link: string | null
}

const enteredBodyElements = new Set(["sdt", "sdtContent", "customXml", "ins", "moveTo"])
const enteredInlineElements = new Set(["sdt", "sdtContent", "customXml", "smartTag", "ins", "moveTo", "dir", "bdo"])

function hyperlinkTarget(instruction: string): string | null {
  const match = /^\s*HYPERLINK\s+"([^"]*)"/.exec(instruction)
  return match && isSafeLinkHref(match[1]) ? match[1] : null
}

export class WordReader {
  private readonly styles: StyleSheet
  private readonly numbering: Map<string, Map<number, NumberingLevel>>
  private readonly relationships: Map<string, Relationship>
  private readonly palette: PaletteMatcher
  private fields: Field[] = []
  private readonly topLevelItems = new Map<string, number>()

  constructor(
    private readonly schema: Schema,
    styles: string | null,
    numbering: string | null,
    relationships: string | null,
    private readonly resolveMedia: ResolveMedia,
    palette: PaletteLookup = paletteColorHex,
  ) {
    this.styles = new StyleSheet(readWordStyles(styles))
    this.numbering = readWordNumbering(numbering)
    this.relationships = readWordRelationships(relationships)
    this.palette = new PaletteMatcher(palette)
  }

  /** The top-level nodes of the document part. */
  read(documentXml: string): Node[] {
    const root = parseWordXml(documentXml).documentElement
    const body = root.localName === "body" ? root : child(root, "body")
    this.fields = []
    this.topLevelItems.clear()
    return body ? this.readBody(body) : []
  }

  private readBody(container: Element): Node[] {
    const entries: Entry[] = []
    this.walkBody(container, entries)
    return this.gather(entries)
  }

  private walkBody(container: Element, entries: Entry[]): void {
    for (const element of children(container)) {
      if (element.localName === "p") entries.push(...this.readParagraph(element))
      else if (element.localName === "tbl") {
        const table = this.readTable(element)
        if (table) entries.push({ kind: "table", node: table })
      } else if (enteredBodyElements.has(element.localName)) this.walkBody(element, entries)
    }
  }

  // ---- gathering ----

  private gather(entries: Entry[]): Node[] {
    const nodes = this.schema.nodes
    const out: Node[] = []
    const lists = new ListBuilder(this.schema, out)
    let index = 0
    while (index < entries.length) {
      const entry = entries[index]
      if (entry.kind !== "list") lists.closeAll()
      if (entry.kind === "quote") {
        const quoted: Node[] = []
        while (index < entries.length && entries[index].kind === "quote")
          quoted.push(...(entries[index++] as { nodes: Node[] }).nodes)
        out.push(nodes.blockquote.create(null, quoted))
        continue
      }
      if (entry.kind === "code") {
        const lines: string[] = []
        while (index < entries.length && entries[index].kind === "code") lines.push((entries[index++] as { text: string }).text)
        const text = lines.join("\n")
        out.push(nodes.code_block.create(null, text ? this.schema.text(text) : null))
        continue
      }
      if (entry.kind === "task") {
        const items: Node[] = []
        while (index < entries.length && entries[index].kind === "task") {
          const task = entries[index++] as { checked: boolean; nodes: Node[] }
          items.push(nodes.task_item.create({ checked: task.checked }, task.nodes))
        }
        out.push(nodes.task_list.create(null, items))
        continue
      }
      if (entry.kind === "list") {
        const read = this.topLevelItems.get(entry.numId) ?? 0
        if (lists.add(entry, entry.start, entry.start + read)) this.topLevelItems.set(entry.numId, read + 1)
        index++
        continue
      }
      if (entry.kind === "block" && entry.emptyParagraph && index > 0 && entries[index - 1].kind === "table") {
        index++
        continue
      }
      out.push(entry.node)
      index++
    }
    lists.closeAll()
    return out
  }

  // ---- paragraphs ----

  private readParagraph(paragraph: Element): Entry[] {
    const properties = child(paragraph, "pPr")
    const styleId = val(child(properties, "pStyle"))
    const role = this.styles.role(styleId) ?? outlineRole(properties)
    const jc = val(child(properties, "jc"))
    const align: Align = jc === "center" ? "center" : jc === "right" || jc === "end" ? "right" : "left"
    const inline = this.readInline(paragraph, { link: null }, align)
    const nodes = this.schema.nodes

    if (role?.kind === "code") return [{ kind: "code", text: plainText(inline) }]
    if (role?.kind === "heading") {
      return this.splitAtImages(inline, nodes.heading, { level: role.level, align }).map((node) => ({ kind: "block", node }))
    }
    if (inline.length === 0) {
      const border = child(properties, "pBdr")
      if (child(border, "top") || child(border, "bottom")) return [{ kind: "block", node: nodes.horizontal_rule.create() }]
      return [{ kind: "block", node: nodes.paragraph.create({ align }), emptyParagraph: true }]
    }
    if (role?.kind === "quote") return [{ kind: "quote", nodes: this.splitAtImages(inline, nodes.paragraph, { align }) }]

    const own = numberingOf(properties)
    const reference = own === undefined ? this.styles.list(styleId) : own
    if (reference) {
      const level = this.numbering.get(reference.numId)?.get(reference.level)
      const ordered = level?.format !== undefined && level.format !== null && level.format !== "bullet" && level.format !== "none"
      const listNodes = this.splitAtImages(inline, nodes.paragraph, { align })
      if (listNodes.length === 0 || listNodes[0].type !== nodes.paragraph) listNodes.unshift(nodes.paragraph.create({ align }))
      return [{ kind: "list", numId: reference.numId, level: reference.level, ordered, start: level?.start ?? 1, nodes: listNodes }]
    }

    const task = takeTaskMarker(inline, this.schema)
    if (task) {
      const taskNodes = this.splitAtImages(task.inline, nodes.paragraph, { align })
      if (taskNodes.length === 0 || taskNodes[0].type !== nodes.paragraph) taskNodes.unshift(nodes.paragraph.create({ align }))
      return [{ kind: "task", checked: task.checked, nodes: taskNodes }]
    }
    return this.splitAtImages(inline, nodes.paragraph, { align }).map((node) => ({ kind: "block", node }))
  }

  /** Blocks of the type for each run of text between images, and an image block for each image. */
  private splitAtImages(inline: InlineItem[], type: NodeType, attrs: Record<string, unknown>): Node[] {
    const out: Node[] = []
    let piece: Node[] = []
    const flush = () => {
      if (piece.some((node) => node.isText && node.text !== "")) out.push(this.block(type, attrs, piece))
      piece = []
    }
    for (const item of inline) {
      if (item.kind === "image") {
        flush()
        out.push(item.node)
      } else piece.push(item.node)
    }
    flush()
    return out
  }

  private block(type: NodeType, attrs: Record<string, unknown>, content: Node[]): Node {
    const allowed = content.map((node) => node.mark(node.marks.filter((mark) => type.allowsMarkType(mark.type))))
    try {
      const node = type.create(attrs, allowed)
      node.check()
      return node
    } catch {
      const text = allowed.map((node) => (node.isText ? node.text : node.type.name === "hard_break" ? "\n" : "")).join("")
      return type.create(attrs, text ? this.schema.text(text) : null)
    }
  }

  // ---- inline content ----

  private readInline(container: Element, context: RunContext, align: Align): InlineItem[] {
    const out: InlineItem[] = []
    const state = { pendingSeparator: false }
    this.walkInline(container, context, align, out, state)
    return out
  }

  private walkInline(
    container: Element,
    context: RunContext,
    align: Align,
    out: InlineItem[],
    state: { pendingSeparator: boolean },
  ): void {
    for (const element of children(container)) {
      const name = element.localName
      if (name === "r") this.readRun(element, context, align, out, state)
      else if (name === "hyperlink") {
        const relationship = this.relationships.get(attr(element, "id", true) ?? "")
        const target = relationship?.external && isSafeLinkHref(relationship.target) ? relationship.target : null
        this.walkInline(element, { link: target ?? context.link }, align, out, state)
      } else if (name === "fldSimple") {
        const target = hyperlinkTarget(attr(element, "instr") ?? "")
        this.walkInline(element, { link: target ?? context.link }, align, out, state)
      } else if (enteredInlineElements.has(name)) this.walkInline(element, context, align, out, state)
    }
  }

  private inInstruction(): boolean {
    return this.fields.some((field) => !field.separated)
  }

  private fieldLink(): string | null {
    for (let index = this.fields.length - 1; index >= 0; index--) if (this.fields[index].link) return this.fields[index].link
    return null
  }

  private readRun(
    run: Element,
    context: RunContext,
    align: Align,
    out: InlineItem[],
    state: { pendingSeparator: boolean },
  ): void {
    let marks: readonly Mark[] | null = null
    const marksNow = () => (marks ??= this.runMarks(run, this.fieldLink() ?? context.link))
    const schema = this.schema
    const pushText = (text: string) => {
      if (text === "") return
      if (state.pendingSeparator) {
        state.pendingSeparator = false
        const last = out[out.length - 1]
        const before = last?.kind === "inline" && last.node.isText ? last.node.text ?? "" : ""
        if (before !== "" && !/\s$/.test(before) && !/^\s/.test(text)) text = " " + text
      }
      out.push({ kind: "inline", node: schema.text(text, marksNow()) })
    }
    for (const element of children(run)) {
      const name = element.localName
      if (name === "fldChar") {
        const type = attr(element, "fldCharType")
        if (type === "begin") this.fields.push({ instruction: "", link: null, separated: false })
        else if (type === "separate") {
          const field = this.fields[this.fields.length - 1]
          if (field && !field.separated) {
            field.separated = true
            field.link = hyperlinkTarget(field.instruction)
          }
        } else if (type === "end") this.fields.pop()
        marks = null
        continue
      }
      if (name === "instrText") {
        const field = this.fields[this.fields.length - 1]
        if (field && !field.separated) field.instruction += element.textContent ?? ""
        continue
      }
      if (this.inInstruction()) continue
      if (name === "t") pushText(element.textContent ?? "")
      else if (name === "tab") pushText("\t")
      else if (name === "noBreakHyphen") pushText("\u2011")
      else if (name === "br") {
        const type = attr(element, "type")
        // A page or column break is not kept, but the words on both sides stay apart.
        if (type === "page" || type === "column") state.pendingSeparator = true
        else out.push({ kind: "inline", node: schema.nodes.hard_break.create() })
      } else if (name === "cr") out.push({ kind: "inline", node: schema.nodes.hard_break.create() })
      else if (name === "drawing" || name === "pict" || name === "AlternateContent") {
        const image = this.readImage(element, align)
        if (image) out.push({ kind: "image", node: image })
      }
    }
  }

  private runMarks(run: Element, link: string | null): readonly Mark[] {
    const properties = child(run, "rPr")
    const props = this.styles.run(val(child(properties, "rStyle")))
    if (link !== null) props.underline = false
    applyRunProperties(props, properties)
    const schema = this.schema
    const marks: Mark[] = []
    if (props.bold) marks.push(schema.marks.strong.create())
    if (props.italic) marks.push(schema.marks.em.create())
    if (props.code) marks.push(schema.marks.code.create())
    if (props.underline) marks.push(schema.marks.underline.create())
    if (props.strike) marks.push(schema.marks.strikethrough.create())
    if (link !== null) marks.push(schema.marks.link.create({ href: link }))
    const vertical = val(child(properties, "vertAlign"))
    if (vertical === "subscript") marks.push(schema.marks.subscript.create())
    else if (vertical === "superscript") marks.push(schema.marks.superscript.create())
    if (link === null) {
      const colour = val(child(properties, "color"))
      const className = this.palette.match("text", colour)
      if (className) marks.push(schema.marks.text_color.create({ className }))
    }
    const highlight = val(child(properties, "highlight"))
    const fill = highlight !== null ? highlightColours[highlight] ?? highlight : attr(child(properties, "shd"), "fill")
    const background = this.palette.match("background", fill)
    if (background) marks.push(schema.marks.background_color.create({ className: background }))
    let set: readonly Mark[] = []
    for (const mark of marks) set = mark.addToSet(set)
    return set
  }

  private readImage(element: Element, align: Align): Node | null {
    const blip = descendant(element, "blip")
    const id = blip ? attr(blip, "embed", true) : attr(descendant(element, "imagedata"), "id", true)
    if (id === null) return null
    const relationship = this.relationships.get(id)
    if (!relationship || relationship.external) return null
    const src = this.resolveMedia(relationshipPart(relationship.target))
    if (src === null) return null
    const alt = attr(descendant(element, "docPr"), "descr")
    const cx = intValue(attr(descendant(element, "extent"), "cx"))
    const pixels = cx === null ? 0 : Math.round(cx / emuPerPixel)
    const width = pixels > 0 && pixels < pageWidthPx * 0.95 ? pixels : null
    return this.schema.nodes.image.create({ src, alt: alt ?? null, width, align })
  }

  // ---- tables ----

  private readTable(table: Element): Node | null {
    const widths = gridWidths(table)
    const rows = children(table).filter((item) => item.localName === "tr")
    if (rows.length === 0) return null
    interface Cell {
      readonly element: Element
      readonly column: number
      readonly span: number
      readonly merge: "restart" | "continue" | null
    }
    const grid: Cell[][] = rows.map((row) => {
      let column = intValue(val(child(child(row, "trPr"), "gridBefore"))) ?? 0
      const cells: Cell[] = []
      for (const cell of children(row).filter((item) => item.localName === "tc")) {
        const properties = child(cell, "tcPr")
        const span = Math.max(1, intValue(val(child(properties, "gridSpan"))) ?? 1)
        const vMerge = child(properties, "vMerge")
        const merge = vMerge ? (val(vMerge) === "restart" ? "restart" : "continue") : null
        cells.push({ element: cell, column, span, merge })
        column += span
      }
      return cells
    })
    const useMerges = !grid.some((cells) => cells.length > 0 && cells.every((cell) => cell.merge === "continue"))
    const nodes = this.schema.nodes
    try {
      const rowNodes = grid.map((cells, rowIndex) => {
        const cellNodes: Node[] = []
        for (const cell of cells) {
          if (useMerges && cell.merge === "continue") continue
          let rowspan = 1
          if (useMerges) {
            for (let next = rowIndex + 1; next < grid.length; next++) {
              const below = grid[next].find((other) => other.column === cell.column)
              if (!below || below.merge !== "continue") break
              rowspan++
            }
          }
          const columns = widths ? widths.slice(cell.column, cell.column + cell.span) : []
          const colwidth = widths && columns.length === cell.span ? columns : null
          const content = this.readBody(cell.element)
          cellNodes.push(
            nodes.table_cell.create(
              { colspan: cell.span, rowspan, colwidth, ...this.cellAppearance(child(cell.element, "tcPr")) },
              content.length > 0 ? content : nodes.paragraph.create(),
            ),
          )
        }
        return nodes.table_row.create(null, cellNodes)
      })
      return nodes.table.createChecked(null, rowNodes)
    } catch {
      return null
    }
  }

  private cellAppearance(properties: Element | null): Record<string, unknown> {
    const attrs: Record<string, unknown> = {}
    const fill = attr(child(properties, "shd"), "fill")
    const background = this.palette.match("background", fill)
    if (background) attrs.backgroundColor = background
    const borders = child(properties, "tcBorders")
    if (!borders) return attrs
    const sides: ReadonlyArray<readonly [string, Element | null]> = [
      ["borderTop", child(borders, "top")],
      ["borderBottom", child(borders, "bottom")],
      ["borderLeft", child(borders, "start") ?? child(borders, "left")],
      ["borderRight", child(borders, "end") ?? child(borders, "right")],
    ]
    for (const [name, side] of sides) {
      const border = side ? this.readBorder(side) : null
      if (border) attrs[name] = border
    }
    return attrs
  }

  private readBorder(side: Element): CellBorder | null {
    const value = (val(side) ?? "").toLowerCase()
    if (value === "nil" || value === "none") return { color: "transparent", width: 1, style: "solid" }
    const size = intValue(attr(side, "sz")) ?? 0
    const width = Math.max(1, Math.round(size / 6))
    const style: CellBorderStyle =
      value === "dashed" || value === "dashsmallgap" ? "dashed" : value === "dotted" ? "dotted" : value === "double" ? "double" : "solid"
    const plain = width === 1 && style === "solid"
    const colour = (attr(side, "color") ?? "").toUpperCase()
    if (colour === "131316") return { color: "border-text", width, style }
    if (colour === "D1D1D6") return plain ? null : { color: "border-main", width, style }
    const swatch = this.palette.match("border", colour)
    if (swatch) return { color: swatch, width, style }
    return plain ? null : { color: "border-text", width, style }
  }
}

function plainText(inline: InlineItem[]): string {
  return inline
    .map((item) => (item.kind === "inline" ? (item.node.isText ? item.node.text : "\n") : ""))
    .join("")
}

const taskMarker = /^([\u2610\u2612\u2611])\s*/

function takeTaskMarker(inline: InlineItem[], schema: Schema): { checked: boolean; inline: InlineItem[] } | null {
  const first = inline[0]
  if (first?.kind !== "inline" || !first.node.isText) return null
  const match = taskMarker.exec(first.node.text ?? "")
  if (!match) return null
  const rest = (first.node.text ?? "").slice(match[0].length)
  const remaining = inline.slice(1)
  if (rest !== "") return { checked: match[1] !== "\u2610", inline: [{ kind: "inline", node: schema.text(rest, first.node.marks) }, ...remaining] }
  // The marker filled its own text: the blanks that follow it open the next one.
  const next = remaining[0]
  if (next?.kind === "inline" && next.node.isText) {
    const trimmed = (next.node.text ?? "").replace(/^\s+/, "")
    remaining.splice(0, 1, ...(trimmed ? [{ kind: "inline" as const, node: schema.text(trimmed, next.node.marks) }] : []))
  }
  return { checked: match[1] !== "\u2610", inline: remaining }
}

/** Column widths in pixels from the table grid, or null when they are unknown or all about equal. */
function gridWidths(table: Element): number[] | null {
  const columns = children(child(table, "tblGrid")).filter((item) => item.localName === "gridCol")
  if (columns.length === 0) return null
  const twips = columns.map((column) => intValue(attr(column, "w")))
  if (twips.some((value) => value === null || value <= 0)) return null
  const values = twips as number[]
  const widest = Math.max(...values)
  if (values.every((value) => value >= widest * 0.98)) return null
  let pixels = values.map((value) => value / twipsPerPixel)
  const sum = pixels.reduce((a, b) => a + b, 0)
  if (sum > pageWidthPx) pixels = pixels.map((value) => (value * pageWidthPx) / sum)
  return pixels.map((value) => Math.max(40, Math.round(value)))
}

/** Nests list entries by level: levels are never skipped, and a closed list joins its parent's last item. */
class ListBuilder {
  private readonly stack: Array<{
    numId: string
    ordered: boolean
    order: number
    level: number
    items: Node[][]
  }> = []

  constructor(
    private readonly schema: Schema,
    private readonly out: Node[],
  ) {}

  /**
   * Adds an item and answers whether it is a top-level one. A new top-level list starts at `topStart`, a
   * nested one at `start`.
   */
  add(entry: { numId: string; ordered: boolean; level: number; nodes: Node[] }, start: number, topStart: number): boolean {
    const level = entry.level
    let top = this.stack[this.stack.length - 1]
    while (top && level < top.level && this.stack.length > 1) {
      this.close()
      top = this.stack[this.stack.length - 1]
    }
    if (top && level > top.level) {
      this.stack.push({ numId: entry.numId, ordered: entry.ordered, order: start, level, items: [] })
    } else if (!top || top.numId !== entry.numId || top.ordered !== entry.ordered) {
      if (top) this.close()
      const order = this.stack.length === 0 ? topStart : start
      this.stack.push({ numId: entry.numId, ordered: entry.ordered, order, level, items: [] })
    }
    this.stack[this.stack.length - 1].items.push([...entry.nodes])
    return this.stack.length === 1
  }

  closeAll(): void {
    while (this.stack.length > 0) this.close()
  }

  private close(): void {
    const list = this.stack.pop()
    if (!list) return
    const nodes = this.schema.nodes
    const items = list.items.map((content) => nodes.list_item.create(null, content))
    const node = list.ordered ? nodes.ordered_list.create({ order: list.order }, items) : nodes.bullet_list.create(null, items)
    const parent = this.stack[this.stack.length - 1]
    if (parent) parent.items[parent.items.length - 1].push(node)
    else this.out.push(node)
  }
}

/** The stored Word parts as a checked document; any failure raises `WordReadError`. */
export function wordToDocument(
  word: {
    readonly document: string
    readonly relationships: string | null
    readonly numbering: string | null
    readonly styles: string | null
  },
  resolveMedia: ResolveMedia,
  schema: Schema,
  palette: PaletteLookup = paletteColorHex,
): Node {
  try {
    const reader = new WordReader(schema, word.styles, word.numbering, word.relationships, resolveMedia, palette)
    const nodes = reader.read(word.document)
    const last = nodes[nodes.length - 1]
    if (!last || last.type === schema.nodes.table || last.type === schema.nodes.horizontal_rule) nodes.push(schema.nodes.paragraph.create())
    const doc = schema.nodes.doc.create(null, nodes)
    doc.check()
    return doc
  } catch (error) {
    if (error instanceof WordReadError) throw error
    console.error("Word reading failed", error)
    throw new WordReadError()
  }
}
