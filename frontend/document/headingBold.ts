/** Headings carry their own weight: bold text inside them is removed, whatever brought it in. */
import type { Node } from "prosemirror-model"
import { Plugin, type EditorState } from "prosemirror-state"
import type { Transform } from "prosemirror-transform"

/**
 * Adds to `transaction` the removal of `strong` from every heading of `doc` (the transaction's document
 * before the removal) between `from` and `to`, by default the whole document, and returns the transaction.
 */
export function stripHeadingBold<T extends Transform>(doc: Node, transaction: T, from = 0, to = doc.content.size): T {
  const { heading } = doc.type.schema.nodes
  const strong = doc.type.schema.marks.strong
  doc.nodesBetween(from, to, (node, pos) => {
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

// Documents this plugin has left without bold in headings. Once a document is known to be clean, only the
// span where the next one differs from it needs looking at, so that a change to a long document does not
// walk all of it; a document it has not seen (a state made afresh) is walked whole.
const cleanDocuments = new WeakSet<Node>()

function stripChanged<T extends Transform>(before: Node, doc: Node, transaction: T): T {
  if (!cleanDocuments.has(before)) return stripHeadingBold(doc, transaction)
  const start = before.content.findDiffStart(doc.content)
  if (start === null) return transaction
  const { b: end } = before.content.findDiffEnd(doc.content)!
  return stripHeadingBold(doc, transaction, Math.min(start, end), Math.max(start, end))
}

/**
 * After every transaction, removes `strong` from all text inside headings, and a stored `strong` mark when
 * the caret is in a heading, so that neither pasting nor typing makes bold heading text.
 */
export const headingBoldPlugin = new Plugin({
  appendTransaction(transactions, oldState, state) {
    const strong = state.schema.marks.strong
    const transaction = state.tr
    if (transactions.some((tr) => tr.docChanged)) {
      stripChanged(oldState.doc, state.doc, transaction)
      cleanDocuments.add(transaction.doc)
    }
    if (strong.isInSet(state.storedMarks ?? []) && typingPosition(state).parent.type === state.schema.nodes.heading) {
      transaction.removeStoredMark(strong)
    }
    return transaction.docChanged || transaction.storedMarksSet ? transaction : null
  },
})
