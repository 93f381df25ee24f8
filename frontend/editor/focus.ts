/** Which editor views ever held the focus; the assistant asks before it moves the caret of one. */
import type { EditorView } from "prosemirror-view"

const focused = new WeakSet<EditorView>()

/** Records the view once its element receives the focus; returns the detach function. */
export function trackEditorFocus(view: EditorView): () => void {
  const record = () => void focused.add(view)
  if (view.hasFocus()) record()
  view.dom.addEventListener("focus", record)
  return () => view.dom.removeEventListener("focus", record)
}

export function wasEditorFocused(view: EditorView): boolean {
  return focused.has(view)
}
