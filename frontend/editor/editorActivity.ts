/**
 * Whether an editor may change its document. Every open tab keeps its editor mounted, hidden while the tab
 * is not active, and a hidden editor that still holds the focus is dangerous: WebKit carries out a
 * Backspace in a `display: none` editor by removing its whole content, which ProseMirror then reads back
 * as the writer's edit. So an editor gives up the focus and stops being editable before its tab hides it,
 * and a view that is inactive or not rendered drops every change of its document that reaches it, from
 * the DOM observer or elsewhere, except the program's own deliberate edits (the assistant drawing its
 * edits into a document the writer has left).
 */
import type { Transaction } from "prosemirror-state"
import type { EditorView } from "prosemirror-view"

/** The activity of one view, read by its `editable` prop and its dispatch. */
export interface EditorActivity {
  active: boolean
}

const programEditMeta = "vellor:program-edit"

/** Marks a change the program makes on purpose: it reaches the document even while the tab is hidden. */
export function markProgramEdit(tr: Transaction): Transaction {
  return tr.setMeta(programEditMeta, true)
}

/** Whether the element takes part in layout: connected, with no `display: none` on it or above it. */
export function isRendered(element: HTMLElement): boolean {
  if (!element.isConnected) return false
  // Engines without the check (the test DOM) are told by the `hidden` attribute the tabs use.
  if (typeof element.checkVisibility === "function") return element.checkVisibility()
  return element.closest("[hidden]") === null
}

/**
 * Whether a transaction that changes the document may be applied to the view: a program edit always; any
 * other only while the view is active and its element rendered. A refused one is logged; when it came
 * from the DOM, ProseMirror then redraws what the browser changed from the unchanged state.
 */
export function takesDocumentChange(view: EditorView, activity: EditorActivity, tr: Transaction): boolean {
  if (tr.getMeta(programEditMeta) === true) return true
  if (activity.active && isRendered(view.dom)) return true
  console.warn(activity.active ? "An editor that is not shown refused a change of its document." : "The editor of a hidden tab refused a change of its document.")
  return false
}

// The page's selection, when it lies inside the view while the view does not hold the focus, is let go:
// WebKit types into the editable region that holds the selection even when nothing has the focus, so a
// caret left behind in a tab's editor would take the keys pressed after that tab is shown again.
function releaseSelection(view: EditorView): void {
  if (view.hasFocus()) return
  const selection = (view.root as Document).getSelection?.()
  const anchor = selection?.anchorNode
  if (selection && anchor && view.dom.contains(anchor)) selection.removeAllRanges()
}

/**
 * Makes the view active or inactive. Going inactive, the focus leaves it (and anything inside it) first,
 * then it stops being editable, so that no key pressed from then on reaches it as an edit. Either way a
 * selection the view holds without the focus is let go.
 */
export function setEditorActivity(view: EditorView, activity: EditorActivity, active: boolean): void {
  if (activity.active === active) return
  if (!active) {
    const focused = view.root.activeElement
    if (focused instanceof HTMLElement && view.dom.contains(focused)) focused.blur()
  }
  releaseSelection(view)
  activity.active = active
  view.setProps({ editable: () => activity.active })
}
