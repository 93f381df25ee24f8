/**
 * Operations on suggestions: proposed edits that live in the document as the inline `suggestion` mark and the
 * block `suggestion` attribute until the user accepts or rejects them.
 */
import { Fragment, Mark, type Attrs, type Node } from "prosemirror-model"
import type { EditorState } from "prosemirror-state"
import { Transform } from "prosemirror-transform"
import { blockSuggestionOf, readBlockSuggestion, type Suggestion, type SuggestionKind } from "./schema"

/** One contiguous piece of a suggestion on a block: the range covers the whole block. */
export interface BlockSuggestionPart {
  readonly kind: SuggestionKind
  readonly from: number
  readonly to: number
  readonly node: Node
}

/** One contiguous piece of a suggestion on an inline node, with the mark's `original` text or null. */
export interface InlineSuggestionPart {
  readonly kind: SuggestionKind
  readonly from: number
  readonly to: number
  readonly original: string | null
}

export type SuggestionPart = BlockSuggestionPart | InlineSuggestionPart

/** Every part of one suggestion, from the smallest start to the largest end of its parts. */
export interface SuggestionGroup {
  readonly id: string
  readonly from: number
  readonly to: number
  readonly parts: readonly SuggestionPart[]
}

export type SuggestionResolution = "accept" | "reject"

let suggestionCounter = 0

/** A new suggestion identifier: the time in milliseconds in base 36, then this page's counter in base 36. */
export function newSuggestionId(): string {
  suggestionCounter += 1
  return Date.now().toString(36) + suggestionCounter.toString(36)
}

/** The `suggestion` mark of an inline node, or null. */
export function suggestionMarkOf(node: Node): Mark | null {
  return node.marks.find((mark) => mark.type.name === "suggestion") ?? null
}

/** The id and kind of an inline node's `suggestion` mark, or null when it has none or its attributes are invalid. */
export function inlineSuggestionOf(node: Node): Suggestion | null {
  const mark = suggestionMarkOf(node)
  return mark ? readBlockSuggestion({ id: mark.attrs.id, kind: mark.attrs.kind }) : null
}

/** Whether the node carries a valid block suggestion of kind "insert". */
export function isInsertedBlock(node: Node): boolean {
  return blockSuggestionOf(node)?.kind === "insert"
}

/** Whether the node carries a valid block suggestion of kind "delete". */
export function isDeletedBlock(node: Node): boolean {
  return blockSuggestionOf(node)?.kind === "delete"
}

/** A suggestion part with the identifier of its group. */
export interface IdentifiedSuggestionPart {
  readonly id: string
  readonly part: SuggestionPart
}

/**
 * The suggestion parts of the nodes between `from` and `to`, in document order: a suggested block is one
 * part and its content is searched further; an inline node is one part and never searched into.
 */
export function suggestionPartsBetween(doc: Node, from: number, to: number): IdentifiedSuggestionPart[] {
  const parts: IdentifiedSuggestionPart[] = []
  doc.nodesBetween(from, to, (node, pos) => {
    const end = pos + node.nodeSize
    if (node.isInline) {
      const suggestion = inlineSuggestionOf(node)
      if (suggestion) {
        const original = suggestionMarkOf(node)?.attrs.original
        parts.push({ id: suggestion.id, part: { kind: suggestion.kind, from: pos, to: end, original: typeof original === "string" ? original : null } })
      }
      return false
    }
    const suggestion = blockSuggestionOf(node)
    if (suggestion) parts.push({ id: suggestion.id, part: { kind: suggestion.kind, from: pos, to: end, node } })
    return true
  })
  return parts
}

/** Parts in document order gathered into one group per identifier, sorted by `from` and then `to`. */
export function groupSuggestionParts(parts: readonly IdentifiedSuggestionPart[]): SuggestionGroup[] {
  const partsById = new Map<string, SuggestionPart[]>()
  for (const { id, part } of parts) {
    const group = partsById.get(id)
    if (group) group.push(part)
    else partsById.set(id, [part])
  }
  const groups = [...partsById].map(([id, parts]) => {
    let from = parts[0].from
    let to = parts[0].to
    for (const part of parts) {
      from = Math.min(from, part.from)
      to = Math.max(to, part.to)
    }
    return { id, from, to, parts }
  })
  return groups.sort((a, b) => a.from - b.from || a.to - b.to)
}

/**
 * The document's suggestions, one group per identifier, sorted by `from` and then `to`. A suggested block is
 * one part and its content is searched further; an inline node is one part and never searched into.
 */
export function collectSuggestionGroups(doc: Node): SuggestionGroup[] {
  return groupSuggestionParts(suggestionPartsBetween(doc, 0, doc.content.size))
}

