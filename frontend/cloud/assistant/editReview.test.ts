import { afterEach, describe, expect, it, vi } from "vitest"
import { undo } from "prosemirror-history"
import { history } from "prosemirror-history"
import { EditorState } from "prosemirror-state"
import { EditorView } from "prosemirror-view"
import { b } from "../../document/testing"
import {
  acceptActiveReview,
  activateReview,
  editReviewPlugin,
  editReviewUpdateEvent,
  goToReview,
  rejectActiveReview,
  reviewState,
  type EditReviewUpdateDetail,
} from "./editReview"

const { doc, p, suggested } = b
const insert = (id: string) => ({ suggestion: { id, kind: "insert" } })
const remove = (id: string) => ({ suggestion: { id, kind: "delete" } })

// Three groups in document order: "a" (a struck and an inserted paragraph), "b" (inline), "c" (inserted).
const threeGroups = () => doc(p(remove("a"), "old"), p(insert("a"), "new"), p("keep ", suggested({ id: "b", kind: "insert" }, "more")), p(insert("c"), "last"))

let views: EditorView[] = []
function viewOf(start = threeGroups()) {
  const view = new EditorView(document.body.appendChild(document.createElement("div")), {
    state: EditorState.create({ doc: start, plugins: [history(), editReviewPlugin()] }),
  })
  views.push(view)
  return view
}

afterEach(() => {
  for (const view of views) view.destroy()
  views = []
  vi.restoreAllMocks()
})

const activeOf = (view: EditorView) => reviewState(view.state).activeId

describe("editReview", () => {
  it("lists the groups in document order with the first active, and decorates them", () => {
    const view = viewOf()
    expect(reviewState(view.state).reviews.map((review) => review.id)).toEqual(["a", "b", "c"])
    expect(activeOf(view)).toBe("a")
    expect([...view.dom.querySelectorAll(".pm-suggestion-block")].map((node) => node.className)).toEqual([
      "pm-suggestion-block pm-suggestion-block-delete pm-suggestion-active",
      "pm-suggestion-block pm-suggestion-block-insert pm-suggestion-active",
      "pm-suggestion-block pm-suggestion-block-insert",
    ])
  })

  it("reads as empty without the plugin", () => {
    expect(reviewState(EditorState.create({ doc: threeGroups() }))).toEqual({ reviews: [], activeId: null, suggestions: [] })
  })

  it("accepting the active group activates the next one at or after it", () => {
    const view = viewOf()
    expect(acceptActiveReview(view)).toBe(true)
    expect(view.state.doc.eq(doc(p("new"), p("keep ", suggested({ id: "b", kind: "insert" }, "more")), p(insert("c"), "last")))).toBe(true)
    expect(activeOf(view)).toBe("b")
  })

  it("rejecting the last group activates the group before it", () => {
    const view = viewOf()
    activateReview(view, "c")
    rejectActiveReview(view)
    expect(reviewState(view.state).reviews.map((review) => review.id)).toEqual(["a", "b"])
    expect(activeOf(view)).toBe("b")
  })

  it("walks the groups, wrapping at both ends", () => {
    const view = viewOf()
    expect([1, 1, 1, -1, -1].map((step) => (goToReview(view, step as 1 | -1), activeOf(view)))).toEqual(["b", "c", "a", "c", "b"])
  })

  it("keeps the active group through other changes and activation out of the history", () => {
    const view = viewOf()
    activateReview(view, "c")
    view.dispatch(view.state.tr.insertText("x", 1))
    expect(activeOf(view)).toBe("c")
    undo(view.state, view.dispatch)
    expect(view.state.doc.eq(threeGroups())).toBe(true)
    expect(activeOf(view)).toBe("c")
    expect(activateReview(view, "nope")).toBe(false)
  })

  it("tells the window when the view starts and whenever its state changes", () => {
    const details: EditReviewUpdateDetail[] = []
    const listener = (event: Event) => details.push((event as CustomEvent<EditReviewUpdateDetail>).detail)
    window.addEventListener(editReviewUpdateEvent, listener)
    try {
      const view = viewOf()
      view.dispatch(view.state.tr.setSelection(view.state.selection))
      acceptActiveReview(view)
      expect(details.map((detail) => detail.state.activeId)).toEqual(["a", "b"])
      expect(details[1].view).toBe(view)
    } finally {
      window.removeEventListener(editReviewUpdateEvent, listener)
    }
  })

  it("answers false with nothing to resolve", () => {
    expect(acceptActiveReview(viewOf(doc(p("plain"))))).toBe(false)
    expect(goToReview(viewOf(doc(p("plain"))), 1)).toBe(false)
  })
})
