/**
 * Moving tables, images and dividers with the pointer: a press selects the node, a drag beyond 4 px shows
 * a floating copy and a drop line between the blocks of a container, and the release moves the node in one
 * transaction. ProseMirror's own drag and drop is not used for these nodes.
 */
import type { Node, ResolvedPos } from "prosemirror-model"
import { NodeSelection, type EditorState, type Transaction } from "prosemirror-state"
import type { EditorView } from "prosemirror-view"

export interface BlockDragHandleOptions {
  readonly view: EditorView
  readonly getPos: () => number | undefined
  readonly nodeType: string
  readonly dom: HTMLElement
  readonly isSurface?: (event: Event) => boolean
  readonly ghostSource?: (element: HTMLElement) => HTMLElement
  readonly onMovingChange?: (moving: boolean) => void
}

export interface DropTarget {
  readonly pos: number
  readonly top: number
  readonly left: number
  readonly width: number
}

const dragThreshold = 4
const scrollBand = 48
const maxScrollStep = 16
const tableGhostHeight = 240

/** Pixels to scroll in one frame with the pointer `distance` px inside the container's edge. */
export function autoScrollStep(distance: number): number {
  return Math.ceil(((scrollBand - Math.max(0, distance)) / scrollBand) * maxScrollStep)
}

/**
 * The move of the node at `from` to `target` as one transaction, or null when it is not of `nodeType` any
 * more or the target is its own place. A parent that cannot lose the node keeps an empty paragraph.
 */
export function moveBlock(state: EditorState, from: number, nodeType: string, target: number): Transaction | null {
  const node = state.doc.nodeAt(from)
  if (!node || node.type.name !== nodeType) return null
  const end = from + node.nodeSize
  if (target === from || target === end) return null
  const $from = state.doc.resolve(from)
  const tr = state.tr
  const index = $from.index()
  if ($from.parent.canReplace(index, index + 1)) tr.delete(from, end)
  else tr.replaceWith(from, end, state.schema.nodes.paragraph.create())
  const at = tr.mapping.map(target)
  tr.insert(at, node)
  return tr.setSelection(NodeSelection.create(tr.doc, at)).scrollIntoView()
}

function isTablePart(node: Node): boolean {
  return Boolean(node.type.spec.tableRole)
}

/** The container a dragged node may land in: its depth at `$pos` and where its content starts. */
function dropContainer(view: EditorView, $pos: ResolvedPos, node: Node, x: number, y: number): { node: Node; start: number } {
  if (node.type.spec.tableRole === "table") return { node: $pos.parent, start: $pos.start() }
  const under = document.elementFromPoint?.(x, y)
  const cell = under?.closest("td, th")
  if (cell && view.dom.contains(cell)) {
    try {
      const $cell = view.state.doc.resolve(view.posAtDOM(cell, 0))
      for (let depth = $cell.depth; depth > 0; depth -= 1) {
        if ($cell.node(depth).type.spec.tableRole === "cell") return { node: $cell.node(depth), start: $cell.start(depth) }
      }
    } catch {
      // A cell the view does not know falls through to the node's own container.
    }
  }
  let depth = $pos.depth
  while (depth > 0 && isTablePart($pos.node(depth))) depth -= 1
  return { node: $pos.node(depth), start: $pos.start(depth) }
}

/** The drop line closest to the pointer among the container's children, or null. */
export function dropTargetAt(view: EditorView, pos: number, x: number, y: number): DropTarget | null {
  const { doc } = view.state
  const node = doc.nodeAt(pos)
  if (!node) return null
  const container = dropContainer(view, doc.resolve(pos), node, x, y)
  const single = container.node.childCount === 1 && container.node.firstChild!.isTextblock && container.node.firstChild!.content.size === 0
  let best: (DropTarget & { distance: number }) | null = null
  container.node.forEach((child, offset, index) => {
    const childPos = container.start + offset
    const element = view.nodeDOM(childPos)
    if (!(element instanceof HTMLElement)) return
    const rect = element.getBoundingClientRect()
    const lines: [number, number, number][] = [[childPos, rect.top, index]]
    if (!single) lines.push([childPos + child.nodeSize, rect.bottom, index + 1])
    for (const [at, top, insertIndex] of lines) {
      if (!container.node.canReplaceWith(insertIndex, insertIndex, node.type)) continue
      const distance = Math.abs(top - y)
      if (!best || distance < best.distance) best = { pos: at, top, left: rect.left, width: rect.width, distance }
    }
  })
  if (!best) return null
  const { distance: _distance, ...target } = best as DropTarget & { distance: number }
  return target
}

function scrollContainerOf(element: HTMLElement): HTMLElement | null {
  for (let node = element.parentElement; node; node = node.parentElement) {
    const { overflowY } = getComputedStyle(node)
    if ((overflowY === "auto" || overflowY === "scroll") && node.scrollHeight > node.clientHeight) return node
  }
  return null
}

