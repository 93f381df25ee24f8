import { describe, expect, it } from "vitest"
import {
  defaultLayoutTree,
  dockAtEdge,
  dockAtPanel,
  dragLabel,
  dropShare,
  dropTree,
  findDropTarget,
  readStoredLayout,
  removePanel,
  simplify,
  updateSplitSizes,
  visibleTree,
  type DropTarget,
  type LayoutNode,
  type PanelId,
  type Rect,
} from "./layoutTree"

const leaf = (panel: PanelId, size: number): LayoutNode => ({ type: "leaf", panel, size })
const row = (size: number, ...children: unknown[]): LayoutNode => ({ type: "split", dir: "row", size, children: children as LayoutNode[] })
const col = (size: number, ...children: LayoutNode[]): LayoutNode => ({ type: "split", dir: "col", size, children })

// Sizes rounded, so that the tables can be written in plain numbers.
function rounded(node: LayoutNode | null): unknown {
  if (!node) return null
  const size = Math.round(node.size * 100) / 100
  return node.type === "leaf" ? { ...node, size } : { ...node, size, children: node.children.map(rounded) }
}

describe("simplify", () => {
  it.each<{ desc: string; tree: LayoutNode; expected: LayoutNode | null }>([
    { desc: "a split of one child becomes that child with the split's size", tree: row(40, leaf("editor", 70)), expected: leaf("editor", 40) },
    { desc: "a split of no children disappears", tree: row(100), expected: null },
    { desc: "an empty child split is dropped", tree: row(100, col(30), leaf("explorer", 20), leaf("editor", 60)), expected: row(100, leaf("explorer", 25), leaf("editor", 75)) },
    {
      desc: "a same-direction child is lifted, its children scaled by its size",
      tree: row(100, leaf("explorer", 50), row(50, leaf("editor", 100))),
      expected: row(100, leaf("explorer", 50), leaf("editor", 50)),
    },
    {
      desc: "a same-direction grandchild pair is lifted",
      tree: col(100, leaf("explorer", 40), col(60, leaf("editor", 50), col(50))),
      expected: col(100, leaf("explorer", 40), leaf("editor", 60)),
    },
    { desc: "a cross-direction child stays", tree: row(100, leaf("explorer", 20), col(80, leaf("editor", 100))), expected: row(100, leaf("explorer", 20), leaf("editor", 80)) },
    { desc: "children are rescaled to 100", tree: defaultLayoutTree, expected: row(100, leaf("explorer", 24.32), leaf("editor", 75.68)) },
    { desc: "children of total 0 share equally", tree: row(100, leaf("explorer", 0), leaf("editor", 0)), expected: row(100, leaf("explorer", 50), leaf("editor", 50)) },
  ])("$desc", ({ tree, expected }) => {
    expect(rounded(simplify(tree))).toEqual(expected)
  })
})

describe("tree operations", () => {
  const explorerLeft = row(100, leaf("explorer", 25), leaf("editor", 75))

  it.each<{ desc: string; result: LayoutNode | null; expected: LayoutNode | null }>([
    { desc: "removing a panel leaves its sibling alone, at the split's size", result: removePanel(explorerLeft, "explorer", "editor"), expected: leaf("editor", 100) },
    { desc: "removing the only panel leaves nothing", result: removePanel(leaf("editor", 100), "editor"), expected: null },
    { desc: "the centre swaps two panels", result: dockAtPanel(explorerLeft, "explorer", "editor", "center", 50), expected: row(100, leaf("editor", 25), leaf("explorer", 75)) },
    { desc: "a side splits the target in that direction", result: dockAtPanel(explorerLeft, "explorer", "editor", "bottom", 30), expected: col(100, leaf("editor", 70), leaf("explorer", 30)) },
    { desc: "the top puts the moved panel first", result: dockAtPanel(explorerLeft, "explorer", "editor", "top", 40), expected: col(100, leaf("explorer", 40), leaf("editor", 60)) },
    { desc: "docking a panel at itself changes nothing", result: dockAtPanel(explorerLeft, "editor", "editor", "left", 30), expected: explorerLeft },
    { desc: "the right edge puts the moved panel last", result: dockAtEdge(explorerLeft, "explorer", "right", 25.6), expected: row(100, leaf("editor", 74.4), leaf("explorer", 25.6)) },
    { desc: "an edge defaults to a share of 30", result: dockAtEdge(explorerLeft, "explorer", "top"), expected: col(100, leaf("explorer", 30), leaf("editor", 70)) },
    { desc: "a dropped share is clamped to 90", result: dropTree(explorerLeft, "explorer", { kind: "edge", zone: "left" }, 97), expected: row(100, leaf("explorer", 90), leaf("editor", 10)) },
    { desc: "a dropped share is clamped to 10", result: dropTree(explorerLeft, "explorer", { kind: "edge", zone: "left" }, 2), expected: row(100, leaf("explorer", 10), leaf("editor", 90)) },
  ])("$desc", ({ result, expected }) => {
    expect(rounded(result)).toEqual(expected)
  })
})

