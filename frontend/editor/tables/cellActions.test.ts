import { EditorState } from "prosemirror-state"
import { CellSelection } from "prosemirror-tables"
import { EditorView } from "prosemirror-view"
import { afterEach, describe, expect, it } from "vitest"
import { b } from "../../document/testing"
import { cellActions, type CellActionsState } from "./cellActions"

const { doc, p, table, tr, td } = b
const views: EditorView[] = []

afterEach(() => {
  for (const view of views.splice(0)) view.destroy()
  document.body.replaceChildren()
})

const nextFrame = () => new Promise((resolve) => requestAnimationFrame(resolve))

/** A view over a 2 × 2 table inside a scroller, its cell menu opened by the release after a drag across cells. */
function openedMenu() {
  const reports: Array<Partial<CellActionsState>> = []
  const node = doc(table(tr(td(p("a1")), td(p("b1"))), tr(td(p("a2")), td(p("b2")))))
  const scroller = document.body.appendChild(document.createElement("div"))
  const view = new EditorView(scroller, {
    state: EditorState.create({ doc: node, selection: CellSelection.create(node, 2, 22), plugins: [cellActions((report) => reports.push(report))] }),
  })
  views.push(view)
  view.dom.dispatchEvent(new MouseEvent("mouseup", { bubbles: true, button: 0, clientX: 40, clientY: 30 }))
  expect(reports.at(-1)?.open).toBe(true)
  return { view, scroller, isOpen: () => reports.at(-1)?.open === true }
}

describe("the cell menu and scrolling", () => {
  it.each([
    { name: "a scroll of the writer's closes it", steps: ["scroll"], open: false },
    { name: "the scroll of the view's own update (a command's new cells brought into sight) leaves it open", steps: ["update", "scroll"], open: true },
    { name: "several updates in a row, each scrolling, leave it open", steps: ["update", "scroll", "update", "scroll"], open: true },
    { name: "a scroll once the frame after the update has passed is the writer's", steps: ["update", "frame", "scroll"], open: false },
  ])("$name", async ({ steps, open }) => {
    const { view, scroller, isOpen } = openedMenu()
    for (const step of steps) {
      if (step === "update") view.dispatch(view.state.tr.insertText("x", 4).scrollIntoView())
      else if (step === "frame") await nextFrame()
      else scroller.dispatchEvent(new Event("scroll"))
    }
    expect(isOpen()).toBe(open)
  })
})
