import type { Node } from "prosemirror-model"
import { EditorState, TextSelection } from "prosemirror-state"
import { EditorView } from "prosemirror-view"
import { afterEach, describe, expect, it, vi } from "vitest"
import { b } from "../document/testing"
import { splitItem } from "./editorPlugins"
import { linkClicksPlugin } from "./plugins/linkClicks"
import { edgeScrollStep } from "./plugins/marginSelection"
import { defaultPlaceholder, placeholderPlugin } from "./plugins/placeholder"
import { caretHeight, customCaretPlugin } from "./plugins/customCaret"
import { alignedPaste } from "./useEditorView"

const { doc, p, h2, quote, tasks, task, a } = b
const views: EditorView[] = []

function mount(node: Node, from: number, to = from, plugins = [placeholderPlugin()]): EditorView {
  const state = EditorState.create({ doc: node, selection: TextSelection.create(node, from, to), plugins })
  const view = new EditorView(document.body.appendChild(document.createElement("div")), { state })
  views.push(view)
  return view
}

afterEach(() => {
  for (const view of views.splice(0)) view.destroy()
  document.body.innerHTML = ""
})

describe("placeholder", () => {
  it.each([
    ["an empty top-level paragraph shows the default text", doc(p("x"), p()), 4, defaultPlaceholder],
    ["an empty heading shows its own", doc(h2()), 1, "Heading 2"],
    ["an empty paragraph inside a quote shows nothing", doc(quote(p())), 2, null],
    ["a paragraph with text shows nothing", doc(p("x")), 1, null],
  ])("%s", (_, node, at, expected) => {
    const view = mount(node, at)
    const marked = view.dom.querySelector(".pm-placeholder")
    expect(marked?.getAttribute("data-placeholder") ?? null).toBe(expected)
  })

  it("shows nothing while text is selected", () => {
    const view = mount(doc(p("ab"), p()), 1, 3)
    expect(view.dom.querySelector(".pm-placeholder")).toBeNull()
  })
})

describe("link clicks", () => {
  it.each([
    ["opened: the click is consumed", true, true],
    ["refused by the normaliser: the click is left alone", false, false],
  ])("%s", (_, opens, consumed) => {
    const open = vi.fn(() => opens)
    const view = mount(doc(p(a({ href: "https://example.com/x" }, "link"))), 1, 1, [linkClicksPlugin(open)])
    const link = view.dom.querySelector("a")!
    const event = new MouseEvent("click", { bubbles: true, cancelable: true })
    link.firstChild!.dispatchEvent(event)
    expect(open).toHaveBeenCalledWith("https://example.com/x")
    expect(event.defaultPrevented).toBe(consumed)
  })
})

describe("Enter in task lists", () => {
  it("splits a checked item into a new unchecked one", () => {
    const node = doc(tasks(task({ checked: true }, p("done"))))
    let state = EditorState.create({ doc: node, selection: TextSelection.create(node, 7) })
    splitItem(state, (tr) => (state = state.apply(tr)))
    const items: boolean[] = []
    state.doc.descendants((child) => void (child.type.name === "task_item" && items.push(child.attrs.checked)))
    expect(items).toEqual([true, false])
  })
})

describe("aligned paste", () => {
  it("gives the whole selected block the pasted block's alignment", () => {
    const view = mount(doc(p("old")), 1, 4, [])
    const pasted = doc(p({ align: "center" }, "new")).slice(1, 4, true)
    const openSlice = doc(p({ align: "center" }, "new")).slice(0, 5)
    expect(alignedPaste(view, openSlice)).toBe(true)
    expect(view.state.doc.firstChild!.attrs.align).toBe("center")
    expect(view.state.doc.textContent).toBe("new")
    expect(pasted.size).toBeGreaterThan(0)
  })

  it("leaves a partial selection to the default paste", () => {
    const view = mount(doc(p("old")), 1, 3, [])
    expect(alignedPaste(view, doc(p({ align: "right" }, "x")).slice(0, 3))).toBe(false)
  })
})

describe("geometry of the margins and the caret", () => {
  it.each([
    [500, 0],
    [100, -Math.min(28, 32 * 0.35)],
    [-200, -28],
    [989, 0.35 * 21],
    [1300, 28],
  ])("a pointer at %i scrolls by %d", (y, step) => {
    expect(edgeScrollStep(y, 100, 1000)).toBeCloseTo(step)
  })

  it.each([
    [16, 20],
    [18, 23],
    [Number.NaN, 20],
    [0, 20],
  ])("the caret of a %d px font is %i px high", (size, height) => {
    expect(caretHeight(size)).toBe(height)
  })
})

describe("the drawn caret", () => {
  afterEach(() => void vi.useRealTimers())

  it("stays solid while it moves, blinks again in the phase of a restart at its last move, and is left alone when it stays", () => {
    vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout", "requestAnimationFrame", "cancelAnimationFrame", "performance"] })
    const view = mount(doc(p("one two")), 2, 2, [customCaretPlugin()])
    vi.spyOn(view, "hasFocus").mockReturnValue(true)
    let left = 10
    vi.spyOn(view, "coordsAtPos").mockImplementation(() => ({ left, right: left, top: 20, bottom: 40 }))
    const caret = view.dom.parentElement!.querySelector<HTMLElement>(".custom-caret")!
    const moveTo = (x: number) => {
      left = x
      view.dispatch(view.state.tr)
      vi.advanceTimersToNextFrame()
    }

    moveTo(10)
    expect(caret.style.display).toBe("block")
    expect(caret.style.transform).toBe("translate(10px, 20px)")
    expect(caret.style.animation).toBe("none")
    vi.advanceTimersByTime(300)
    moveTo(24)
    expect(caret.style.transform).toBe("translate(24px, 20px)")
    vi.advanceTimersByTime(400)
    expect(caret.style.animation, "still solid 400 ms after the second move").toBe("none")
    vi.advanceTimersByTime(200)
    expect(caret.style.animationName).toBe("")
    expect(parseFloat(caret.style.animationDelay)).toBeCloseTo(-500, -1)

    const resumed = caret.style.animationDelay
    moveTo(24)
    vi.advanceTimersByTime(1000)
    expect(caret.style.animationDelay, "a render that does not move the caret keeps its blink").toBe(resumed)
    expect(caret.style.animationName).toBe("")
  })
})
