/** The fading thumb of a scroll area along one axis, from the visible length, the total length and the scroll position. */
export interface ScrollThumb {
  readonly length: number
  readonly offset: number
  /** False when the content fits: the thumb is then transparent. */
  readonly needed: boolean
}

export const minimumThumbLength = 24

export function scrollThumb(visible: number, total: number, position: number): ScrollThumb {
  if (total <= visible || visible <= 0) return { length: 0, offset: 0, needed: false }
  const length = Math.max((visible / total) * visible, minimumThumbLength)
  const offset = (Math.min(Math.max(position, 0), total - visible) / (total - visible)) * (visible - length)
  return { length, offset, needed: true }
}
