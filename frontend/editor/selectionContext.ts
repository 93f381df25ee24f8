/** What the assistant is told of the editor's selection, and how it finds nodes again by their text. */
import type { Node } from "prosemirror-model"
import type { EditorState } from "prosemirror-state"

/** The selection as the assistant sees it; the editor tab adds the file's path and title. */
export interface SelectionContext {
  readonly text: string
  readonly startLine: number
  readonly endLine: number
  readonly nodeFrom: number
  readonly nodeTo: number
}

function lineFeeds(text: string): number {
  let count = 0
  for (let i = text.indexOf("\n"); i !== -1; i = text.indexOf("\n", i + 1)) count++
  return count
}

/** The index of the top-level node that holds `pos`. */
function topLevelIndex(doc: Node, pos: number): number {
  return doc.resolve(Math.min(Math.max(pos, 0), doc.content.size)).index(0)
}

/**
 * The top-level node range of the selection: the node holding its start, and the node holding its end
 * (one less when the selection ends at the document level after a node), never before the first; null
 * for a document without nodes.
 */
export function getSelectedNodeRange(state: EditorState): { nodeFrom: number; nodeTo: number } | null {
  const { doc, selection } = state
  if (doc.childCount === 0) return null
  const nodeFrom = Math.min(topLevelIndex(doc, selection.from), doc.childCount - 1)
  const end = doc.resolve(selection.to)
  let nodeTo = end.depth === 0 ? end.index(0) - 1 : end.index(0)
  nodeTo = Math.min(Math.max(nodeTo, nodeFrom), doc.childCount - 1)
  return { nodeFrom, nodeTo }
}

/** The selection context of `state`, or null for an empty or blank selection. */
export function getSelectionContext(state: EditorState): SelectionContext | null {
  const { doc, selection } = state
  if (selection.empty) return null
  const text = doc.textBetween(selection.from, selection.to, "\n", "\n")
  if (text.trim() === "") return null
  const range = getSelectedNodeRange(state)
  if (!range) return null
  const startLine = 1 + lineFeeds(doc.textBetween(0, selection.from, "\n", "\n"))
  return { text, startLine, endLine: startLine + lineFeeds(text), ...range }
}

/** The index of the top-level node holding the selection's start. */
export function getCaretNodeIndex(state: EditorState): number {
  return topLevelIndex(state.doc, state.selection.from)
}

/**
 * The top-level node range whose texts, joined by line feeds, contain `snippet` (trimmed): the hint range
 * when it lies in the document and matches, else the first window of as many nodes from the top, else null.
 */
export function findNodesWithText(
  doc: Node,
  snippet: string,
  hint?: { readonly nodeFrom: number; readonly nodeTo: number } | null,
): { nodeFrom: number; nodeTo: number } | null {
  const wanted = snippet.trim()
  if (wanted === "") return null
  const texts: string[] = []
  doc.forEach((node) => texts.push(node.textBetween(0, node.content.size, "\n", "\n")))
  const span = hint ? Math.max(1, hint.nodeTo - hint.nodeFrom + 1) : 1
  const matches = (from: number) => texts.slice(from, from + span).join("\n").includes(wanted)
  if (hint && hint.nodeFrom >= 0 && hint.nodeTo < texts.length && hint.nodeFrom <= hint.nodeTo && matches(hint.nodeFrom))
    return { nodeFrom: hint.nodeFrom, nodeTo: hint.nodeTo }
  for (let from = 0; from + span <= texts.length; from++) if (matches(from)) return { nodeFrom: from, nodeTo: from + span - 1 }
  return null
}
