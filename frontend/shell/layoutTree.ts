// The dock's model as plain values: the tree of splits holding the panels, the operations that change
// it, the drop targets of a panel drag and the stored form. Sizes are percentages of the parent.

/** The panels the dock places, in tree order of the default layout. */
export const dockPanels = ["explorer", "editor"] as const

export type PanelId = (typeof dockPanels)[number]

/** "row" puts the children side by side, "col" stacks them. */
export type SplitDirection = "row" | "col"

export interface LayoutLeaf {
  readonly type: "leaf"
  readonly panel: PanelId
  /** Share of the parent, in percent; the root's is 100. */
  readonly size: number
}

export interface LayoutSplit {
  readonly type: "split"
  readonly dir: SplitDirection
  readonly size: number
  readonly children: readonly LayoutNode[]
}

export type LayoutNode = LayoutLeaf | LayoutSplit

export type Zone = "left" | "right" | "top" | "bottom"

export type DropTarget = { readonly kind: "edge"; readonly zone: Zone } | { readonly kind: "panel"; readonly panel: PanelId; readonly zone: Zone | "center" }

export interface PanelSize {
  readonly width: number
  readonly height: number
}

/** The last measured size of each placed panel, in pixels. */
export type PanelSizes = Partial<Record<PanelId, PanelSize>>

/** layout.json `workspace-layout`. */
export interface WorkspaceLayout {
  readonly version: 2
  readonly tree: LayoutNode
  readonly hidden: readonly PanelId[]
  readonly sizes: PanelSizes
}

export interface PanelDefaults {
  /** Share in percent when the panel is added to a layout. */
  readonly share: number
  readonly width: number
  readonly height: number
  /** Smallest size in pixels. */
  readonly min: number
}

export const panelDefaults: Readonly<Record<PanelId, PanelDefaults>> = {
  explorer: { share: 18, width: 256, height: 220, min: 180 },
  editor: { share: 56, width: 720, height: 460, min: 320 },
}

export const panelInfo: Readonly<Record<PanelId, { readonly title: string; readonly hideable: boolean; readonly maximisable: boolean }>> = {
  explorer: { title: "Explorer", hideable: true, maximisable: false },
  editor: { title: "Editor", hideable: false, maximisable: true },
}

/** Drawn as about 24% and 76%: a split's children are scaled to fill it. */
export const defaultLayoutTree: LayoutNode = {
  type: "split",
  dir: "row",
  size: 100,
  children: [
    { type: "leaf", panel: "explorer", size: panelDefaults.explorer.share },
    { type: "leaf", panel: "editor", size: panelDefaults.editor.share },
  ],
}

const zoneOrder: readonly Zone[] = ["left", "right", "top", "bottom"]

export function isDockPanel(value: unknown): value is PanelId {
  return typeof value === "string" && (dockPanels as readonly string[]).includes(value)
}

export function zoneDirection(zone: Zone): SplitDirection {
  return zone === "left" || zone === "right" ? "row" : "col"
}

/** Whether the moved panel goes before the target (left, top) or after it. */
function placedFirst(zone: Zone): boolean {
  return zone === "left" || zone === "top"
}

export function containsPanel(node: LayoutNode | null, panel: PanelId): boolean {
  if (!node) return false
  return node.type === "leaf" ? node.panel === panel : node.children.some((child) => containsPanel(child, panel))
}

/** The panels of a tree in tree order (depth first). */
export function panelsOf(node: LayoutNode | null): PanelId[] {
  if (!node) return []
  return node.type === "leaf" ? [node.panel] : node.children.flatMap(panelsOf)
}

function withSize(node: LayoutNode, size: number): LayoutNode {
  return node.size === size ? node : { ...node, size }
}

/**
 * The tree with empty splits dropped, a split directly inside a split of the same direction lifted into
 * it, a split of one child replaced by that child (with the split's size), and every split's children
 * rescaled to total 100 (equal shares when their total is 0). Null when nothing remains.
 */
