import { act, cleanup, render } from "@testing-library/react"
import type { Node } from "prosemirror-model"
import type { EditorView } from "prosemirror-view"
import { afterEach, describe, expect, it, vi } from "vitest"
import { b } from "../document/testing"
import { provideResizeObserver } from "../shell/testing/layout"
import { Editor } from "./Editor"
import { markProgramEdit } from "./editorActivity"

const { doc, p } = b
provideResizeObserver()

afterEach(() => {
  cleanup()
  vi.restoreAllMocks()
})

// The editor inside its tab's content, hidden the way the main area hides an inactive tab.
function showEditor(initialDoc: Node) {
  let view: EditorView | null = null
  const onChange = vi.fn()
  const warn = vi.spyOn(console, "warn").mockImplementation(() => {})
  const Tab = ({ active, shown }: { active: boolean; shown: boolean }) => (
    <div hidden={!shown}>
      <Editor active={active} isPageView={false} initialDoc={initialDoc} onChange={onChange} onViewChange={(next) => (view = next)} openLink={() => false} />
    </div>
  )
  const rendered = render(<Tab active shown />)
  return { view: () => view!, onChange, warn, show: (active: boolean, shown = active) => rendered.rerender(<Tab active={active} shown={shown} />) }
}

describe("an editor whose tab is not shown", () => {
  it("gives up the focus and stops being editable as its tab goes inactive, and takes edits again when it comes back", () => {
    const editor = showEditor(doc(p("Chapter one")))
    const view = editor.view()
    view.focus()
    expect(document.activeElement).toBe(view.dom)
    editor.show(false)
    expect(document.activeElement).not.toBe(view.dom)
    expect(view.dom.getAttribute("contenteditable")).toBe("false")
    editor.show(true)
    expect(view.dom.getAttribute("contenteditable")).toBe("true")
    view.dispatch(view.state.tr.insertText("!"))
    expect(editor.onChange).toHaveBeenCalledTimes(1)
    expect(view.state.doc.textContent).toBe("!Chapter one")
  })

  it("lets go of a caret left inside it without the focus, hidden or shown again", () => {
    const editor = showEditor(doc(p("Chapter one")))
    const view = editor.view()
    const caretInside = () => {
      const range = document.createRange()
      range.setStart(view.dom.querySelector("p")!.firstChild!, 3)
      document.getSelection()!.removeAllRanges()
      document.getSelection()!.addRange(range)
    }
    const inside = () => !!document.getSelection()?.anchorNode && view.dom.contains(document.getSelection()!.anchorNode)
    view.focus()
    caretInside()
    editor.show(false)
    expect(inside()).toBe(false)
    // WebKit keeps a caret where a press left it, focused or not.
    caretInside()
    editor.show(true)
    expect(inside()).toBe(false)
  })

  it.each([
    ["an active, shown editor takes the change", true, true, false, true],
    ["an inactive, hidden editor drops it", false, false, false, false],
    ["an active editor whose element is not rendered drops it", true, false, false, false],
    ["an inactive editor takes the program's own edit", false, false, true, true],
  ])("%s", (_name, active, shown, program, taken) => {
    const editor = showEditor(doc(p("Chapter one")))
    editor.show(active, shown)
    const view = editor.view()
    const tr = view.state.tr.delete(1, view.state.doc.content.size - 1)
    view.dispatch(program ? markProgramEdit(tr) : tr)
    expect(view.state.doc.textContent).toBe(taken ? "" : "Chapter one")
    expect(editor.onChange).toHaveBeenCalledTimes(taken ? 1 : 0)
    expect(editor.warn).toHaveBeenCalledTimes(taken ? 0 : 1)
  })

  it("never reads back content the browser removed from a hidden editor, and draws it again", async () => {
    const editor = showEditor(doc(p("Chapter one"), p("Chapter two")))
    const view = editor.view()
    // What WebKit's Backspace does to a display:none editor that still has the focus.
    editor.show(true, false)
    await act(async () => {
      view.dom.replaceChildren(document.createElement("p"))
      await new Promise((resolve) => setTimeout(resolve, 0))
    })
    expect(editor.onChange).not.toHaveBeenCalled()
    expect(editor.warn).toHaveBeenCalled()
    expect(view.state.doc.childCount).toBe(2)
    expect([...view.dom.children].map((block) => block.textContent)).toEqual(["Chapter one", "Chapter two"])
  })
})