describe("the drawn tree and resized splits", () => {
  const tree = row(100, leaf("explorer", 30), leaf("editor", 70))

  it("a hidden explorer gives its space to the editor, and showing it again restores the proportion", () => {
    expect(visibleTree(tree, ["explorer"], null)).toEqual(leaf("editor", 100))
    // The stored tree keeps the explorer's share while it is hidden.
    expect(visibleTree(tree, [], null)).toBe(tree)
  })

  it("a maximised panel is drawn alone, hidden or not", () => {
    expect(visibleTree(tree, ["explorer"], "explorer")).toEqual(leaf("explorer", 100))
    expect(visibleTree(tree, [], "editor")).toEqual(leaf("editor", 100))
  })

  it("nothing is drawn when every panel is hidden", () => {
    expect(visibleTree(leaf("explorer", 100), ["explorer"], null)).toBeNull()
  })

  it.each<{ desc: string; tree: LayoutNode; hidden: PanelId[]; percentages: number[]; rendered: PanelId[][]; expected: LayoutNode }>([
    { desc: "a resize of two visible children takes their new shares", tree, hidden: [], percentages: [40, 60], rendered: [["explorer"], ["editor"]], expected: row(100, leaf("explorer", 40), leaf("editor", 60)) },
    {
      desc: "a child is matched by the panels it holds",
      tree: col(100, leaf("explorer", 30), row(70, leaf("editor", 100))),
      hidden: [],
      percentages: [20, 80],
      rendered: [["explorer"], ["editor"]],
      expected: col(100, leaf("explorer", 20), row(80, leaf("editor", 100))),
    },
    {
      desc: "a hidden child keeps its space out of the editor's share",
      tree: row(100, leaf("explorer", 20), col(80, leaf("editor", 100))),
      hidden: ["explorer"],
      percentages: [100],
      rendered: [["editor"]],
      expected: row(100, leaf("explorer", 20), col(80, leaf("editor", 100))),
    },
  ])("$desc", ({ tree, hidden, percentages, rendered, expected }) => {
    expect(rounded(updateSplitSizes(tree, hidden, percentages, rendered))).toEqual(expected)
  })

  it("a change under 0.01 leaves the same tree", () => {
    expect(updateSplitSizes(tree, [], [30.004, 69.996], [["explorer"], ["editor"]])).toBe(tree)
  })
})

