import { describe, expect, it } from "vitest"
import { placeDropdown, type PlacementInput, type Rect } from "./dropdownPlacement"

function rect(left: number, top: number, width: number, height: number): Rect {
  return { left, top, width, height, right: left + width, bottom: top + height }
}

const viewport = { width: 1000, height: 800 }
const base = { viewport, orientation: "bottom", horizontal: "left", width: 240 } as const

function place(input: Partial<PlacementInput> & Pick<PlacementInput, "anchor" | "contentHeight">) {
  return placeDropdown({ ...base, ...input })
}

describe("placeDropdown above and below", () => {
  it("opens below, 8 px under the anchor, left edges aligned", () => {
    expect(place({ anchor: rect(100, 100, 80, 30), contentHeight: 200 })).toEqual({ left: 100, top: 138, maxHeight: 480, side: "bottom", horizontal: "left" })
  })

  it("opens upwards near the bottom when there is more room above, and keeps that side as it grows", () => {
    const anchor = rect(100, 700, 80, 30)
    const first = place({ anchor, contentHeight: 200 })
    expect(first).toMatchObject({ side: "top", top: 700 - 8 - 200, maxHeight: 480 })
    const grown = place({ anchor, contentHeight: 420, keep: first })
    expect(grown).toMatchObject({ side: "top", top: 700 - 8 - 420 })
    const shrunk = place({ anchor, contentHeight: 20, keep: first })
    expect(shrunk.side).toBe("top")
  })

  it("stays below when it does not fit there but the other side has less room", () => {
    const placement = place({ anchor: rect(100, 300, 80, 30), contentHeight: 600 })
    expect(placement).toMatchObject({ side: "bottom", maxHeight: 800 - 330 - 16 })
  })

  it("limits the height to the chosen side's room", () => {
    expect(place({ anchor: rect(100, 500, 80, 30), contentHeight: 400 })).toMatchObject({ side: "top", maxHeight: 480, top: 500 - 8 - 400 })
    expect(place({ anchor: rect(100, 40, 80, 30), contentHeight: 100, orientation: "top" })).toMatchObject({ side: "bottom", top: 78 })
  })

  it("flips to right-aligned edges when it would pass the right margin, and keeps within the margins", () => {
    expect(place({ anchor: rect(900, 100, 80, 30), contentHeight: 100 })).toMatchObject({ horizontal: "right", left: 980 - 240 })
    expect(place({ anchor: rect(20, 100, 80, 30), contentHeight: 100, horizontal: "right" })).toMatchObject({ horizontal: "left", left: 20 })
    expect(place({ anchor: rect(2, 100, 80, 30), contentHeight: 100 })).toMatchObject({ left: 8 })
    expect(place({ anchor: rect(100, 100, 980, 30), contentHeight: 100, width: 990 })).toMatchObject({ left: 8 })
  })
})

describe("placeDropdown beside", () => {
  it("sits 8 px to the right, top-aligned", () => {
    expect(place({ anchor: rect(100, 100, 80, 30), contentHeight: 200, orientation: "right" })).toEqual({ left: 188, top: 100, maxHeight: 784, side: "right", horizontal: "left" })
  })

  it("flips to the left when it does not fit and there is more room there", () => {
    expect(place({ anchor: rect(850, 100, 80, 30), contentHeight: 200, orientation: "right" })).toMatchObject({ side: "left", left: 850 - 8 - 240 })
    expect(place({ anchor: rect(100, 100, 80, 30), contentHeight: 200, orientation: "left" })).toMatchObject({ side: "right", left: 188 })
  })

  it("moves up to stay inside the bottom margin", () => {
    expect(place({ anchor: rect(100, 700, 80, 30), contentHeight: 300, orientation: "right" })).toMatchObject({ top: 800 - 8 - 300 })
  })
})
