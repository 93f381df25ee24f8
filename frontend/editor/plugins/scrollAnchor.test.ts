import { afterEach, beforeEach, describe, expect, it, vi } from "vitest"
import { b } from "../../document/testing"
import { destroyEditors, mountEditor } from "../testing"
import { findScrollAnchor, scrollAnchorPlugin } from "./scrollAnchor"

const { doc, p } = b

afterEach(() => {
  destroyEditors()
  vi.restoreAllMocks()
})

// A layout of our own, as jsdom lays nothing out: each element answers the box the test gives it.
const boxes = new Map<Element, () => { top: number; height: number }>()
beforeEach(() => {
  boxes.clear()
  vi.spyOn(Element.prototype, "getBoundingClientRect").mockImplementation(function (this: Element) {
    const box = boxes.get(this)?.() ?? { top: 0, height: 0 }
    return new DOMRect(0, box.top, 600, box.height)
  })
})

function column(tops: readonly number[], heights: readonly number[] = tops.map(() => 100)) {
  const container = document.body.appendChild(document.createElement("div"))
  const blocks = tops.map((top, index) => {
    const block = container.appendChild(document.createElement("p"))
    boxes.set(block, () => ({ top, height: heights[index] }))
    return block
  })
  const last = tops.length ? tops[tops.length - 1] + heights[heights.length - 1] : 0
  boxes.set(container, () => ({ top: tops[0] ?? 0, height: last - (tops[0] ?? 0) }))
  return { container, blocks }
}

describe("the anchor", () => {
  const tops = (first: number) => Array.from({ length: 40 }, (_, index) => first + index * 100)
  it.each([
    ["the first block of an editor not scrolled", tops(50), undefined, 0],
    ["the first block starting in view once scrolled", tops(-960), undefined, 10],
    ["a block starting 20 px above the top", tops(-1020), undefined, 10],
    ["not one starting 21 px above it", tops(-1021), undefined, 11],
    ["the next block after one without a box", tops(-960), (index: number) => (index === 10 ? 0 : 100), 11],
    ["none when every block lies above the view", tops(-9000), undefined, null],
    ["none when the next block starts below the window", [-500, 5000], undefined, null],
  ])("is %s", (_, blockTops, height, expected) => {
    const { container, blocks } = column(blockTops, height && blockTops.map((_, index) => height(index)))
    const anchor = findScrollAnchor(container)
    expect(anchor && blocks.indexOf(anchor.element as HTMLParagraphElement)).toBe(expected)
  })

  it("is none in an empty container", () => expect(findScrollAnchor(column([]).container)).toBeNull())
})

describe("keeping the position", () => {
  // The editor inside a scroller whose offset moves every block: block i starts at 40 + 100 i − scrollTop.
  function scrolledEditor() {
    const view = mountEditor(doc(...Array.from({ length: 40 }, (_, index) => p(`Block ${index}`))), [], 1)
    // As in WebKit, which has no scroll anchoring.
    Object.defineProperty(view.dom.style, "overflowAnchor", { value: undefined, configurable: true })
    view.updateState(view.state.reconfigure({ plugins: [scrollAnchorPlugin()] }))
    const scroller = view.dom.parentElement!
    let scrollTop = 1000
    Object.defineProperty(scroller, "scrollTop", { get: () => scrollTop, set: (value: number) => void (scrollTop = value), configurable: true })
    const top = () => 40 - scrollTop
    boxes.set(view.dom, () => ({ top: top(), height: view.dom.children.length * 100 }))
    const blockBox = (element: Element) => ({ top: top() + Array.prototype.indexOf.call(view.dom.children, element) * 100, height: 100 })
    vi.mocked(Element.prototype.getBoundingClientRect).mockImplementation(function (this: Element) {
      const box = this.parentElement === view.dom ? blockBox(this) : (boxes.get(this)?.() ?? { top: 0, height: 0 })
      return new DOMRect(0, box.top, 600, box.height)
    })
    const inserted = () => Array.from({ length: 3 }, () => view.state.schema.nodes.paragraph.create(null, view.state.schema.text("New")))
    return { view, scroller, inserted }
  }

  it("moves the scroller by what was inserted above the view, and leaves a scroll to the cursor alone", () => {
    const { view, scroller, inserted } = scrolledEditor()
    const anchor = view.dom.children[10]
    view.dispatch(view.state.tr.insert(0, inserted()))
    expect(scroller.scrollTop).toBe(1300)
    expect(anchor.getBoundingClientRect().top).toBe(40)
    view.dispatch(view.state.tr.insert(0, inserted()).scrollIntoView())
    expect(scroller.scrollTop).toBe(1300)
  })

  it("tells the view the engine anchors, so that it does not probe the page, until the plugin is gone", () => {
    const { view, inserted } = scrolledEditor()
    expect(view.dom.style.overflowAnchor).not.toBeUndefined()
    const probe = vi.fn(() => null)
    Object.defineProperty(document, "elementFromPoint", { value: probe, configurable: true })
    view.dispatch(view.state.tr.insert(0, inserted()))
    expect(probe).not.toHaveBeenCalled()
    view.updateState(view.state.reconfigure({ plugins: [] }))
    expect(Object.hasOwn(view, "updateState")).toBe(false)
    expect(view.dom.style.overflowAnchor).toBeUndefined()
    delete (document as { elementFromPoint?: unknown }).elementFromPoint
  })

  it("stays off where the engine anchors scrolling itself", () => {
    const view = mountEditor(doc(p("x")))
    Object.defineProperty(view.dom.style, "overflowAnchor", { value: "auto", configurable: true })
    view.updateState(view.state.reconfigure({ plugins: [scrollAnchorPlugin()] }))
    expect(Object.hasOwn(view, "updateState")).toBe(false)
  })
})
