/**
 * The controls layer over the hovered or selected table: the hovered edge highlighted, and a drag of the
 * table's outer left or right edge that resizes the whole table, anchoring it at the opposite edge.
 */
import { NodeSelection, Plugin, PluginKey } from "prosemirror-state"
import type { EditorView } from "prosemirror-view"
import { createElement } from "react"
import { createRoot, type Root } from "react-dom/client"
import { Button } from "../../shell"
import { attachBlockDragHandle } from "../blockDragHandle"

export const tableControlsKey = new PluginKey("tableControls")

/** How near an edge the pointer must be to hover it, in pixels. */
export const edgeHover = 4
/** How far outside a hovered table the pointer may go before its controls hide, in pixels. */
export const hoverBand = 40
/** The narrowest a column gets when the whole table is resized, in pixels. */
export const minTableColumnWidth = 25

type Edge = "left" | "right" | "top" | "bottom"

interface Hover {
  readonly table: HTMLTableElement
  readonly edge: Edge | null
  /** Whether the edge is the table's outer left or right edge. */
  readonly outer: boolean
}

function scrollWrapperOf(table: HTMLTableElement): HTMLElement {
  return table.closest<HTMLElement>(".pm-table-scroll") ?? table.closest<HTMLElement>(".tableWrapper") ?? table
}

/** The table node's position for a table element of this view; null when none is there. */
function tablePosOf(view: EditorView, table: HTMLTableElement): number | null {
  try {
    const $pos = view.state.doc.resolve(view.posAtDOM(table, 0))
    for (let depth = $pos.depth; depth > 0; depth--) if ($pos.node(depth).type.name === "table") return $pos.before(depth)
  } catch {
    return null
  }
  return null
}

function activeTable(view: EditorView): HTMLTableElement | null {
  const { selection } = view.state
  let pos: number | null = null
  if (selection instanceof NodeSelection && selection.node.type.name === "table") pos = selection.from
  else {
    const $head = selection.$head
    for (let depth = $head.depth; depth > 0; depth--) {
      if ($head.node(depth).type.name === "table") {
        pos = $head.before(depth)
        break
      }
    }
  }
  if (pos === null) return null
  const dom = view.nodeDOM(pos)
  return dom instanceof HTMLElement ? dom.querySelector("table") : null
}

export interface RowSpan {
  readonly top: number
  readonly bottom: number
}

/**
 * The spans a left or right edge highlight covers: one per run of rows, a page-break row ending a run, so
 * that the line never crosses the gap between two pages.
 */
export function edgeRuns(rows: ReadonlyArray<RowSpan & { readonly pageBreak: boolean }>): RowSpan[] {
  const runs: RowSpan[] = []
  let run: { top: number; bottom: number } | null = null
  for (const row of rows) {
    if (row.pageBreak) {
      if (run) runs.push(run)
      run = null
    } else if (run) run.bottom = Math.max(run.bottom, row.bottom)
    else run = { top: row.top, bottom: row.bottom }
  }
  if (run) runs.push(run)
  return runs
}

function nearestEdge(cell: HTMLElement, x: number, y: number): { edge: Edge; distance: number } {
  const rect = cell.getBoundingClientRect()
  const distances: Array<[Edge, number]> = [
    ["left", Math.abs(x - rect.left)],
    ["right", Math.abs(rect.right - x)],
    ["top", Math.abs(y - rect.top)],
    ["bottom", Math.abs(rect.bottom - y)],
  ]
  distances.sort((a, b) => a[1] - b[1])
  return { edge: distances[0][0], distance: distances[0][1] }
}

class TableControlsView {
  readonly layer: HTMLDivElement
  private readonly line: HTMLDivElement
  private readonly handle: HTMLDivElement
  private readonly handleRoot: Root
  private readonly dragHandle: ReturnType<typeof attachBlockDragHandle>
  private moving: HTMLTableElement | null = null
  private hover: Hover | null = null
  private shown: HTMLTableElement | null = null
  private resizing: (() => void) | null = null
  private frame = 0
  private lastPointer = { x: Number.NaN, y: Number.NaN }