export function simplify(node: LayoutNode | null): LayoutNode | null {
  if (!node) return null
  if (node.type === "leaf") return node
  const children: LayoutNode[] = []
  for (const original of node.children) {
    const child = simplify(original)
    if (!child) continue
    if (child.type === "split" && child.dir === node.dir) {
      for (const grandchild of child.children) children.push(withSize(grandchild, (grandchild.size * child.size) / 100))
    } else {
      children.push(child)
    }
  }
  if (children.length === 0) return null
  if (children.length === 1) return withSize(children[0], node.size)
  const total = children.reduce((sum, child) => sum + child.size, 0)
  const scaled = children.map((child) => withSize(child, total > 0 ? (child.size * 100) / total : 100 / children.length))
  return { type: "split", dir: node.dir, size: node.size, children: scaled }
}

/** A new share of a moved panel is kept between 10 and 90 percent. */
export function clampShare(share: number): number {
  return Math.min(90, Math.max(10, share))
}

function removeLeaf(node: LayoutNode, panel: PanelId, grow: PanelId | null): LayoutNode | null {
  if (node.type === "leaf") return node.panel === panel ? null : node
  if (!containsPanel(node, panel)) return node
  const index = node.children.findIndex((child) => child.type === "leaf" && child.panel === panel)
  if (index < 0) {
    return { ...node, children: node.children.map((child) => removeLeaf(child, panel, grow)).filter((child) => child !== null) }
  }
  const freed = node.children[index].size
  const rest = node.children.filter((_, at) => at !== index)
  const heir = grow === null ? -1 : rest.findIndex((child) => containsPanel(child, grow))
  return { ...node, children: heir < 0 ? rest : rest.map((child, at) => (at === heir ? withSize(child, child.size + freed) : child)) }
}

/** The tree without the panel's leaf; its size goes to the sibling holding `grow`, if any. Simplified. */
export function removePanel(tree: LayoutNode | null, panel: PanelId, grow: PanelId | null = null): LayoutNode | null {
  if (!tree) return null
  return simplify(removeLeaf(tree, panel, grow))
}

/** Replaces the target's leaf by a split of `moved` at `share` and the target at the rest. */
export function splitLeaf(tree: LayoutNode, target: PanelId, moved: PanelId, zone: Zone, share: number): LayoutNode {
  if (tree.type === "leaf") {
    if (tree.panel !== target) return tree
    const movedLeaf: LayoutLeaf = { type: "leaf", panel: moved, size: share }
    const targetLeaf: LayoutLeaf = { type: "leaf", panel: target, size: 100 - share }
    return { type: "split", dir: zoneDirection(zone), size: tree.size, children: placedFirst(zone) ? [movedLeaf, targetLeaf] : [targetLeaf, movedLeaf] }
  }
  return { ...tree, children: tree.children.map((child) => splitLeaf(child, target, moved, zone, share)) }
}

function swapLeaves(node: LayoutNode, a: PanelId, b: PanelId): LayoutNode {
  if (node.type === "leaf") return node.panel === a ? { ...node, panel: b } : node.panel === b ? { ...node, panel: a } : node
  return { ...node, children: node.children.map((child) => swapLeaves(child, a, b)) }
}

/** Docks `moved` at a zone of the target panel: the centre swaps them, a side splits the target. */
export function dockAtPanel(tree: LayoutNode, moved: PanelId, target: PanelId, zone: Zone | "center", share: number): LayoutNode {
  if (moved === target || !containsPanel(tree, target)) return tree
  if (zone === "center") return swapLeaves(tree, moved, target)
  const without = removePanel(tree, moved, target)
  if (!without) return tree
  return simplify(splitLeaf(without, target, moved, zone, share)) ?? tree
}

/** Docks `moved` along an edge of the whole dock, at `share` of it. */
export function dockAtEdge(tree: LayoutNode, moved: PanelId, zone: Zone, share = 30): LayoutNode {
  const rest = removePanel(tree, moved)
  const movedLeaf: LayoutLeaf = { type: "leaf", panel: moved, size: share }
  if (!rest) return { ...movedLeaf, size: 100 }
  const restNode = withSize(rest, 100 - share)
  const root: LayoutSplit = { type: "split", dir: zoneDirection(zone), size: 100, children: placedFirst(zone) ? [movedLeaf, restNode] : [restNode, movedLeaf] }
  return simplify(root) ?? tree
}

