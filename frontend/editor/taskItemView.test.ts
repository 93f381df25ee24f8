import { EditorState } from "prosemirror-state"
import { history, undo } from "prosemirror-history"
import { EditorView } from "prosemirror-view"
import { afterEach, describe, expect, it } from "vitest"
import { b } from "../document/testing"
import { createTaskItemView } from "./taskItemView"

const { doc, p, tasks, task } = b
const views: EditorView[] = []
afterEach(() => {
  for (const view of views.splice(0)) view.destroy()
})

function mount() {
  const state = EditorState.create({ doc: doc(tasks(task({ checked: false }, p("first")), task({ checked: true }, p("second")))), plugins: [history()] })
  const view = new EditorView(document.body.appendChild(document.createElement("div")), { state, nodeViews: { task_item: createTaskItemView } })
  views.push(view)
  return view
}

const boxes = (view: EditorView) => Array.from(view.dom.querySelectorAll<HTMLInputElement>("input.pm-task-checkbox-input"))
const checked = (view: EditorView) => {
  const values: boolean[] = []
  view.state.doc.descendants((node) => {
    if (node.type.name === "task_item") values.push(node.attrs.checked)
  })
  return values
}

describe("task items", () => {
  it("a checkbox change sets its item's checked in one transaction, and undo takes it back", () => {
    const view = mount()
    const [first] = boxes(view)
    expect(first.disabled).toBe(false)
    first.checked = true
    first.dispatchEvent(new Event("change"))
    expect(checked(view)).toEqual([true, true])
    expect(view.dom.querySelector("li")!.getAttribute("data-checked")).toBe("true")
    undo(view.state, view.dispatch)
    expect(checked(view)).toEqual([false, true])
    expect(boxes(view)[0].checked).toBe(false)
  })
})
