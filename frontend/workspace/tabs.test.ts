import { describe, expect, it } from "vitest"
import { normalizePath } from "./normalizePath"
import { dragTargetIndex, indicatorWidth, settleOffset, shiftFor } from "./tabDrag"
import { activateTab, addTab, closeTab, closeTabsInside, cycleTab, emptyTabs, moveTab, rebaseTabs, savedTabs, tabKindFor, type TabRecord, type TabsState } from "./tabs"

function tab(path: string, kind: TabRecord["kind"] = tabKindFor(path).kind): TabRecord {
  return { id: path, path, kind, title: path.slice(Math.max(path.lastIndexOf("/"), path.lastIndexOf("\\")) + 1) }
}

function open(...paths: string[]): TabsState {
  return paths.reduce((state, path) => addTab(state, tab(path)), emptyTabs)
}

const ids = (state: TabsState) => state.windows.map((window) => window.id)

describe("normalizePath", () => {
  it.each([
    ["/p/a/", "/p/a"],
    ["/p//a///b.vellor", "/p/a/b.vellor"],
    ["/p/./a/.", "/p/a"],
    ["/p/x/../a", "/p/a"],
    ["/..", "/"],
    ["/", "/"],
    ["C:\\Work\\.\\Essay\\", "C:\\Work\\Essay"],
    ["C:\\", "C:\\"],
    ["C:\\Work\\..\\..", "C:\\"],
    ["\\\\server\\share\\a\\", "\\\\server\\share\\a"],
    ["docs/../a.md", "a.md"],
    ["../a.md", "../a.md"],
    [".", "."],
  ])("%j is %j", (path, normal) => expect(normalizePath(path)).toBe(normal))
})