/** The tree after dropping `moved` at `target` with its (clamped) share. */
export function dropTree(tree: LayoutNode, moved: PanelId, target: DropTarget, share: number): LayoutNode {
  const clamped = clampShare(share)
  return target.kind === "edge" ? dockAtEdge(tree, moved, target.zone, clamped) : dockAtPanel(tree, moved, target.panel, target.zone, clamped)
}

/**
 * What the dock draws: the maximised panel alone, or the tree with the hidden panels taken out (their
 * space going to the child that holds the editor). Null when every panel is hidden.
 */
export function visibleTree(tree: LayoutNode, hidden: readonly PanelId[], maximized: PanelId | null): LayoutNode | null {
  if (maximized) return { type: "leaf", panel: maximized, size: 100 }
  let visible: LayoutNode | null = tree
  for (const panel of hidden) visible = removePanel(visible, panel, "editor")
  return visible
}

function visiblePanels(node: LayoutNode, hidden: readonly PanelId[]): PanelId[] {
  return panelsOf(node).filter((panel) => !hidden.includes(panel))
}

function samePanels(a: readonly PanelId[], b: readonly PanelId[]): boolean {
  return a.length === b.length && a.every((panel) => b.includes(panel))
}

function sizesAfterResize(split: LayoutSplit, hidden: readonly PanelId[], percentages: readonly number[]): number[] {
  const visible = split.children.map((child) => visiblePanels(child, hidden).length > 0)
  const hiddenTotal = split.children.reduce((sum, child, at) => (visible[at] ? sum : sum + child.size), 0)
  let next = 0
  const assigned = split.children.map((child, at) => (visible[at] ? percentages[next++] : child.size))
  const editorAt = split.children.findIndex((child, at) => visible[at] && containsPanel(child, "editor"))
  if (editorAt < 0) return assigned.map((size, at) => (visible[at] ? (size * (100 - hiddenTotal)) / 100 : size))
  const given = Math.min(hiddenTotal, assigned[editorAt])
  return assigned.map((size, at) => {
    if (at === editorAt) return size - given
    if (!visible[at] && given < hiddenTotal) return (size * given) / hiddenTotal
    return size
  })
}

function applySplitSizes(node: LayoutNode, hidden: readonly PanelId[], percentages: readonly number[], rendered: readonly (readonly PanelId[])[]): LayoutNode | null {
  if (node.type === "leaf") return null
  const visibleChildren = node.children.map((child) => visiblePanels(child, hidden)).filter((panels) => panels.length > 0)
  if (visibleChildren.length === rendered.length && visibleChildren.every((panels, at) => samePanels(panels, rendered[at]))) {
    const sizes = sizesAfterResize(node, hidden, percentages)
    if (sizes.every((size, at) => Math.abs(size - node.children[at].size) < 0.01)) return node
    return { ...node, children: node.children.map((child, at) => withSize(child, sizes[at])) }
  }
  for (let at = 0; at < node.children.length; at += 1) {
    const changed = applySplitSizes(node.children[at], hidden, percentages, rendered)
    if (changed) return changed === node.children[at] ? node : { ...node, children: node.children.map((child, index) => (index === at ? changed : child)) }
  }
  return null
}

/**
 * The tree after the user resized a drawn split: `percentages` are its children's new shares and
 * `rendered` the panels each of them holds. The split of the tree whose visible children match is
 * found depth first; the space of its wholly hidden children is kept for them out of the editor's
 * share where it can be. Unchanged (the same object) when no share moved by 0.01 or more.
 */
export function updateSplitSizes(tree: LayoutNode, hidden: readonly PanelId[], percentages: readonly number[], rendered: readonly (readonly PanelId[])[]): LayoutNode {
  return applySplitSizes(tree, hidden, percentages, rendered) ?? tree
}

export interface Rect {
  readonly left: number
  readonly top: number
  readonly width: number
  readonly height: number
}

