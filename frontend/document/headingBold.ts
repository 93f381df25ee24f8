/** Headings carry their own weight: bold text inside them is removed, whatever brought it in. */
import type { Node } from "prosemirror-model"
import { Plugin, type EditorState } from "prosemirror-state"
import type { Transform } from "prosemirror-transform"

/**
 * Adds to `transaction` the removal of `strong` from every heading of `doc` (the transaction's document
 * before the removal) and returns the transaction.
 */
export function stripHeadingBold<T extends Transform>(doc: Node, transaction: T): T {
  const { heading } = doc.type.schema.nodes
  const strong = doc.type.schema.marks.strong
  doc.descendants((node, pos) => {
    if (node.type === heading) {
      if (doc.rangeHasMark(pos + 1, pos + node.nodeSize - 1, strong)) {
        transaction.removeMark(pos + 1, pos + node.nodeSize - 1, strong)
      }
      return false
    }
    // Other textblocks hold no headings.
    return !node.isTextblock
  })
  return transaction
}

// The caret's place for typing: the selection's start, or the position just before a range's end.
function typingPosition(state: EditorState) {
  const { selection } = state
  return selection.empty ? selection.$from : state.doc.resolve(Math.max(selection.from, selection.to - 1))
}

/**
 * After every transaction, removes `strong` from all text inside headings, and a stored `strong` mark when
 * the caret is in a heading, so that neither pasting nor typing makes bold heading text.
 */
export const headingBoldPlugin = new Plugin({
  appendTransaction(transactions, _oldState, state) {
    const strong = state.schema.marks.strong
    const transaction = state.tr
    if (transactions.some((tr) => tr.docChanged)) stripHeadingBold(state.doc, transaction)
    if (strong.isInSet(state.storedMarks ?? []) && typingPosition(state).parent.type === state.schema.nodes.heading) {
      transaction.removeStoredMark(strong)
    }
    return transaction.docChanged || transaction.storedMarksSet ? transaction : null
  },
})