describe("tabs", () => {
  it.each([
    ["md", "/p/a.md", "preview"],
    ["markdown", "/p/a.MARKDOWN", "preview"],
    ["docx", "/p/a.docx", "preview"],
    ["a document", "/p/a.vellor", "editor"],
    ["a PDF", "/p/a.pdf", "pdf"],
    ["an image", "/p/a.png", "content"],
    ["anything else", "/p/a.zip", "content"],
  ])("%s opens as %s", (_, path, kind) => expect(tabKindFor(path).kind).toBe(kind))

  it("opens new tabs leftmost and active, and an open file only activates its tab", () => {
    const state = open("A", "B", "C")
    expect([ids(state), state.activeId]).toEqual([["C", "B", "A"], "C"])
    const again = addTab(state, tab("A"))
    expect([ids(again), again.activeId, again.history]).toEqual([["C", "B", "A"], "A", ["A", "C", "B"]])
  })

  it.each([
    ["closing the active tab activates the one active before it", (s: TabsState) => closeTab(s, "C"), ["B", "A"], "B"],
    ["closing another tab keeps the active one", (s: TabsState) => closeTab(s, "A"), ["C", "B"], "C"],
    ["the most recently active tab follows, not the neighbour", (s: TabsState) => closeTab(activateTab(activateTab(s, "A"), "C"), "C"), ["B", "A"], "A"],
    ["activating A then closing it returns to C", (s: TabsState) => closeTab(activateTab(s, "A"), "A"), ["C", "B"], "C"],
    ["closing every tab leaves none active", (s: TabsState) => ["A", "B", "C"].reduce(closeTab, s), [], ""],
    ["closing a tab that is not open changes nothing", (s: TabsState) => closeTab(s, "Z"), ["C", "B", "A"], "C"],
  ])("%s", (_, change, strip, active) => {
    const state = change(open("A", "B", "C"))
    expect([ids(state), state.activeId]).toEqual([strip, active])
  })

  it("closes everything under a deleted folder with either separator and keeps the active tab elsewhere", () => {
    const state = open("/p/docs/a.vellor", "/p/docs\\b.md", "/p/docs-old/c.vellor", "/p/docs/img.png", "/p/top.vellor")
    const closed = closeTabsInside(state, "/p/docs/")
    expect([ids(closed), closed.activeId]).toEqual([["/p/top.vellor", "/p/docs-old/c.vellor"], "/p/top.vellor"])
    expect(closeTabsInside(closed, "/p/none")).toBe(closed)
    const activeGone = closeTabsInside(activateTab(state, "/p/docs/a.vellor"), "/p/docs")
    expect(activeGone.activeId).toBe("/p/top.vellor")
  })

  it("rebases several tabs under a renamed folder, keeping titles; content tabs stay", () => {
    const state = activateTab(open("/p/old/a.vellor", "/p/old/sub/b.pdf", "/p/old/pic.png", "/p/older/c.vellor"), "/p/old/sub/b.pdf")
    const moved = rebaseTabs(state, "/p/old/", "/p/new")
    expect(moved.windows.map(({ id, path, title }) => [id, path, title])).toEqual([
      ["/p/older/c.vellor", "/p/older/c.vellor", "c.vellor"],
      ["/p/old/pic.png", "/p/old/pic.png", "pic.png"],
      ["/p/new/sub/b.pdf", "/p/new/sub/b.pdf", "b.pdf"],
      ["/p/new/a.vellor", "/p/new/a.vellor", "a.vellor"],
    ])
    expect(moved.activeId).toBe("/p/new/sub/b.pdf")
    expect(moved.history).toEqual(["/p/new/sub/b.pdf", "/p/older/c.vellor", "/p/old/pic.png", "/p/new/a.vellor"])
  })

  it("retitles the renamed file's own tab, and a tab the move replaced closes", () => {
    const state = open("/p/a.vellor", "/p/b.vellor")
    const renamed = rebaseTabs(state, "/p/a.vellor", "/p/Outline.vellor", "Outline.vellor")
    expect(renamed.windows.map(({ id, title }) => [id, title])).toEqual([["/p/b.vellor", "b.vellor"], ["/p/Outline.vellor", "Outline"]])
    const replaced = rebaseTabs(state, "/p/a.vellor", "/p/b.vellor")
    expect([ids(replaced), replaced.activeId]).toEqual([["/p/b.vellor"], "/p/b.vellor"])
  })

  it("moves a tab to an index, and cycles through the strip with wrapping", () => {
    const state = open("A", "B", "C")
    expect(ids(moveTab(state, "C", 2))).toEqual(["B", "A", "C"])
    expect(moveTab(state, "C", 0)).toBe(state)
    expect(moveTab(state, "Z", 1)).toBe(state)
    expect(cycleTab(state, 1).activeId).toBe("B")
    expect(cycleTab(activateTab(state, "A"), 1).activeId).toBe("C")
    expect(cycleTab(state, -1).activeId).toBe("A")
    const one = open("A")
    expect(cycleTab(one, 1)).toBe(one)
  })

  it("stores every tab but content tabs, and the active path only for such a tab", () => {
    const state = open("/p/a.vellor", "/p/b.png", "/p/c.pdf")
    expect(savedTabs(state)).toEqual({ tabs: [{ path: "/p/c.pdf", title: "c.pdf" }, { path: "/p/a.vellor", title: "a.vellor" }], activePath: "/p/c.pdf" })
    expect(savedTabs(activateTab(state, "/p/b.png")).activePath).toBeNull()
  })
})

describe("tab drag geometry", () => {
  const spans = [0, 110, 220].map((left) => ({ left, width: 100 }))

  it.each([
    [0, 0, 0],
    [0, 109, 0],
    [0, 111, 1],
    [0, 221, 2],
    [2, -111, 1],
    [2, -500, 0],
    [1, 500, 2],
  ])("from %i moved by %i px lands at %i", (from, offset, target) => expect(dragTargetIndex(spans, from, offset)).toBe(target))

  it("shifts the tabs between the places by the dragged width and the gap, and settles on the target slot", () => {
    expect([0, 1, 2].map((index) => shiftFor(index, 0, 2, spans, 10))).toEqual([0, -110, -110])
    expect([0, 1, 2].map((index) => shiftFor(index, 2, 1, spans, 10))).toEqual([0, 110, 0])
    expect([settleOffset(spans, 0, 2), settleOffset(spans, 2, 0), settleOffset(spans, 1, 1)]).toEqual([220, -220, 0])
  })

  it.each([
    [50, 40],
    [150, 48],
    [400, 72],
  ])("the indicator under a %i px tab is %i px", (width, indicator) => expect(indicatorWidth(width)).toBe(indicator))
})