function nearest(distances: Readonly<Record<Zone, number>>): { readonly zone: Zone; readonly distance: number } {
  let best: Zone = "left"
  for (const zone of zoneOrder) if (distances[zone] < distances[best]) best = zone
  return { zone: best, distance: distances[best] }
}

function contains(rect: Rect, x: number, y: number): boolean {
  return x >= rect.left && x <= rect.left + rect.width && y >= rect.top && y <= rect.top + rect.height
}

/**
 * Where a dragged panel would land with the pointer at (x, y): an edge of the dock when the pointer is
 * within its band (44 px, or 12% of the dock's extent when that is less), else a side or the centre of
 * the panel under the pointer, else nowhere. Rectangles are the ones measured when the drag started.
 */
export function findDropTarget(x: number, y: number, dock: Rect, panels: Partial<Record<PanelId, Rect>>, dragged: PanelId): DropTarget | null {
  const bandX = Math.min(44, dock.width * 0.12)
  const bandY = Math.min(44, dock.height * 0.12)
  if (bandX > 0 && bandY > 0) {
    const edge = nearest({
      left: (x - dock.left) / bandX,
      right: (dock.left + dock.width - x) / bandX,
      top: (y - dock.top) / bandY,
      bottom: (dock.top + dock.height - y) / bandY,
    })
    if (edge.distance <= 1) return { kind: "edge", zone: edge.zone }
  }
  for (const panel of dockPanels) {
    const rect = panels[panel]
    if (panel === dragged || !rect || rect.width <= 0 || rect.height <= 0 || !contains(rect, x, y)) continue
    const side = nearest({
      left: (x - rect.left) / rect.width,
      right: (rect.left + rect.width - x) / rect.width,
      top: (y - rect.top) / rect.height,
      bottom: (rect.top + rect.height - y) / rect.height,
    })
    return { kind: "panel", panel, zone: side.distance > 0.28 ? "center" : side.zone }
  }
  return null
}

export function sameTarget(a: DropTarget | null, b: DropTarget | null): boolean {
  if (!a || !b) return a === b
  return a.kind === b.kind && a.zone === b.zone && (a.kind === "edge" || (b.kind === "panel" && a.panel === b.panel))
}

function preferredSize(panel: PanelId, dir: SplitDirection, sizes: PanelSizes): number {
  const remembered = sizes[panel]
  return dir === "row" ? (remembered?.width ?? panelDefaults[panel].width) : (remembered?.height ?? panelDefaults[panel].height)
}

/** The panel's share of the whole dock along a direction in a drawn tree, from 0 to 1; null when absent. */
export function fractionAlong(node: LayoutNode | null, panel: PanelId, dir: SplitDirection): number | null {
  if (!node) return null
  if (node.type === "leaf") return node.panel === panel ? 1 : null
  const total = node.children.reduce((sum, child) => sum + child.size, 0)
  for (const child of node.children) {
    const inner = fractionAlong(child, panel, dir)
    if (inner === null) continue
    if (node.dir !== dir) return inner
    return total > 0 ? (inner * child.size) / total : inner / node.children.length
  }
  return null
}

export interface ShareInput {
  readonly tree: LayoutNode
  readonly hidden: readonly PanelId[]
  readonly moved: PanelId
  readonly target: DropTarget
  readonly sizes: PanelSizes
  readonly dock: Rect | null
  readonly panels: Partial<Record<PanelId, Rect>>
}

/** The share in percent the moved panel gets when dropped at the target (before clamping). */
export function dropShare({ tree, hidden, moved, target, sizes, dock, panels }: ShareInput): number {
  if (target.kind === "edge") {
    const dir = zoneDirection(target.zone)
    const extent = dock ? (dir === "row" ? dock.width : dock.height) : 0
    if (!(extent >= 1)) return 30
    return Math.min(60, Math.max(panelDefaults[moved].min / extent, preferredSize(moved, dir, sizes) / extent) * 100)
  }
  if (target.zone === "center") return 50
  const dir = zoneDirection(target.zone)
  const rect = panels[target.panel]
  const measured = rect ? (dir === "row" ? rect.width : rect.height) : 0
  const now = fractionAlong(visibleTree(tree, hidden, null), target.panel, dir)
  const after = fractionAlong(visibleTree(removePanel(tree, moved, target.panel) ?? tree, hidden, null), target.panel, dir)
  if (!(measured >= 1) || !now || !after) return 50
  const extent = (measured / now) * after
  if (!(extent >= 1)) return 50
  return Math.min(100 - (panelDefaults[target.panel].min / extent) * 100, Math.max((panelDefaults[moved].min / extent) * 100, (preferredSize(moved, dir, sizes) / extent) * 100))
}

