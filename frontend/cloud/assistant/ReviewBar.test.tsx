import { act, cleanup, fireEvent, render, screen } from "@testing-library/react"
import type { Node } from "prosemirror-model"
import { history } from "prosemirror-history"
import { afterEach, describe, expect, it } from "vitest"
import { editReviewPlugin } from "../../editor/editReview"
import { removeInlineRun, setInlineRun } from "./runs"
import { setEditorView } from "../../document"
import { b } from "../../document/testing"
import { ReviewBar } from "./ReviewBar"
import { destroyEditors, mountEditor } from "../../editor/testing"

const { doc, p, suggested } = b
const insert = (id: string) => ({ suggestion: { id, kind: "insert" } })

afterEach(() => {
  cleanup()
  destroyEditors()
})

function bar(start: Node, busy = false) {
  const view = mountEditor(start, [history(), editReviewPlugin()])
  render(<ReviewBar viewRef={{ current: view }} busy={busy} />)
  return view
}

const twoGroups = () => doc(p(insert("a"), "first"), p("keep ", suggested({ id: "b", kind: "insert" }, "more")))
const ctrl = (key: string, target: Element = document.body) => fireEvent.keyDown(target, { key, ctrlKey: true })

describe("review bar", () => {
  it("shows only Reject and Accept for one review", () => {
    bar(doc(p(insert("a"), "only")))
    expect(screen.getAllByRole("button").map((button) => button.textContent)).toEqual(["Reject", "Accept"])
  })

  it("walks the groups one by one and accepts the active one", () => {
    const view = bar(twoGroups())
    expect(screen.getByText("1 of 2")).toBeTruthy()
    fireEvent.click(screen.getByLabelText("Next change"))
    expect(screen.getByText("2 of 2")).toBeTruthy()
    act(() => void fireEvent.click(screen.getByText("Accept")))
    expect(view.state.doc.textContent).toBe("firstkeep more")
    expect(screen.getAllByRole("button").map((button) => button.textContent)).toEqual(["Reject", "Accept"])
    act(() => void fireEvent.click(screen.getByText("Reject")))
    expect(view.state.doc.toJSON()).toEqual(doc(p("keep more")).toJSON())
    expect(screen.queryByText("Accept")).toBeNull()
  })

  it("accepts with Mod-Enter, but not in a text field", () => {
    const view = bar(doc(p(insert("a"), "only"), p("x")))
    const field = document.body.appendChild(document.createElement("input"))
    ctrl("Enter", field)
    expect(view.state.doc.childCount).toBe(2)
    act(() => void ctrl("Enter"))
    expect(view.state.doc.toJSON()).toEqual(doc(p("only"), p("x")).toJSON())
  })

  it("holds accept and reject back while an inline request runs for its document", () => {
    const view = mountEditor(doc(p(insert("a"), "only"), p("x")), [history(), editReviewPlugin()])
    setEditorView("/p/Essay.vellor", view)
    const run = { stop: () => {}, startedEmpty: false }
    try {
      render(<ReviewBar viewRef={{ current: view }} />)
      const accept = () => screen.getByText("Accept").closest("button") as HTMLButtonElement
      act(() => setInlineRun("/p/Other.vellor", run))
      expect(accept().disabled).toBe(false)
      act(() => setInlineRun("/p/Essay.vellor", run))
      expect(accept().disabled).toBe(true)
      act(() => void ctrl("Enter"))
      expect(view.state.doc.childCount).toBe(2)
      act(() => removeInlineRun("/p/Essay.vellor", run))
      act(() => void ctrl("Enter"))
      expect(view.state.doc.toJSON()).toEqual(doc(p("only"), p("x")).toJSON())
    } finally {
      removeInlineRun("/p/Other.vellor", run)
      removeInlineRun("/p/Essay.vellor", run)
      setEditorView("/p/Essay.vellor", null)
    }
  })

  it("consumes the keys and does nothing while busy", () => {
    const view = bar(doc(p(insert("a"), "only"), p("x")), true)
    const event = ctrl("Backspace")
    expect(event).toBe(false)
    expect(view.state.doc.childCount).toBe(2)
    expect((screen.getByText("Accept").closest("button") as HTMLButtonElement).disabled).toBe(true)
  })
})
