import { act, cleanup, fireEvent, render, screen } from "@testing-library/react"
import type { Node } from "prosemirror-model"
import { EditorState } from "prosemirror-state"
import { CellSelection } from "prosemirror-tables"
import { EditorView } from "prosemirror-view"
import { afterEach, describe, expect, it } from "vitest"
import { b } from "../../document/testing"
import { CellActionsMenu } from "./CellActionsMenu"
import type { CellActionsState } from "./cellActions"

const { doc, p, table, tr, td } = b
const views: EditorView[] = []

afterEach(() => {
  cleanup()
  for (const view of views.splice(0)) view.destroy()
})

function viewOn(node: Node, cellText: string): EditorView {
  let cellPos = -1
  node.descendants((child, pos) => {
    if (cellPos < 0 && child.type.name === "table_cell" && child.textContent === cellText) cellPos = pos
    return cellPos < 0
  })
  const state = EditorState.create({ doc: node, selection: CellSelection.create(node, cellPos) })
  const view = new EditorView(document.createElement("div"), { state })
  views.push(view)
  return view
}

const open: CellActionsState = { open: true, coords: { left: 10, top: 10 }, target: { type: "cell" }, selectionBorderStyle: null }

function menuFor(view: EditorView) {
  let state = open
  const result = render(<CellActionsMenu state={state} viewRef={{ current: view }} onStateChange={(next) => (state = next)} />)
  return { ...result, state: () => state }
}

describe("the cell menu", () => {
  it("greys the rows whose command does not apply: moving the first column left, and on merged cells moving and presets", () => {
    const plain = viewOn(doc(table(tr(td(p("a")), td(p("b"))), tr(td(p("c")), td(p("d"))))), "a")
    const { unmount } = menuFor(plain)
    fireEvent.mouseEnter(screen.getByRole("button", { name: "Column" }))
    expect(screen.getByRole("button", { name: "Move left" })).toHaveProperty("disabled", true)
    expect(screen.getByRole("button", { name: "Move right" })).toHaveProperty("disabled", false)
    unmount()

    const merged = viewOn(doc(table(tr(td({ colspan: 2 }, p("m"))), tr(td(p("x")), td(p("y"))))), "y")
    menuFor(merged)
    fireEvent.mouseEnter(screen.getByRole("button", { name: "Column" }))
    expect(screen.getByRole("button", { name: "Move left" })).toHaveProperty("disabled", true)
    expect(screen.getByRole("button", { name: "Duplicate" })).toHaveProperty("disabled", true)
    expect(screen.getByRole("button", { name: "Insert column right" })).toHaveProperty("disabled", false)
    fireEvent.mouseEnter(screen.getByRole("button", { name: "Borders" }))
    expect(screen.getByRole("button", { name: "All borders" })).toHaveProperty("disabled", true)
  })

  it("a preset keeps the border style chosen; a command closes the whole menu", () => {
    const view = viewOn(doc(table(tr(td(p("a")), td(p("b"))))), "b")
    const menu = menuFor(view)
    fireEvent.mouseEnter(screen.getByRole("button", { name: "Borders" }))
    act(() => fireEvent.click(screen.getByRole("button", { name: "Outer borders" })))
    expect(menu.state()).toMatchObject({ open: false, selectionBorderStyle: { color: "border-main", width: 1 } })
    expect(view.state.doc.firstChild!.child(0).child(0).attrs.borderRight).toEqual({ color: "border-main", width: 1 })
  })
})