const edgeLabels: Readonly<Record<Zone, string>> = {
  left: "Dock to the left",
  right: "Dock to the right",
  top: "Dock across the top",
  bottom: "Dock across the bottom",
}

/** The text beside the pointer while a panel is dragged. */
export function dragLabel(panel: PanelId, target: DropTarget | null): string {
  if (!target) return panelInfo[panel].title
  if (target.kind === "edge") return edgeLabels[target.zone]
  const title = panelInfo[target.panel].title
  return target.zone === "center" ? "Swap with " + title : "Split " + title
}

// Stored layouts.

function isRecord(value: unknown): value is Record<string, unknown> {
  return typeof value === "object" && value !== null && !Array.isArray(value)
}

/** Whether a stored value is a tree this dock can draw: numeric sizes, dock panels, known directions. */
export function isValidTree(value: unknown): value is LayoutNode {
  if (!isRecord(value) || typeof value.size !== "number" || !Number.isFinite(value.size)) return false
  if (value.type === "leaf") return isDockPanel(value.panel)
  if (value.type === "split") return (value.dir === "row" || value.dir === "col") && Array.isArray(value.children) && value.children.every(isValidTree)
  return false
}

function keepFirstLeaves(node: LayoutNode, seen: Set<PanelId>): LayoutNode | null {
  if (node.type === "leaf") {
    if (seen.has(node.panel)) return null
    seen.add(node.panel)
    return { type: "leaf", panel: node.panel, size: node.size }
  }
  const children = node.children.map((child) => keepFirstLeaves(child, seen)).filter((child) => child !== null)
  return { type: "split", dir: node.dir, size: node.size, children }
}

/**
 * A valid stored tree made whole: each panel's first leaf kept, simplified, and every dock panel it
 * lacks added to the right of the last panel at its default share.
 */
export function sanitizeTree(tree: LayoutNode): LayoutNode {
  let result = simplify(keepFirstLeaves(tree, new Set()))
  for (const panel of dockPanels) {
    if (!result) break
    if (containsPanel(result, panel)) continue
    const last = panelsOf(result).at(-1)!
    result = simplify(splitLeaf(result, last, panel, "right", panelDefaults[panel].share))
  }
  return result ?? defaultLayoutTree
}

export interface LoadedLayout {
  readonly tree: LayoutNode
  readonly hidden: PanelId[]
  readonly sizes: PanelSizes
}

export const defaultLoadedLayout: LoadedLayout = { tree: defaultLayoutTree, hidden: [], sizes: {} }

function isPositive(value: unknown): value is number {
  return typeof value === "number" && Number.isFinite(value) && value > 0
}

/** Reads layout.json `workspace-layout`; anything that is not a version 1 or 2 layout with a valid tree gives the defaults. */
export function readStoredLayout(value: unknown): LoadedLayout {
  if (!isRecord(value) || (value.version !== 1 && value.version !== 2) || !isValidTree(value.tree)) return defaultLoadedLayout
  const hidden = Array.isArray(value.hidden) ? [...new Set(value.hidden.filter(isDockPanel))] : []
  const sizes: { [panel in PanelId]?: PanelSize } = {}
  if (isRecord(value.sizes)) {
    for (const panel of dockPanels) {
      const size = value.sizes[panel]
      if (isRecord(size) && isPositive(size.width) && isPositive(size.height)) sizes[panel] = { width: size.width, height: size.height }
    }
  }
  return { tree: sanitizeTree(value.tree), hidden, sizes }
}
