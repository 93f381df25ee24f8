import type { Node } from "prosemirror-model"
import { Slice } from "prosemirror-model"
import { TextSelection } from "prosemirror-state"
import type { EditorView } from "prosemirror-view"
import { afterEach, describe, expect, it } from "vitest"
import { b } from "../../document/testing"
import { moveTableSize, slashItems } from "../slashItems"
import { destroyEditors, mountEditor, typeText } from "../testing"
import { transformPastedTaskLists } from "./pastedTaskLists"
import { closedSlashMenu, slashMenuPlugin, type SlashMenuReport } from "./slashMenu"

const { doc, p, h2, ul, li, tasks, task, table, tr, td, hr } = b

afterEach(destroyEditors)

function menu(start: Node = doc(p())): { view: EditorView; last: () => SlashMenuReport } {
  let report = closedSlashMenu
  const view = mountEditor(start, [slashMenuPlugin(slashItems, (update) => (report = update))])
  return { view, last: () => report }
}

function press(view: EditorView, key: string): boolean {
  const event = new KeyboardEvent("keydown", { key, bubbles: true, cancelable: true })
  view.dom.dispatchEvent(event)
  return event.defaultPrevented
}

const titles = (report: SlashMenuReport) => report.items.map((item) => item.title)

describe("slash menu", () => {
  it.each([
    ["/", 11],
    ["/tab", ["Table"]],
    ["/zzz", null],
    ["a/", null],
    ["/ta ", null],
    ["/ta/", null],
    ["/LIST", ["Bulleted list", "Numbered list", "To-do list"]],
  ])("typing %j", (text, expected) => {
    const { view, last } = menu()
    typeText(view, text)
    if (expected === null) expect(last().open).toBe(false)
    else if (typeof expected === "number") expect(last().items).toHaveLength(expected)
    else expect(titles(last())).toEqual(expected)
  })

  it("stays dismissed in the same block after Escape, and opens again in another", () => {
    const { view, last } = menu(doc(p(), p()))
    view.dispatch(view.state.tr.setSelection(TextSelection.create(view.state.doc, 1)))
    typeText(view, "/")
    expect(press(view, "Escape")).toBe(true)
    expect(last().open).toBe(false)
    typeText(view, "ta")
    expect(last().open).toBe(false)
    view.dispatch(view.state.tr.setSelection(TextSelection.create(view.state.doc, view.state.doc.content.size - 1)))
    typeText(view, "/")
    expect(last().open).toBe(true)
  })

  it("moves the highlight with wrapping and runs the highlighted item on Enter", () => {
    const { view, last } = menu(doc(h2()))
    typeText(view, "/")
    expect(press(view, "Enter")).toBe(false)
    press(view, "ArrowUp")
    expect(last().activeIndex).toBe(10)
    press(view, "ArrowDown")
    expect(last().activeIndex).toBe(0)
    press(view, "ArrowDown")
    press(view, "ArrowUp")
    expect(press(view, "Enter")).toBe(true)
    expect(view.state.doc.toJSON()).toEqual(doc(p()).toJSON())
    expect(last().open).toBe(false)
  })

  it("inserts a table of the picker's size, clamped to the grid by the arrows", () => {
    const { view, last } = menu()
    typeText(view, "/table")
    press(view, "ArrowDown")
    press(view, "ArrowRight")
    expect(last().submenu).toEqual({ itemId: "table", state: { rows: 1, columns: 1 } })
    press(view, "ArrowRight")
    press(view, "ArrowDown")
    press(view, "ArrowUp")
    press(view, "ArrowUp")
    expect(last().submenu?.state).toEqual({ rows: 1, columns: 2 })
    press(view, "Enter")
    expect(view.state.doc.toJSON()).toEqual(doc(table(tr(td(p()), td(p()))), p()).toJSON())
    expect(view.state.selection.$from.node(-1).type.name).toBe("table_cell")
  })

  it("keeps picker sizes within 1 to 8", () => {
    expect(moveTableSize({ rows: 8, columns: 8 }, "ArrowRight")).toEqual({ rows: 8, columns: 8 })
    expect(moveTableSize({ rows: 8, columns: 1 }, "ArrowLeft")).toEqual({ rows: 8, columns: 1 })
    expect(moveTableSize({ rows: 7, columns: 1 }, "ArrowDown")).toEqual({ rows: 8, columns: 1 })
  })

  it("inserts a divider in place of the slash", () => {
    const { view } = menu(doc(p("above"), p()))
    typeText(view, "/divi")
    press(view, "ArrowDown")
    press(view, "Enter")
    expect(view.state.doc.toJSON()).toEqual(doc(p("above"), hr(), p()).toJSON())
  })
})

describe("pasted task lists", () => {
  const pasted = (node: Node) => transformPastedTaskLists(new Slice(node.content, 0, 0)).content
  it("turns a list whose items all carry the prefix into a to-do list", () => {
    const result = pasted(doc(ul(li(p("[ ] open")), li(p("[x] done"), ul(li(p("[X]  nested")))))))
    expect(result.toJSON()).toEqual(doc(tasks(task(p("open")), task({ checked: true }, p("done"), tasks(task({ checked: true }, p("nested")))))).content.toJSON())
  })

  it("keeps the bullets when one item lacks the prefix, and passes an unchanged slice on", () => {
    const slice = new Slice(doc(ul(li(p("[ ] open")), li(p("plain")))).content, 0, 0)
    expect(transformPastedTaskLists(slice)).toBe(slice)
    expect(pasted(doc(ul(li(p("[] no space")))))).toEqual(doc(ul(li(p("[] no space")))).content)
  })
})