describe("drop targets", () => {
  const dock: Rect = { left: 0, top: 0, width: 1000, height: 600 }
  const panels = { explorer: { left: 0, top: 0, width: 250, height: 600 }, editor: { left: 256, top: 0, width: 744, height: 600 } }

  it.each<{ desc: string; x: number; y: number; dragged: PanelId; expected: DropTarget | null }>([
    { desc: "the right band of the dock (44 px)", x: 960, y: 300, dragged: "explorer", expected: { kind: "edge", zone: "right" } },
    { desc: "just outside the right band", x: 955, y: 300, dragged: "explorer", expected: { kind: "panel", panel: "editor", zone: "right" } },
    { desc: "a corner: the nearer band in band widths", x: 990, y: 595, dragged: "explorer", expected: { kind: "edge", zone: "bottom" } },
    { desc: "equal distances go left before top", x: 20, y: 20, dragged: "explorer", expected: { kind: "edge", zone: "left" } },
    { desc: "the middle of a panel is its centre", x: 628, y: 300, dragged: "explorer", expected: { kind: "panel", panel: "editor", zone: "center" } },
    { desc: "near a panel's top", x: 628, y: 100, dragged: "explorer", expected: { kind: "panel", panel: "editor", zone: "top" } },
    { desc: "over the dragged panel itself: nothing", x: 125, y: 300, dragged: "explorer", expected: null },
    { desc: "on the separator, under no panel: nothing", x: 253, y: 300, dragged: "explorer", expected: null },
  ])("$desc", ({ x, y, dragged, expected }) => {
    expect(findDropTarget(x, y, dock, panels, dragged)).toEqual(expected)
  })

  it("the band is 12% of a small dock", () => {
    const small: Rect = { left: 0, top: 0, width: 200, height: 600 }
    expect(findDropTarget(23, 300, small, {}, "explorer")).toEqual({ kind: "edge", zone: "left" })
    expect(findDropTarget(25, 300, small, {}, "explorer")).toBeNull()
  })

  const tree = row(100, leaf("explorer", 25), leaf("editor", 75))
  it.each<{ desc: string; target: DropTarget; dock: Rect | null; sizes?: Record<string, { width: number; height: number }>; expected: number }>([
    { desc: "the right edge with a remembered 256 px in a 1000 px dock", target: { kind: "edge", zone: "right" }, dock, sizes: { explorer: { width: 256, height: 600 } }, expected: 25.6 },
    { desc: "the right edge of a 300 px dock stops at 60", target: { kind: "edge", zone: "right" }, dock: { ...dock, width: 300 }, sizes: { explorer: { width: 256, height: 600 } }, expected: 60 },
    { desc: "the bottom edge uses the default height", target: { kind: "edge", zone: "bottom" }, dock, expected: (220 / 600) * 100 },
    { desc: "an edge of an unmeasured dock", target: { kind: "edge", zone: "left" }, dock: null, expected: 30 },
    { desc: "a panel's centre", target: { kind: "panel", panel: "editor", zone: "center" }, dock, expected: 50 },
    // The editor is 744 px of 75%: after the explorer leaves it would be 992 px; 256 px of that.
    { desc: "a panel's side, from its extent after the move", target: { kind: "panel", panel: "editor", zone: "left" }, dock, sizes: { explorer: { width: 256, height: 600 } }, expected: (256 / 992) * 100 },
  ])("share: $desc", ({ target, dock, sizes = {}, expected }) => {
    expect(dropShare({ tree, hidden: [], moved: "explorer", target, sizes, dock, panels })).toBeCloseTo(expected, 6)
  })

  it.each<{ target: DropTarget | null; label: string }>([
    { target: { kind: "edge", zone: "left" }, label: "Dock to the left" },
    { target: { kind: "edge", zone: "right" }, label: "Dock to the right" },
    { target: { kind: "edge", zone: "top" }, label: "Dock across the top" },
    { target: { kind: "edge", zone: "bottom" }, label: "Dock across the bottom" },
    { target: { kind: "panel", panel: "editor", zone: "center" }, label: "Swap with Editor" },
    { target: { kind: "panel", panel: "editor", zone: "top" }, label: "Split Editor" },
    { target: null, label: "Explorer" },
  ])("labels a drag to $label", ({ target, label }) => {
    expect(dragLabel("explorer", target)).toBe(label)
  })
})

describe("stored layouts", () => {
  const stored = (tree: unknown, extra: Record<string, unknown> = {}) => ({ version: 2, tree, hidden: [], sizes: {}, ...extra })

  it.each<{ desc: string; value: unknown }>([
    { desc: "nothing stored", value: undefined },
    { desc: "not an object", value: "row" },
    { desc: "version 3", value: { ...stored(row(100, leaf("explorer", 50), leaf("editor", 50))), version: 3 } },
    { desc: "an unknown panel", value: stored(row(100, leaf("explorer", 50), { type: "leaf", panel: "assistant", size: 50 })) },
    { desc: "a size that is not a number", value: stored(row(100, leaf("explorer", 50), { type: "leaf", panel: "editor", size: "50" })) },
    { desc: "an unknown direction", value: stored({ type: "split", dir: "diagonal", size: 100, children: [] }) },
    { desc: "children that are not a list", value: stored({ type: "split", dir: "row", size: 100, children: {} }) },
    { desc: "a node of no known type", value: stored({ type: "tabs", panel: "editor", size: 100 }) },
  ])("$desc gives the defaults", ({ value }) => {
    expect(readStoredLayout(value)).toEqual({ tree: defaultLayoutTree, hidden: [], sizes: {} })
  })

  it("a tree of the editor alone gains the explorer on its right at 18", () => {
    expect(rounded(readStoredLayout(stored(leaf("editor", 100))).tree)).toEqual(row(100, leaf("editor", 82), leaf("explorer", 18)))
  })

  it("a version 1 layout is read like version 2, duplicates dropped and the lists filtered", () => {
    const layout = readStoredLayout({
      version: 1,
      tree: col(100, leaf("editor", 60), leaf("explorer", 30), leaf("editor", 10)),
      hidden: ["explorer", "assistant", 4, "explorer"],
      sizes: { explorer: { width: 300, height: 200 }, editor: { width: -1, height: 400 }, assistant: { width: 5, height: 5 } },
    })
    expect(rounded(layout.tree)).toEqual(col(100, leaf("editor", 66.67), leaf("explorer", 33.33)))
    expect(layout.hidden).toEqual(["explorer"])
    expect(layout.sizes).toEqual({ explorer: { width: 300, height: 200 } })
  })
})
