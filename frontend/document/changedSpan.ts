/** Where a change to a document lies, in whole top-level nodes, for work that follows only what changed. */
import type { Node } from "prosemirror-model"

/** The span of top-level nodes that differ: before `from` and after the two ends stand the same node objects. */
export interface ChangedSpan {
  readonly from: number
  /** The span's end in the document before. */
  readonly beforeTo: number
  /** The span's end in the document after. */
  readonly afterTo: number
}

/** Where two documents differ, compared node object by node object at the top level; null when nowhere. */
export function changedSpan(before: Node, after: Node): ChangedSpan | null {
  const a = before.content
  const b = after.content
  const shorter = Math.min(a.childCount, b.childCount)
  let start = 0
  let from = 0
  while (start < shorter && a.child(start) === b.child(start)) from += a.child(start++).nodeSize
  if (start === a.childCount && start === b.childCount) return null
  let endA = a.childCount
  let endB = b.childCount
  let beforeTo = a.size
  let afterTo = b.size
  while (endA > start && endB > start && a.child(endA - 1) === b.child(endB - 1)) {
    beforeTo -= a.child(--endA).nodeSize
    afterTo -= b.child(--endB).nodeSize
  }
  return { from, beforeTo, afterTo }
}
