import { afterEach, describe, expect, it, vi } from "vitest"
import { undo } from "prosemirror-history"
import { history } from "prosemirror-history"
import type { Node } from "prosemirror-model"
import { EditorState, type Transaction } from "prosemirror-state"
import { EditorView, type DecorationSet } from "prosemirror-view"
import { documentSchema } from "../document"
import { b } from "../document/testing"
import {
  acceptActiveReview,
  activateReview,
  editReviewKey,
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

describe("editReview after changes", () => {
  // The state after each change is built from the span the change made; it must be what a state built
  // from the whole document gives: the same groups, active group and decorations.
  const blocks = () =>
    doc(
      p("intro"),
      p(remove("a"), "old"),
      p(insert("a"), "new"),
      p("keep ", suggested({ id: "b", kind: "insert" }, "more"), " and ", suggested({ id: "c", kind: "delete" }, "less")),
      p("plain"),
      p(insert("d"), "tail"),
      p("end ", suggested({ id: "b", kind: "insert" }, "again")),
    )
  const { paragraph } = documentSchema.nodes
  const nthStart = (node: Node, n: number) => {
    let pos = 0
    for (let i = 0; i < n; i++) pos += node.child(i).nodeSize
    return pos
  }
  type Change = (state: EditorState) => Transaction
  const changes: [string, Change][] = [
    ["typing into plain text", (state) => state.tr.insertText("x", 2)],
    ["typing into an inserted block", (state) => state.tr.insertText("x", nthStart(state.doc, 2) + 2)],
    ["a suggested block inserted", (state) => state.tr.insert(nthStart(state.doc, 4), paragraph.create({ suggestion: { id: "e", kind: "insert" } }, documentSchema.text("fresh")))],
    ["a group's block deleted", (state) => state.tr.delete(nthStart(state.doc, 5), nthStart(state.doc, 6))],
    ["a block moved before another", (state) => {
      const moved = state.doc.child(5)
      const tr = state.tr.delete(nthStart(state.doc, 5), nthStart(state.doc, 6))
      return tr.insert(nthStart(tr.doc, 1), moved)
    }],
    ["an inline suggestion's text replaced", (state) => state.tr.insertText("MORE", nthStart(state.doc, 3) + 6, nthStart(state.doc, 3) + 10)],
    ["the whole document replaced by itself", (state) => state.tr.replaceWith(0, state.doc.content.size, state.doc.content)],
    ["blocks joined across a suggestion", (state) => state.tr.delete(nthStart(state.doc, 1) - 2, nthStart(state.doc, 1) + 2)],
  ]
  const decorationsOf = (state: EditorState) =>
    (editReviewPlugin().props.decorations!.call(editReviewPlugin(), state) as DecorationSet)
      .find()
      .map((decoration) => [decoration.from, decoration.to, (decoration as unknown as { type: { attrs: { class: string } } }).type.attrs.class])
      .sort((x, y) => Number(x[0]) - Number(y[0]) || String(x[2]).localeCompare(String(y[2])))
  const rebuilt = (state: EditorState) => {
    let fresh = EditorState.create({ doc: state.doc, plugins: [editReviewPlugin()] })
    const { activeId } = reviewState(state)
    if (activeId !== null) fresh = fresh.apply(fresh.tr.setMeta(editReviewKey, { type: "activate", id: activeId }))
    return fresh
  }

  it.each(changes)("after %s, and after activating each group in turn, the state is as if built afresh", (_, change) => {
    for (const active of ["a", "b", "c", "d"]) {
      let state = EditorState.create({ doc: blocks(), plugins: [editReviewPlugin()] })
      state = state.apply(state.tr.setMeta(editReviewKey, { type: "activate", id: active }))
      decorationsOf(state)
      state = state.apply(change(state))
      const fresh = rebuilt(state)
      expect(reviewState(state)).toEqual(reviewState(fresh))
      expect(decorationsOf(state)).toEqual(decorationsOf(fresh))
      for (const { id } of reviewState(state).reviews) {
        state = state.apply(state.tr.setMeta(editReviewKey, { type: "activate", id }))
        expect(decorationsOf(state)).toEqual(decorationsOf(rebuilt(state)))
      }
    }
  })
})
