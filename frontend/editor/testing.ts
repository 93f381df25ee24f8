/** Helpers for the editor's tests: a mounted view, typing through the text-input handlers, the document as text. */
import type { Node } from "prosemirror-model"
import { EditorState, Selection, TextSelection, type Plugin } from "prosemirror-state"
import { EditorView } from "prosemirror-view"

const mounted: EditorView[] = []

// jsdom lays nothing out: ranges get the empty rectangles elements have, so scrolling into view is a no-op.
if (typeof Range !== "undefined" && !Range.prototype.getClientRects) {
  Range.prototype.getClientRects = () => ({ length: 0, item: () => null, [Symbol.iterator]: [][Symbol.iterator] }) as unknown as DOMRectList
  Range.prototype.getBoundingClientRect = () => new DOMRect()
}

/** A view over `doc` in the page's body, with a text selection from `from` to `to` (the end when omitted). */
export function mountEditor(doc: Node, plugins: Plugin[] = [], from?: number, to = from): EditorView {
  const selection = from === undefined ? Selection.atEnd(doc) : TextSelection.create(doc, from, to)
  const state = EditorState.create({ doc, selection, plugins })
  const view = new EditorView(document.body.appendChild(document.createElement("div")), { state })
  mounted.push(view)
  return view
}

/** Destroys the views `mountEditor` made; for `afterEach`. */
export function destroyEditors(): void {
  for (const view of mounted.splice(0)) view.destroy()
  document.body.innerHTML = ""
}

/** Types text the way the view receives it: each character offered to the text-input handlers first. */
export function typeText(view: EditorView, text: string): void {
  for (const character of text) {
    const { from, to } = view.state.selection
    const deflt = () => view.state.tr.insertText(character, from, to)
    if (!view.someProp("handleTextInput", (handle) => handle(view, from, to, character, deflt))) view.dispatch(deflt())
  }
}
