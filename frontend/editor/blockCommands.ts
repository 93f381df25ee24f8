/**
 * Commands on blocks: paragraph and heading types, lists and quotes, dividers and tables, alignment, and the
 * conversion between block kinds that the slash menu and the toolbar's block-type menu run.
 */
import { lift, wrapIn } from "prosemirror-commands"
import { type Attrs, type Node, type NodeType, type ResolvedPos } from "prosemirror-model"
import { liftListItem, wrapInList } from "prosemirror-schema-list"
import { EditorState, Selection, type Command, type Transaction } from "prosemirror-state"
import type { TextAlign } from "../document"
import { documentSchema } from "../document"

const { nodes, marks } = documentSchema

export interface TableSize {
  readonly rows: number
  readonly columns: number
}

export const defaultTableSize: TableSize = { rows: 3, columns: 3 }

// A typed size is bounded: a hundred thousand squared cells would hang the window while they are built.
export const maxTableRows = 1000
export const maxTableColumns = 100

/** A typed table dimension as a whole number of at least 1 and at most `max`; 1 when it is not a number. */
export function clampTableDimension(value: number, max: number): number {
  if (!Number.isFinite(value)) return Number.isNaN(value) ? 1 : max
  return Math.min(max, Math.max(1, Math.floor(value)))
}

function withAlignFrom(type: NodeType, attrs: Attrs, old: Node): Attrs {
  if ("align" in (type.spec.attrs ?? {}) && "align" in old.attrs) return { ...attrs, align: old.attrs.align }
  return attrs
}

/** Sets every textblock of the selection to `type`, carrying the alignment over; null when nothing changes. */
function setTextblockType(state: EditorState, type: NodeType, attrs: Attrs): Transaction | null {
  const tr = state.tr
  let applicable = false
  for (const { $from, $to } of state.selection.ranges) {
    state.doc.nodesBetween($from.pos, $to.pos, (node, pos) => {
      if (applicable) return false
      if (!node.isTextblock) return true
      if (node.hasMarkup(type, withAlignFrom(type, { ...node.attrs, ...attrs }, node))) return false
      const $pos = state.doc.resolve(pos)
      applicable = $pos.parent.canReplaceWith($pos.index(), $pos.index() + 1, type)
      return false
    })
    tr.setBlockType($from.pos, $to.pos, type, (old) => withAlignFrom(type, attrs, old))
  }
  return applicable ? tr.scrollIntoView() : null
}

export const setParagraph: Command = (state, dispatch) => {
  const tr = setTextblockType(state, nodes.paragraph, {})
  if (!tr) return false
  dispatch?.(tr)
  return true
}

export function setHeading(level: number): Command {
  return (state, dispatch) => {
    const tr = setTextblockType(state, nodes.heading, { level })
    if (!tr) return false
    const $start = tr.doc.resolve(tr.mapping.map(state.selection.from))
    if ($start.parent.type === nodes.heading) tr.removeMark($start.start(), $start.end(), marks.strong)
    dispatch?.(tr)
    return true
  }
}

export const wrapInBulletList: Command = wrapInList(nodes.bullet_list)
export const wrapInOrderedList: Command = wrapInList(nodes.ordered_list)
export const wrapInTaskList: Command = wrapInList(nodes.task_list)
export const wrapInBlockquote: Command = wrapIn(nodes.blockquote)

/**
 * Replaces the selection of `tr` with a block node and adds an empty paragraph right after it when no
 * textblock follows. Answers the node's position, or null when it was not found.
 */
export function insertBlockAtSelection(state: EditorState, node: Node, tr: Transaction = state.tr, inheritMarks = true): number | null {
  const start = tr.selection.from
  tr.replaceSelectionWith(node, inheritMarks)
  const near = tr.mapping.map(start, -1)
  let found: number | null = null
  tr.doc.nodesBetween(Math.max(0, near - 2), Math.min(tr.doc.content.size, near + node.nodeSize + 2), (child, pos) => {
    if (found !== null) return false
    if (child === node || (child.type === node.type && child.eq(node.mark(child.marks)))) {
      found = pos
      return false
    }
    return true
  })
  if (found === null) return null
  const after = found + tr.doc.nodeAt(found)!.nodeSize
  if (!tr.doc.resolve(after).nodeAfter?.isTextblock) tr.insert(after, nodes.paragraph.create())
  return found
}

/** A divider at the selection; the caret goes to the nearest place after it. */
export function insertDivider(state: EditorState, tr: Transaction = state.tr): Transaction {
  const at = insertBlockAtSelection(state, nodes.horizontal_rule.create(), tr, false)
  if (at !== null) tr.setSelection(Selection.near(tr.doc.resolve(at + 1)))
  return tr.scrollIntoView()
}

/** A typed table size within the bounds, so that a mistyped size cannot hang the window building cells. */
export function boundedTableSize({ rows, columns }: TableSize): TableSize {
  return { rows: clampTableDimension(rows, maxTableRows), columns: clampTableDimension(columns, maxTableColumns) }
}

