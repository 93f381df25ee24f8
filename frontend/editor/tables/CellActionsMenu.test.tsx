import { act, cleanup, fireEvent, render, screen, within } from "@testing-library/react"
import type { Node } from "prosemirror-model"
import { EditorState } from "prosemirror-state"
import { CellSelection } from "prosemirror-tables"
import { EditorView } from "prosemirror-view"
import { useState } from "react"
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

  it("the colour and width pickers only keep a style, shown as current; the next preset writes it", () => {
    const view = viewOn(doc(table(tr(td(p("a")), td(p("b"))))), "b")
    const before = view.state.doc
    let latest = open
    function Stateful() {
      const [state, setState] = useState(open)
      latest = state
      return <CellActionsMenu state={state} viewRef={{ current: view }} onStateChange={setState} />
    }
    render(<Stateful />)
    const pressed = (list: string, name: string) => within(screen.getByRole("menu", { name: list })).getByRole("button", { name }).getAttribute("aria-pressed")
    fireEvent.mouseEnter(screen.getByRole("button", { name: "Borders" }))

    fireEvent.mouseEnter(screen.getByRole("button", { name: "Width" }))
    expect(pressed("Border width", "1 px solid")).toBe("true")
    expect(pressed("Border width", "Double")).toBe("false")
    act(() => fireEvent.click(screen.getByRole("button", { name: "Dashed" })))
    expect(latest.selectionBorderStyle).toEqual({ color: "border-main", width: 1, style: "dashed" })
    expect(screen.queryByRole("menu", { name: "Border width" })).toBeNull()

    fireEvent.click(screen.getByRole("button", { name: "Color" }))
    expect(pressed("Border color", "Gray 300")).toBe("true")
    expect(within(screen.getByRole("menu", { name: "Border color" })).getAllByRole("button").map((button) => button.getAttribute("aria-label")).slice(0, 5)).toEqual([
      "Transparent",
      "Gray 300",
      "Gray 600",
      "Text",
      "Red 200",
    ])
    act(() => fireEvent.click(screen.getByRole("button", { name: "Red 400" })))
    expect(latest.selectionBorderStyle).toEqual({ color: "border-red-400", width: 1, style: "dashed" })
    expect(view.state.doc.eq(before)).toBe(true)

    act(() => fireEvent.click(screen.getByRole("button", { name: "Outer borders" })))
    expect(view.state.doc.firstChild!.child(0).child(1).attrs.borderRight).toEqual({ color: "border-red-400", width: 1, style: "dashed" })
  })

  it("without a kept style, the pickers show the selection's own border", () => {
    const view = viewOn(doc(table(tr(td(p("a")), td({ borderTop: { color: "border-text", width: 3, style: "double" } }, p("b"))))), "b")
    menuFor(view)
    fireEvent.mouseEnter(screen.getByRole("button", { name: "Borders" }))
    fireEvent.mouseEnter(screen.getByRole("button", { name: "Width" }))
    expect(within(screen.getByRole("menu", { name: "Border width" })).getByRole("button", { name: "Double" }).getAttribute("aria-pressed")).toBe("true")
    fireEvent.mouseEnter(screen.getByRole("button", { name: "Color" }))
    expect(screen.queryByRole("menu", { name: "Border width" })).toBeNull()
    expect(within(screen.getByRole("menu", { name: "Border color" })).getByRole("button", { name: "Text" }).getAttribute("aria-pressed")).toBe("true")
  })
})