  constructor(private readonly view: EditorView) {
    this.layer = document.createElement("div")
    this.layer.className = "pm-table-controls"
    this.layer.contentEditable = "false"
    this.layer.hidden = true
    this.line = document.createElement("div")
    this.line.className = "pm-table-border-hover"
    this.line.setAttribute("aria-hidden", "true")
    Object.assign(this.line.style, { position: "absolute", inset: "0px", pointerEvents: "none" })
    // The move handle drags the shown table among the blocks, its scroll wrapper as the picture.
    this.handle = document.createElement("div")
    this.handle.className = "pm-table-move-handle"
    this.handleRoot = createRoot(this.handle)
    this.handleRoot.render(createElement(Button, { variant: "transparent", size: "xs", icon: "drag-handle", title: "Move table", tooltip: "Move table", tooltipOrientation: "top" }))
    this.layer.append(this.line, this.handle)
    this.dragHandle = attachBlockDragHandle({
      view,
      getPos: () => (this.shown ? (tablePosOf(view, this.shown) ?? undefined) : undefined),
      nodeType: "table",
      dom: this.handle,
      ghostSource: () => (this.shown ? scrollWrapperOf(this.shown) : this.handle),
      onMovingChange: (moving) => {
        const wrapper = this.shown ? scrollWrapperOf(this.shown) : null
        this.moving = moving ? this.shown : null
        wrapper?.toggleAttribute("data-moving", moving)
        if (!moving) this.setHover(null)
      },
    })
    view.dom.parentElement?.append(this.layer)
    window.addEventListener("pointermove", this.onPointerMove)
    window.addEventListener("resize", this.schedule)
    document.documentElement.addEventListener("pointerleave", this.drop)
    view.dom.addEventListener("keydown", this.drop)
    view.dom.addEventListener("pointerdown", this.onPointerDown, true)
    view.dom.parentElement?.addEventListener("scroll", this.schedule)
  }

  private readonly onPointerMove = (event: PointerEvent) => {
    if (this.resizing || this.moving) return
    if (event.clientX === this.lastPointer.x && event.clientY === this.lastPointer.y) return
    this.lastPointer = { x: event.clientX, y: event.clientY }
    if (event.target instanceof globalThis.Node && this.layer.contains(event.target)) return
    const cell = event.target instanceof Element ? event.target.closest<HTMLElement>("td, th") : null
    const table = cell?.closest("table")
    if (cell && table && this.view.dom.contains(table)) {
      const { edge, distance } = nearestEdge(cell, event.clientX, event.clientY)
      const hovered = distance <= edgeHover ? edge : null
      const row = cell.parentElement
      const outer = (hovered === "left" && row?.firstElementChild === cell) || (hovered === "right" && row?.lastElementChild === cell)
      this.setHover({ table, edge: hovered, outer })
      return
    }
    if (this.hover) {
      const rect = this.hover.table.getBoundingClientRect()
      const inside =
        event.clientX >= rect.left - hoverBand && event.clientX <= rect.right + hoverBand && event.clientY >= rect.top - hoverBand && event.clientY <= rect.bottom + hoverBand
      this.setHover(inside ? { ...this.hover, edge: null, outer: false } : null)
    }
  }

  private readonly drop = () => {
    if (!this.resizing) this.setHover(null)
  }

  private setHover(hover: Hover | null): void {
    this.hover = hover
    this.view.dom.classList.toggle("table-edge-resize-cursor", hover?.outer === true)
    this.schedule()
  }

  private readonly schedule = () => {
    if (this.frame) return
    this.frame = requestAnimationFrame(() => {
      this.frame = 0
      this.render()
    })
  }

  update(): void {
    this.schedule()
  }