/** The alignment of the innermost aligned textblock around the selection start. */
export function currentAlignment(state: EditorState): TextAlign {
  const { $from } = state.selection
  for (let depth = $from.depth; depth >= 0; depth -= 1) {
    const node = $from.node(depth)
    if (node.isTextblock && "align" in node.attrs) return (node.attrs.align ?? "left") as TextAlign
  }
  return "left"
}

export function setAlignment(align: TextAlign): Command {
  return (state, dispatch) => {
    const tr = state.tr
    let touched = false
    const { from, to } = state.selection
    state.doc.nodesBetween(from, to, (node, pos) => {
      if (!node.isTextblock) return true
      if (!("align" in node.attrs)) return false
      touched = true
      if (node.attrs.align !== align) tr.setNodeMarkup(pos, undefined, { ...node.attrs, align })
      return false
    })
    if (!touched) return false
    dispatch?.(tr)
    return true
  }
}

/** The slash item naming the block around the selection start. */
export function currentBlockItemId(state: EditorState): string {
  const { $from } = state.selection
  for (let depth = $from.depth; depth > 0; depth -= 1) {
    const node = $from.node(depth)
    switch (node.type) {
      case nodes.heading:
        return `heading-${node.attrs.level}`
      case nodes.bullet_list:
        return "bulleted-list"
      case nodes.ordered_list:
        return "numbered-list"
      case nodes.task_list:
        return "task-list"
      case nodes.blockquote:
        return "blockquote"
    }
  }
  return "text"
}

/** What a block is converted into: a paragraph, a heading, or the current block inside a list or a quote. */
export type ConversionTarget =
  | { readonly kind: "paragraph" }
  | { readonly kind: "heading"; readonly level: number }
  | { readonly kind: "wrap"; readonly type: "bullet_list" | "ordered_list" | "task_list" | "blockquote" }

const listTypes = new Set(["bullet_list", "ordered_list", "task_list"])
const maxLifts = 32

function innermost($pos: ResolvedPos, accept: (node: Node) => boolean): { node: Node; depth: number } | null {
  for (let depth = $pos.depth; depth > 0; depth -= 1) if (accept($pos.node(depth))) return { node: $pos.node(depth), depth }
  return null
}

function sharedAttrs(from: Node, type: NodeType): Attrs {
  const own = type.spec.attrs ?? {}
  return Object.fromEntries(Object.entries(from.attrs).filter(([name]) => name in own))
}

function relist(state: EditorState, list: { node: Node; depth: number }, target: NodeType): Transaction {
  const itemType = target === nodes.task_list ? nodes.task_item : nodes.list_item
  const items: Node[] = []
  list.node.forEach((item) => items.push(itemType.create(sharedAttrs(item, itemType), item.content, item.marks)))
  const rebuilt = target.create(sharedAttrs(list.node, target), items, list.node.marks)
  const start = state.selection.$from.before(list.depth)
  const tr = state.tr.replaceWith(start, start + list.node.nodeSize, rebuilt)
  return tr.setSelection(Selection.fromJSON(tr.doc, state.selection.toJSON())).scrollIntoView()
}

function liftOnce(state: EditorState): Transaction | null {
  const container = innermost(state.selection.$from, (node) => node.type === nodes.list_item || node.type === nodes.task_item || node.type === nodes.blockquote)
  if (!container) return null
  const command = container.node.type === nodes.blockquote ? lift : liftListItem(container.node.type)
  let lifted: Transaction | null = null
  command(state, (tr) => (lifted = tr))
  return lifted
}

export function convertBlock(target: ConversionTarget): Command {
  return (state, dispatch) => {
    const { $from } = state.selection
    if (target.kind === "wrap" && listTypes.has(target.type)) {
      const list = innermost($from, (node) => listTypes.has(node.type.name))
      if (list) {
        if (list.node.type.name === target.type) return false
        dispatch?.(relist(state, list, nodes[target.type]))
        return true
      }
    }
    if (target.kind === "wrap" && target.type === "blockquote" && innermost($from, (node) => node.type === nodes.blockquote)) return false

    // Each change is made on a scratch state; their steps are then applied to the real one as one transaction.
    const result = state.tr
    let scratch = state
    const take = (tr: Transaction) => {
      for (const step of tr.steps) result.step(step)
      scratch = scratch.apply(tr)
    }
    for (let lifts = 0; lifts < maxLifts; lifts += 1) {
      const lifted = liftOnce(scratch)
      if (!lifted) break
      take(lifted)
    }
    ;(target.kind === "heading" ? setHeading(target.level) : setParagraph)(scratch, take)
    if (target.kind === "wrap") (target.type === "blockquote" ? wrapInBlockquote : wrapInList(nodes[target.type]))(scratch, take)
    if (!result.docChanged) return false
    dispatch?.(result.setSelection(Selection.fromJSON(result.doc, scratch.selection.toJSON())).scrollIntoView())
    return true
  }
}
