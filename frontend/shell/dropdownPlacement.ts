// Where a dropdown panel goes, from its anchor's rectangle and the viewport. Pure, so that the
// flipping and clamping rules can be tested without layout.

export type DropdownOrientation = "bottom" | "top" | "left" | "right"
export type HorizontalPosition = "left" | "right"

export interface Rect {
  readonly left: number
  readonly top: number
  readonly right: number
  readonly bottom: number
  readonly width: number
  readonly height: number
}

export interface PlacementInput {
  readonly anchor: Rect
  readonly viewport: { readonly width: number; readonly height: number }
  readonly orientation: DropdownOrientation
  readonly horizontal: HorizontalPosition
  /** The panel's width and its content's natural height. */
  readonly width: number
  readonly contentHeight: number
  /** The sides chosen by the first placement after opening; later placements keep them. */
  readonly keep?: Pick<Placement, "side" | "horizontal">
}

export interface Placement {
  readonly left: number
  readonly top: number
  readonly maxHeight: number
  /** The side of the anchor the panel is on. */
  readonly side: DropdownOrientation
  /** Which edges line up for a panel above or below its anchor. */
  readonly horizontal: HorizontalPosition
}

export const dropdownMargin = 8
export const dropdownMaxHeight = 480

function clamp(value: number, low: number, high: number): number {
  return Math.max(low, Math.min(value, Math.max(low, high)))
}

function opposite(side: DropdownOrientation): DropdownOrientation {
  return ({ bottom: "top", top: "bottom", left: "right", right: "left" } as const)[side]
}

export function placeDropdown({ anchor, viewport, orientation, horizontal, width, contentHeight, keep }: PlacementInput): Placement {
  const margin = dropdownMargin
  if (orientation === "bottom" || orientation === "top") {
    const space = { bottom: viewport.height - anchor.bottom - 2 * margin, top: anchor.top - 2 * margin }
    const wanted = Math.min(contentHeight, dropdownMaxHeight)
    let side: "bottom" | "top" = keep?.side === "top" || keep?.side === "bottom" ? keep.side : orientation
    if (!keep && wanted > space[side] && space[opposite(side) as "bottom" | "top"] > space[side]) side = opposite(side) as "bottom" | "top"
    const maxHeight = Math.max(0, Math.min(dropdownMaxHeight, space[side]))
    const height = Math.min(wanted, maxHeight)

    let edges: HorizontalPosition = keep?.horizontal ?? horizontal
    if (!keep) {
      if (edges === "left" && anchor.left + width > viewport.width - margin) edges = "right"
      else if (edges === "right" && anchor.right - width < margin) edges = "left"
    }
    const left = clamp(edges === "left" ? anchor.left : anchor.right - width, margin, viewport.width - margin - width)
    const top = side === "bottom" ? anchor.bottom + margin : anchor.top - margin - height
    return { left, top: clamp(top, margin, viewport.height - margin - height), maxHeight, side, horizontal: edges }
  }

  const space = { right: viewport.width - anchor.right - 2 * margin, left: anchor.left - 2 * margin }
  let side: "left" | "right" = keep?.side === "left" || keep?.side === "right" ? keep.side : orientation
  if (!keep && width > space[side] && space[opposite(side) as "left" | "right"] > space[side]) side = opposite(side) as "left" | "right"
  const maxHeight = Math.max(0, viewport.height - 2 * margin)
  const height = Math.min(contentHeight, maxHeight)
  const left = side === "right" ? anchor.right + margin : anchor.left - margin - width
  return {
    left: clamp(left, margin, viewport.width - margin - width),
    top: clamp(anchor.top, margin, viewport.height - margin - height),
    maxHeight,
    side,
    horizontal,
  }
}