  private render(): void {
    const hovered = this.moving ?? (this.hover?.table.isConnected ? this.hover.table : null)
    const table = hovered ?? activeTable(this.view)
    this.shown = table
    const parent = this.view.dom.parentElement
    if (!table || !parent || !table.isConnected || tablePosOf(this.view, table) === null) {
      this.layer.hidden = true
      this.layer.removeAttribute("data-border-hover")
      this.layer.removeAttribute("data-hovered-table")
      return
    }
    const base = parent.getBoundingClientRect()
    const wrapper = scrollWrapperOf(table).getBoundingClientRect()
    const box = table.getBoundingClientRect()
    const left = wrapper.left - base.left + parent.scrollLeft
    const top = box.top - base.top + parent.scrollTop
    Object.assign(this.layer.style, { position: "absolute", left: `${left}px`, top: `${top}px`, width: `${wrapper.width}px`, height: `${box.height}px`, pointerEvents: "none" })
    this.layer.hidden = false
    this.layer.dataset.state = hovered ? "hover" : "active"
    this.layer.toggleAttribute("data-hovered-table", hovered !== null)
    this.handle.hidden = hovered === null

    const edge = hovered ? this.hover?.edge : null
    this.layer.toggleAttribute("data-border-hover", Boolean(edge))
    this.line.hidden = !edge
    if (!edge) return
    const lineAt = (left: number, top: number, width: number, height: number) => {
      const line = document.createElement("div")
      Object.assign(line.style, { position: "absolute", pointerEvents: "none", left: `${left}px`, top: `${top}px`, width: `${width}px`, height: `${height}px` })
      return line
    }
    if (edge === "top" || edge === "bottom") {
      this.line.replaceChildren(lineAt(0, edge === "top" ? -1 : box.height - 1, box.width, 2))
      return
    }
    const x = (edge === "left" ? box.left : box.right) - wrapper.left
    const rows = Array.from(table.rows, (row) => {
      const rect = row.getBoundingClientRect()
      return { top: rect.top - box.top, bottom: rect.bottom - box.top, pageBreak: row.classList.contains("pm-page-break") }
    })
    this.line.replaceChildren(...edgeRuns(rows).map((run) => lineAt(x - 1, run.top, 2, run.bottom - run.top)))
  }

  private readonly onPointerDown = (event: PointerEvent) => {
    const hover = this.hover
    if (event.button !== 0 || !hover?.outer || !this.view.editable) return
    const pos = tablePosOf(this.view, hover.table)
    if (pos === null) return
    event.preventDefault()
    event.stopPropagation()
    const edge = hover.edge as "left" | "right"
    const wrapper = scrollWrapperOf(hover.table)
    const container = wrapper.parentElement ?? this.view.dom
    const box = hover.table.getBoundingClientRect()
    const bounds = container.getBoundingClientRect()
    const startX = event.clientX
    const startWidth = box.width
    const columns = Math.max(1, this.view.state.doc.nodeAt(pos)?.firstChild?.childCount ?? 1)
    const min = minTableColumnWidth * columns
    const max = Math.max(min, edge === "left" ? box.right - bounds.left : bounds.right - box.left)
    let width = startWidth
    this.view.dom.classList.add("resize-cursor")
    const move = (moved: PointerEvent) => {
      const delta = moved.clientX - startX
      width = Math.round(Math.min(Math.max(edge === "left" ? startWidth - delta : startWidth + delta, min), max))
      wrapper.style.width = `${width}px`
      wrapper.style.marginLeft = edge === "left" ? "auto" : "0px"
    }
    const finish = () => {
      window.removeEventListener("pointermove", move)
      window.removeEventListener("pointerup", up)
      this.view.dom.classList.remove("resize-cursor")
      this.resizing = null
    }
    const up = () => {
      finish()
      const node = this.view.state.doc.nodeAt(pos)
      if (node?.type.name === "table") {
        const attrs = { ...node.attrs, width, widthAnchor: edge === "left" ? "right" : "left" }
        this.view.dispatch(this.view.state.tr.setNodeMarkup(pos, undefined, attrs))
      }
      this.setHover(null)
    }
    window.addEventListener("pointermove", move)
    window.addEventListener("pointerup", up)
    this.resizing = finish
  }

  destroy(): void {
    this.dragHandle.destroy()
    this.resizing?.()
    cancelAnimationFrame(this.frame)
    window.removeEventListener("pointermove", this.onPointerMove)
    window.removeEventListener("resize", this.schedule)
    document.documentElement.removeEventListener("pointerleave", this.drop)
    this.view.dom.removeEventListener("keydown", this.drop)
    this.view.dom.removeEventListener("pointerdown", this.onPointerDown, true)
    this.view.dom.parentElement?.removeEventListener("scroll", this.schedule)
    this.layer.remove()
    // Unmounting while the view itself is torn down inside a React render is refused; wait a turn.
    const root = this.handleRoot
    queueMicrotask(() => root.unmount())
  }
}

/** The controls layer of the tables of an editor. */
export function tableControls(): Plugin {
  return new Plugin({ key: tableControlsKey, view: (view) => new TableControlsView(view) })
}
