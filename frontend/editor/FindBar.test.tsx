import { act, fireEvent, render, screen } from "@testing-library/react"
import type { EditorView } from "prosemirror-view"
import { afterEach, describe, expect, it } from "vitest"
import { b } from "../document/testing"
import { FindBar } from "./FindBar"
import { findReplaceOpenEvent, findReplacePlugin, findState } from "./plugins/findReplace"
import { destroyEditors, mountEditor, typeText } from "./testing"

const { doc, p } = b

afterEach(destroyEditors)

function openBar(text: string): EditorView {
  const view = mountEditor(doc(p(text)), [findReplacePlugin()])
  render(<FindBar viewRef={{ current: view }} />)
  act(() => void window.dispatchEvent(new Event(findReplaceOpenEvent)))
  return view
}

describe("find bar", () => {
  it("counts matches, follows typing in the document, and says when nothing is found", () => {
    const view = openBar("cat and cat")
    fireEvent.change(screen.getByPlaceholderText("Find or replace..."), { target: { value: "cat" } })
    expect(screen.getByText("1 of 2")).toBeTruthy()
    act(() => typeText(view, " cat"))
    expect(screen.getByText("1 of 3")).toBeTruthy()
    fireEvent.change(screen.getByLabelText("Find"), { target: { value: "dog" } })
    expect(screen.getByText("Not found")).toBeTruthy()
  })

  it("replaces the current match and reads 1 of 2", () => {
    const view = openBar("a b a b a")
    fireEvent.change(screen.getByLabelText("Find"), { target: { value: "a" } })
    fireEvent.click(screen.getByLabelText("Replace"))
    fireEvent.change(screen.getByPlaceholderText("Enter replacing text..."), { target: { value: "z" } })
    fireEvent.keyDown(screen.getByLabelText("Replace with"), { key: "Enter" })
    expect(view.state.doc.textContent).toBe("z b a b a")
    expect(screen.getByText("1 of 2")).toBeTruthy()
  })

  it("closes on a press outside it and removes the highlights", () => {
    const view = openBar("cat")
    fireEvent.change(screen.getByLabelText("Find"), { target: { value: "cat" } })
    expect(view.dom.querySelectorAll(".pm-find-match")).toHaveLength(1)
    fireEvent.pointerDown(view.dom)
    expect(screen.queryByLabelText("Find")).toBeNull()
    expect(findState(view.state).query).toBe("")
    expect(view.dom.querySelectorAll(".pm-find-match")).toHaveLength(0)
  })
})
