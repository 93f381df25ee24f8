// Layout changes of the dock are animated: a panel that stays moves and resizes from its old place, one
// that comes into view slides in, one that leaves slides out. The rectangles are taken just before the
// change is drawn and just after.
import type { PanelId, Rect } from "./layoutTree"

export const dockAnimationMs = 250
export const dockEasing = "cubic-bezier(0.3, 0, 0, 1)"

export type SlotRects = ReadonlyMap<PanelId, Rect>

export function measureSlots(dock: HTMLElement | null): Map<PanelId, Rect> {
  const rects = new Map<PanelId, Rect>()
  if (!dock) return rects
  for (const slot of dock.querySelectorAll<HTMLElement>("[data-dock-slot]")) {
    const { left, top, width, height } = slot.getBoundingClientRect()
    rects.set(slot.dataset.dockSlot as PanelId, { left, top, width, height })
  }
  return rects
}

function overlap(a: Rect, b: Rect): number {
  const width = Math.min(a.left + a.width, b.left + b.width) - Math.max(a.left, b.left)
  const height = Math.min(a.top + a.height, b.top + b.height) - Math.max(a.top, b.top)
  return width > 0 && height > 0 ? width * height : 0
}

/**
 * The offset a panel slides in from (or out to): away from the centre of the other rectangle that
 * overlaps it most (or of the dock), through its side farthest from that centre.
 */
export function slideOffset(rect: Rect, others: readonly Rect[], dock: Rect): { readonly x: number; readonly y: number } {
  let neighbour = dock
  let most = 0
  for (const other of others) {
    const area = overlap(rect, other)
    if (area > most) {
      most = area
      neighbour = other
    }
  }
  const cx = neighbour.left + neighbour.width / 2
  const cy = neighbour.top + neighbour.height / 2
  const sides = [
    { distance: Math.abs(cx - rect.left), x: -rect.width, y: 0 },
    { distance: Math.abs(rect.left + rect.width - cx), x: rect.width, y: 0 },
    { distance: Math.abs(cy - rect.top), x: 0, y: -rect.height },
    { distance: Math.abs(rect.top + rect.height - cy), x: 0, y: rect.height },
  ]
  const far = sides.reduce((best, side) => (side.distance > best.distance ? side : best))
  return { x: far.x, y: far.y }
}

function moved(a: Rect, b: Rect): boolean {
  return Math.abs(a.left - b.left) >= 1 || Math.abs(a.top - b.top) >= 1 || Math.abs(a.width - b.width) >= 1 || Math.abs(a.height - b.height) >= 1
}

/** Plays the change from `before` to what the dock shows now. `host` gives a leaving panel's content. */
export function animateDock(dock: HTMLElement, before: SlotRects, host: (panel: PanelId) => HTMLElement): void {
  if (before.size === 0 || typeof dock.animate !== "function") return
  const after = measureSlots(dock)
  const { left, top, width, height } = dock.getBoundingClientRect()
  const dockRect: Rect = { left, top, width, height }
  const timing: KeyframeAnimationOptions = { duration: dockAnimationMs, easing: dockEasing }
  for (const [panel, rect] of after) {
    const slot = dock.querySelector<HTMLElement>(`[data-dock-slot="${panel}"]`)
    if (!slot) continue
    const old = before.get(panel)
    if (old && !moved(old, rect)) continue
    const from = old
      ? `translate(${old.left - rect.left}px, ${old.top - rect.top}px) scale(${old.width / Math.max(rect.width, 1)}, ${old.height / Math.max(rect.height, 1)})`
      : (() => {
          const offset = slideOffset(rect, [...before.values()], dockRect)
          return `translate(${offset.x}px, ${offset.y}px)`
        })()
    slot.animate([{ transform: from, transformOrigin: "0 0" }, { transform: "none", transformOrigin: "0 0" }], timing)
  }
  for (const [panel, old] of before) {
    if (after.has(panel)) continue
    // A temporary container in the panel's old place carries its content out.
    const container = document.createElement("div")
    container.dataset.dockLeaving = panel
    Object.assign(container.style, {
      position: "absolute",
      left: `${old.left - left}px`,
      top: `${old.top - top}px`,
      width: `${old.width}px`,
      height: `${old.height}px`,
      overflow: "hidden",
      pointerEvents: "none",
    })
    const content = host(panel)
    if (!content.isConnected) container.appendChild(content)
    dock.appendChild(container)
    const offset = slideOffset(old, [...after.values()], dockRect)
    const animation = container.animate([{ transform: "none" }, { transform: `translate(${offset.x}px, ${offset.y}px)` }], timing)
    const remove = () => {
      if (content.parentElement === container) container.removeChild(content)
      container.remove()
    }
    animation.onfinish = remove
    animation.oncancel = remove
  }
}
