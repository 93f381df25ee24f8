/**
 * Vocabulary nodes turned back into schema nodes. The input may be a partial record cut from a stream, so
 * every field is read defensively: what cannot be built is skipped, never raised.
 */
import { Fragment, type Mark, type Node, type NodeType } from "prosemirror-model"
import { cellBorderAttributes, documentSchema, isSafeLinkHref } from "../../document"
import { mark as markDeclaration, tableBorder, isAiColorName, type AiMark } from "./vocabulary"

const { nodes, marks } = documentSchema

interface Piece {
  readonly text: string
  readonly marks: readonly AiMark[]
}

type Line = Piece[]

function listOf(value: unknown): unknown[] {
  return Array.isArray(value) ? value : []
}

function field(value: unknown, name: string): unknown {
  return typeof value === "object" && value !== null ? (value as Record<string, unknown>)[name] : undefined
}

/** The schema mark of a vocabulary mark; null for an unsafe link or a mark of no known type. */
export function aiMarkToSchemaMark(value: unknown): Mark | null {
  const parsed = markDeclaration.safeParse(value)
  if (!parsed.success) return null
  const aiMark = parsed.data
  switch (aiMark.type) {
    case "bold":
      return marks.strong.create()
    case "italic":
      return marks.em.create()
    case "underline":
      return marks.underline.create()
    case "strikethrough":
      return marks.strikethrough.create()
    case "color":
      return marks.text_color.create({ className: `text-${aiMark.color}` })
    case "highlight":
      return marks.background_color.create({ className: `bg-${aiMark.color}` })
    case "link":
      return isSafeLinkHref(aiMark.href) ? marks.link.create({ href: aiMark.href, title: null }) : null
  }
}

// Runs with a non-empty text, each keeping only the marks that pass the mark declaration.
function cleanRuns(value: unknown): Piece[] {
  const pieces: Piece[] = []
  for (const run of listOf(value)) {
    const text = field(run, "text")
    if (typeof text !== "string" || text === "") continue
    const runMarks = listOf(field(run, "marks")).filter((mark): mark is AiMark => markDeclaration.safeParse(mark).success)
    pieces.push({ text, marks: runMarks })
  }
  return pieces
}

// The runs cut into lines at every line break; never no line.
function linesOf(value: unknown): Line[] {
  const lines: Line[] = [[]]
  for (const piece of cleanRuns(value)) {
    piece.text.split("\n").forEach((text, index) => {
      if (index > 0) lines.push([])
      if (text !== "") lines[lines.length - 1].push({ text, marks: piece.marks })
    })
  }
  const kept = lines.filter((line) => line.length > 0)
  return kept.length > 0 ? kept : [[]]
}

function schemaMarks(aiMarks: readonly AiMark[], allowBold: boolean): Mark[] {
  let set: readonly Mark[] = []
  for (const aiMark of aiMarks) {
    if (!allowBold && aiMark.type === "bold") continue
    const built = aiMarkToSchemaMark(aiMark)
    if (built) set = built.addToSet(set)
  }
  return [...set]
}

function lineContent(line: Line, allowBold = true): Node[] {
  return line.map((piece) => documentSchema.text(piece.text, schemaMarks(piece.marks, allowBold)))
}

function alignOf(value: unknown): string {
  return value === "center" || value === "right" ? value : "left"
}

const headingLevels: Readonly<Record<string, number>> = { "heading-1": 1, "heading-2": 2, "heading-3": 3 }

function paragraphs(content: unknown, align = "left"): Node[] {
  return linesOf(content).map((line) => nodes.paragraph.create({ align }, lineContent(line)))
}

function textBlocks(record: unknown): Node[] {
  const type = field(record, "type")
  const align = alignOf(field(record, "align"))
  const content = field(record, "content")
  if (type === "text") return paragraphs(content, align)
  const level = typeof type === "string" ? headingLevels[type] : undefined
  if (level === undefined) return []
  return linesOf(content).map((line) => nodes.heading.create({ level, align }, lineContent(line, false)))
}

const listNodeTypes: Readonly<Record<string, NodeType>> = {
  "bulleted-list": nodes.bullet_list,
  "numbered-list": nodes.ordered_list,
  "task-list": nodes.task_list,
}

function listItemNode(isTask: boolean, checked: boolean, content: Node[]): Node {
  return isTask ? nodes.task_item.create({ checked }, content) : nodes.list_item.create(null, content)
}

function listNode(type: NodeType, items: Node[]): Node {
  return type === nodes.ordered_list ? type.create({ order: 1 }, items) : type.create(null, items)
}

function buildList(record: unknown, type: NodeType): Node[] {
  const isTask = type === nodes.task_list
  const items: Node[] = []
  for (const item of listOf(field(record, "items"))) {
    const nested: Node[] = []
    for (const sub of listOf(field(item, "items"))) {
      const checked = field(sub, "checked") === true
      for (const paragraph of paragraphs(field(sub, "content"))) nested.push(listItemNode(isTask, checked, [paragraph]))
    }
    const checked = field(item, "checked") === true
    const built = paragraphs(field(item, "content"))
    built.forEach((paragraph, index) => {
      const last = index === built.length - 1
      items.push(listItemNode(isTask, checked, last && nested.length > 0 ? [paragraph, listNode(type, nested)] : [paragraph]))
    })
  }
  return items.length > 0 ? [listNode(type, items)] : []
}

