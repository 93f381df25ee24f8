// The geometry of dragging a tab along the strip, as plain functions of the measured tab rectangles.

export interface TabSpan {
  readonly left: number
  readonly width: number
}

/** Horizontal movement before a press on a tab becomes a drag, in px. */
export const dragThreshold = 4
/** How long the dropped tab slides into its new place before the strip is reordered, in ms. */
export const settleMs = 200

const centre = (span: TabSpan) => span.left + span.width / 2

/** The dragged tab's new index: the number of other tabs whose centre lies left of its moved centre. */
export function dragTargetIndex(spans: readonly TabSpan[], from: number, offset: number): number {
  const moved = centre(spans[from]) + offset
  return spans.filter((span, index) => index !== from && centre(span) < moved).length
}

/**
 * How far each tab is shifted while the tab at `from` is dragged towards `target`: the tabs between the
 * two places move by the dragged tab's width plus the gap towards its old place; the others stay.
 */
export function shiftFor(index: number, from: number, target: number, spans: readonly TabSpan[], gap: number): number {
  const step = spans[from].width + gap
  if (target > from && index > from && index <= target) return -step
  if (target < from && index < from && index >= target) return step
  return 0
}

/** Where the dropped tab comes to rest, relative to its old place, once the others have made room. */
export function settleOffset(spans: readonly TabSpan[], from: number, target: number): number {
  if (target === from) return 0
  const dragged = spans[from]
  const other = spans[target]
  return target > from ? other.left + other.width - (dragged.left + dragged.width) : other.left - dragged.left
}

/** The width of the active tab's indicator bar, in px. */
export function indicatorWidth(tabWidth: number): number {
  return Math.min(72, Math.max(40, 0.32 * tabWidth))
}