export function attachBlockDragHandle(options: BlockDragHandleOptions): { stopsEvent: (event: Event) => boolean; destroy: () => void } {
  const { view, getPos, nodeType, dom } = options
  const isSurface = options.isSurface ?? (() => true)
  let end: (() => void) | null = null

  const qualifies = (event: MouseEvent) => !event.shiftKey && isSurface(event)

  const mouseDown = (event: MouseEvent) => {
    if (qualifies(event)) event.preventDefault()
  }

  const pointerDown = (event: PointerEvent) => {
    if (!qualifies(event)) return
    const pos = getPos()
    if (pos === undefined) return
    const { selection } = view.state
    if (!(selection instanceof NodeSelection && selection.from === pos)) view.dispatch(view.state.tr.setSelection(NodeSelection.create(view.state.doc, pos)))
    view.focus()
    if (event.button !== 0) return
    end?.()
    startDrag(event)
  }

  function startDrag(press: PointerEvent) {
    const startX = press.clientX
    const startY = press.clientY
    let pointerX = startX
    let pointerY = startY
    let started = false
    let ghost: HTMLElement | null = null
    let indicator: HTMLElement | null = null
    let target: DropTarget | null = null
    let frame = 0
    const scroller = scrollContainerOf(view.dom)
    const saved = { cursor: document.body.style.cursor, userSelect: document.body.style.userSelect }
    try {
      dom.setPointerCapture?.(press.pointerId)
    } catch {
      // A pointer already released cannot be captured; the window listeners still follow it.
    }

    const isNoMove = (candidate: DropTarget | null) => {
      const pos = getPos()
      const node = pos === undefined ? null : view.state.doc.nodeAt(pos)
      return !candidate || pos === undefined || !node || candidate.pos === pos || candidate.pos === pos + node.nodeSize
    }
    const retarget = () => {
      const pos = getPos()
      target = pos === undefined ? null : dropTargetAt(view, pos, pointerX, pointerY)
      if (!indicator) return
      if (isNoMove(target)) {
        indicator.style.display = "none"
        return
      }
      Object.assign(indicator.style, { display: "block", top: `${target!.top - 1.5}px`, left: `${target!.left}px`, width: `${target!.width}px` })
    }
    const scrollStep = () => {
      frame = 0
      if (!scroller) return
      const box = scroller.getBoundingClientRect()
      const fromTop = pointerY - box.top
      const fromBottom = box.bottom - pointerY
      let step = 0
      if (fromTop < scrollBand) step = -autoScrollStep(fromTop)
      else if (fromBottom < scrollBand) step = autoScrollStep(fromBottom)
      if (step === 0) return
      scroller.scrollTop += step
      retarget()
      frame = requestAnimationFrame(scrollStep)
    }
    const begin = () => {
      started = true
      options.onMovingChange?.(true)
      const source = options.ghostSource?.(dom) ?? dom
      const rect = source.getBoundingClientRect()
      ghost = document.createElement("div")
      ghost.className = "pm-block-drag-ghost doc-content"
      const isTable = view.state.doc.nodeAt(getPos() ?? -1)?.type.spec.tableRole === "table"
      Object.assign(ghost.style, {
        position: "fixed",
        left: `${rect.left}px`,
        top: `${rect.top}px`,
        width: `${rect.width}px`,
        maxHeight: isTable ? `${tableGhostHeight}px` : "",
        overflow: "hidden",
        opacity: "0.5",
        pointerEvents: "none",
        zIndex: "10000",
      })
      ghost.appendChild(source.cloneNode(true))
      indicator = document.createElement("div")
      indicator.className = "pm-block-drop-indicator"
      indicator.style.display = "none"
      document.body.append(ghost, indicator)
      document.body.style.cursor = "grabbing"
      document.body.style.userSelect = "none"
    }
    const move = (event: PointerEvent) => {
      pointerX = event.clientX
      pointerY = event.clientY
      if (!started) {
        if (Math.hypot(pointerX - startX, pointerY - startY) < dragThreshold) return
        begin()
      }
      ghost!.style.transform = `translate(${pointerX - startX}px, ${pointerY - startY}px)`
      retarget()
      if (!frame) frame = requestAnimationFrame(scrollStep)
    }
    const up = () => {
      const drop = started && !isNoMove(target) ? target : null
      finish()
      const pos = getPos()
      if (!drop || pos === undefined) return
      const tr = moveBlock(view.state, pos, nodeType, drop.pos)
      if (tr) view.dispatch(tr)
    }
    const cancel = () => finish()
    const escape = (event: KeyboardEvent) => {
      if (event.key !== "Escape") return
      event.preventDefault()
      event.stopPropagation()
      finish()
    }
    const finish = () => {
      window.removeEventListener("pointermove", move)
      window.removeEventListener("pointerup", up)
      window.removeEventListener("pointercancel", cancel)
      window.removeEventListener("keydown", escape, true)
      try {
        dom.releasePointerCapture?.(press.pointerId)
      } catch {
        // Released already.
      }
      if (frame) cancelAnimationFrame(frame)
      ghost?.remove()
      indicator?.remove()
      if (started) {
        document.body.style.cursor = saved.cursor
        document.body.style.userSelect = saved.userSelect
        options.onMovingChange?.(false)
      }
      end = null
    }
    window.addEventListener("pointermove", move)
    window.addEventListener("pointerup", up)
    window.addEventListener("pointercancel", cancel)
    window.addEventListener("keydown", escape, true)
    end = finish
  }

  dom.addEventListener("mousedown", mouseDown)
  dom.addEventListener("pointerdown", pointerDown)
  return {
    stopsEvent: (event) => event.type === "mousedown" && qualifies(event as MouseEvent),
    destroy() {
      end?.()
      dom.removeEventListener("mousedown", mouseDown)
      dom.removeEventListener("pointerdown", pointerDown)
    },
  }
}