function cellBorder(value: unknown): Record<string, unknown> | null {
  const parsed = tableBorder.safeParse(value)
  if (!parsed.success) return null
  const { width, style, color } = parsed.data
  return { width, style, color: color === "transparent" ? color : `border-${color}` }
}

function buildTable(record: unknown): Node[] {
  const rows: Node[] = []
  for (const row of listOf(field(record, "rows"))) {
    const cells = listOf(row).map((cell) => {
      const background = field(cell, "background")
      const borders = field(cell, "borders")
      const attrs: Record<string, unknown> = { backgroundColor: isAiColorName(background) ? `bg-${background}` : null }
      for (const [side, attribute] of cellBorderAttributes) attrs[attribute] = cellBorder(field(borders, side))
      return nodes.table_cell.create(attrs, paragraphs(field(cell, "content")))
    })
    if (cells.length > 0) rows.push(nodes.table_row.create(null, cells))
  }
  return rows.length > 0 ? [nodes.table.create(null, rows)] : []
}

function buildNode(record: unknown): Node[] {
  const type = field(record, "type")
  if (type === "text" || (typeof type === "string" && type in headingLevels)) return textBlocks(record)
  if (type === "divider") return [nodes.horizontal_rule.create()]
  if (type === "blockquote") {
    const content = listOf(field(record, "content")).flatMap(textBlocks)
    return [nodes.blockquote.create(null, content.length > 0 ? content : [nodes.paragraph.create()])]
  }
  if (typeof type === "string" && type in listNodeTypes) return buildList(record, listNodeTypes[type])
  if (type === "table") return buildTable(record)
  return []
}

/** Schema blocks for vocabulary nodes; a node that cannot be built is skipped with a console warning. */
export function aiNodesToBlocks(records: unknown): Node[] {
  const blocks: Node[] = []
  for (const record of listOf(records)) {
    try {
      const built = buildNode(record)
      for (const block of built) block.check()
      blocks.push(...built)
    } catch (error) {
      console.warn(`Couldn't build a "${String(field(record, "type"))}" node:`, error)
    }
  }
  return blocks
}

/** A document of the built blocks; one empty paragraph when nothing is built. */
export function aiNodesToDocument(records: unknown): Node {
  const blocks = aiNodesToBlocks(records)
  return nodes.doc.create(null, blocks.length > 0 ? blocks : [nodes.paragraph.create()])
}

/** Inline content for a text edit's `replace`: line breaks become hard breaks, so a paragraph is never split. */
export function aiRunsToInline(runs: unknown): Fragment {
  const inline: Node[] = []
  for (const piece of cleanRuns(runs)) {
    piece.text.split("\n").forEach((text, index) => {
      if (index > 0) inline.push(nodes.hard_break.create())
      if (text !== "") inline.push(documentSchema.text(text, schemaMarks(piece.marks, true)))
    })
  }
  return Fragment.fromArray(inline)
}

const carriedCellAttributes = ["backgroundColor", ...cellBorderAttributes.map(([, attribute]) => attribute)]

function sameShape(a: Node, b: Node): boolean {
  if (a.childCount !== b.childCount) return false
  for (let row = 0; row < a.childCount; row++) if (a.child(row).childCount !== b.child(row).childCount) return false
  return true
}

function carryLayout(built: Node, old: Node): Node {
  const shape = sameShape(built, old)
  const firstRows = built.firstChild && old.firstChild && built.firstChild.childCount === old.firstChild.childCount
  const rows: Node[] = []
  built.forEach((row, _offset, r) => {
    const cells: Node[] = []
    row.forEach((cell, _cellOffset, c) => {
      const source = shape ? old.child(r).child(c) : firstRows && c < old.firstChild!.childCount ? old.firstChild!.child(c) : null
      if (!source) return void cells.push(cell)
      const widths: unknown = source.attrs.colwidth
      // A source spanning columns has a width per column; the built cell spans one unless the shapes match.
      const colwidth = Array.isArray(widths) && !shape ? widths.slice(0, cell.attrs.colspan) : widths
      const attrs: Record<string, unknown> = { ...cell.attrs, colwidth }
      if (shape) {
        attrs.colspan = source.attrs.colspan
        attrs.rowspan = source.attrs.rowspan
        for (const name of carriedCellAttributes) if (attrs[name] === null || attrs[name] === undefined) attrs[name] = source.attrs[name]
      }
      cells.push(cell.type.create(attrs, cell.content, cell.marks))
    })
    rows.push(row.type.create(row.attrs, cells, row.marks))
  })
  return built.type.create({ ...built.attrs, width: old.attrs.width, widthAnchor: old.attrs.widthAnchor }, rows, built.marks)
}

/** The built nodes, each built table taking the layout of the replaced table it pairs with in order. */
export function keepTableLayout(replaced: readonly Node[], built: readonly Node[]): Node[] {
  const oldTables = replaced.filter((node) => node.type === nodes.table)
  let next = 0
  return built.map((node) => {
    if (node.type !== nodes.table) return node
    const old = oldTables[next++]
    return old ? carryLayout(node, old) : node
  })
}