function isBlockPart(part: SuggestionPart): part is BlockSuggestionPart {
  return "node" in part
}

/**
 * Accepts or rejects the given groups inside the transaction and returns it. Accepting keeps insertions and
 * removes deletions; rejecting does the opposite and gives formatted text back the marks it had before.
 */
export function resolveSuggestions<T extends Transform>(
  tr: T,
  groups: readonly SuggestionGroup[],
  mode: SuggestionResolution,
): T {
  // From the end backwards, so that handling one part never moves a part still to be handled; the mapping
  // covers what earlier parts changed inside later ones (a block's own content is handled before the block).
  const parts = groups.flatMap((group) => group.parts).sort((a, b) => b.from - a.from || b.to - a.to)
  const start = tr.steps.length
  const suggestionMark = tr.doc.type.schema.marks.suggestion
  for (const part of parts) {
    const mapping = tr.mapping.slice(start)
    const from = mapping.map(part.from, -1)
    const to = mapping.map(part.to, 1)
    const removed = (part.kind === "delete" && mode === "accept") || (part.kind === "insert" && mode === "reject")
    if (isBlockPart(part)) {
      if (removed) tr.delete(from, to)
      else clearBlockSuggestion(tr, from)
    } else if (part.kind === "format") {
      if (mode === "accept") {
        tr.removeMark(from, to, suggestionMark)
      } else {
        tr.removeMark(from, to, null)
        for (const mark of originalMarksOf(part, tr.doc)) tr.addMark(from, to, mark)
      }
    } else if (removed) {
      tr.delete(from, to)
    } else {
      tr.removeMark(from, to, suggestionMark)
    }
  }
  return tr
}

function clearBlockSuggestion(tr: Transform, pos: number): void {
  const node = tr.doc.nodeAt(pos)
  if (node && node.type.spec.attrs && "suggestion" in node.type.spec.attrs) {
    tr.setNodeMarkup(pos, undefined, { ...node.attrs, suggestion: null })
  }
}

/** The document as it reads with every suggestion rejected; the document itself when it has none. */
export function rejectAllSuggestions(doc: Node): Node {
  const groups = collectSuggestionGroups(doc)
  if (groups.length === 0) return doc
  return resolveSuggestions(new Transform(doc), groups, "reject").doc
}

/** The state with every suggestion accepted in one transaction, its selection mapped along; itself when there are none. */
export function acceptAllSuggestions(state: EditorState): EditorState {
  const groups = collectSuggestionGroups(state.doc)
  if (groups.length === 0) return state
  return state.apply(resolveSuggestions(state.tr, groups, "accept"))
}

/** The indexes of the node's children that are not deleted blocks. */
export function keptChildIndexes(node: Node): number[] {
  const indexes: number[] = []
  node.forEach((child, _offset, index) => {
    if (!isDeletedBlock(child)) indexes.push(index)
  })
  return indexes
}

/** The node's text as it reads with deletions taken out: every text node's text except deleted text. */
export function visibleText(node: Node): string {
  let text = ""
  node.descendants((child) => {
    if (child.isText && inlineSuggestionOf(child)?.kind !== "delete") text += child.text
    return true
  })
  return text
}

/** A copy of the node with its block suggestion set to `suggestion`; the node itself when its type has none. */
export function withBlockSuggestion(node: Node, suggestion: Suggestion | null): Node {
  const attrs = node.type.spec.attrs
  if (!attrs || !("suggestion" in attrs)) return node
  return node.type.create({ ...node.attrs, suggestion }, node.content, node.marks)
}

/** The fragment with a `suggestion` mark of these attributes added to each of its inline children. */
export function markSuggested(fragment: Fragment, attrs: Attrs): Fragment {
  const children: Node[] = []
  fragment.forEach((child) => {
    const mark = child.type.schema.marks.suggestion.create(attrs)
    children.push(child.mark(mark.addToSet(child.marks)))
  })
  return Fragment.fromArray(children)
}

/** The JSON text of the node's marks without its `suggestion` mark: the `original` of a "format" suggestion. */
export function formatOriginalMarks(node: Node): string {
  return JSON.stringify(node.marks.filter((mark) => mark.type.name !== "suggestion").map((mark) => mark.toJSON()))
}

/** The marks recorded in a part's `original`, rebuilt with the document's schema; none when it does not read. */
export function originalMarksOf(part: Pick<InlineSuggestionPart, "original">, doc: Node): Mark[] {
  if (typeof part.original !== "string") return []
  try {
    const records: unknown = JSON.parse(part.original)
    if (!Array.isArray(records)) return []
    return records.map((record) => Mark.fromJSON(doc.type.schema, record))
  } catch {
    return []
  }
}
