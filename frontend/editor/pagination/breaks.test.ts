import { describe, expect, it } from "vitest"
import { StepMap } from "prosemirror-transform"
import {
  breakIndexAtOrAfter,
  breaksEqual,
  createBreakOffsetMap,
  firstChangedPos,
  pageBoundsAfter,
  PageLayoutPlanner,
  roundToHalfPixel,
  type PageBreak,
  type PositionedCandidate,
} from "./breaks"
import { pageHeightPx, pageMetrics } from "./pageGeometry"

const H = pageMetrics.contentBottom - pageMetrics.contentTop
const pageStep = pageHeightPx + pageMetrics.pageGap

function line(pos: number, top: number, height = 28, extra: Partial<PositionedCandidate> = {}): PositionedCandidate {
  return { pos, top, bottom: top + height, spacerOffset: 0, keepTogether: false, placement: "inline", ...extra }
}

function planner(oldBreaks: PageBreak[] = [], preservedBreaks: PageBreak[] = []) {
  const frame = pageBoundsAfter(preservedBreaks, createBreakOffsetMap(oldBreaks), pageMetrics)
  return new PageLayoutPlanner({ metrics: pageMetrics, oldBreaks, preservedBreaks, ...frame })
}

function plan(candidates: PositionedCandidate[], oldBreaks: PageBreak[] = []) {
  const layout = planner(oldBreaks)
  const stoppedAt = candidates.findIndex((candidate) => layout.processCandidate(candidate))
  return { breaks: layout.result, stoppedAt }
}

describe("PageLayoutPlanner", () => {
  it("breaks before the first line that crosses the page bottom, so it lands at the next text area's top", () => {
    const { breaks } = plan([line(1, 1000, 28, { placement: "block" }), line(40, 1050)])
    // 1074.5197 − 1050 + 48 + 48 + 48 = 168.5197, rounded to 168.5: the line lands at 1218.5.
    expect(breaks).toEqual([{ pos: 40, spacerHeight: 168.5, spacerOffset: 0, placement: "inline" }])
    expect(1050 + breaks[0].spacerHeight).toBeCloseTo(pageStep + pageMetrics.contentTop, 0)
  })

  it.each([
    ["a line that ends within the tolerance", line(1, 1046.9), []],
    ["a first line that does not fit moves its block", line(7, 1060, 28, { placement: "block", spacerOffset: 6.3 }), [{ pos: 7, spacerHeight: 165, spacerOffset: 6.5, placement: "block" }]],
    ["a table row carries its column count", line(9, 1060, 40, { placement: "table-row", keepTogether: true, tableColumnCount: 3 }), [{ pos: 9, spacerHeight: 158.5, spacerOffset: 0, placement: "table-row", tableColumnCount: 3 }]],
  ])("%s", (_name, candidate, expected) => {
    expect(plan([candidate]).breaks).toEqual(expected)
  })

  it("lets an oversize keep-together block run over the page boundary with a break that has no spacer", () => {
    const picture = line(5, 200, 1400, { keepTogether: true, placement: "block" })
    const after = picture.bottom + 10
    const { breaks } = plan([picture, line(90, after, 28, { placement: "block" })])
    expect(breaks).toEqual([{ pos: 5, spacerHeight: 0, spacerOffset: 0, placement: "block" }])
    // The next text area starts after the bottom margin, the gap and the top margin the picture runs through.
    const secondPage = planner()
    secondPage.processCandidate(picture)
    const lastOnSecondPage = pageStep + pageMetrics.contentBottom - 20
    secondPage.processCandidate(line(100, lastOnSecondPage, 28))
    expect(secondPage.result.at(-1)).toMatchObject({ pos: 100, spacerHeight: roundToHalfPixel(pageStep + pageMetrics.contentBottom - lastOnSecondPage + 144) })
  })

  it("moves a block that begins in the gap after a run-over block to the next text area", () => {
    const picture = line(5, 100, 1000 + 48, { keepTogether: true, placement: "block" })
    const inGap = line(60, picture.bottom, 28, { placement: "block" })
    const { breaks } = plan([picture, inGap])
    expect(breaks[1]).toEqual({ pos: 60, spacerHeight: roundToHalfPixel(pageStep + pageMetrics.contentTop - inGap.top), spacerOffset: 0, placement: "block" })
  })

  it("never breaks before a candidate that already begins at the page top", () => {
    const layout = planner()
    expect(layout.processCandidate(line(1, pageMetrics.contentTop + 0.4, H + 100))).toBe(false)
    expect(layout.result).toEqual([{ pos: 1, spacerHeight: 0, spacerOffset: 0, placement: "inline" }])
  })

  it("keeps the page grid: rounding of one spacer does not move the next page", () => {
    const layout = planner()
    layout.processCandidate(line(1, 1050.3))
    // Page 2's text area is [1218.52, 2245.04] in layout coordinates shifted by the first spacer.
    const spacer = layout.result[0].spacerHeight
    const bottomOfPage2 = pageStep + pageMetrics.contentBottom - spacer
    layout.processCandidate(line(2, bottomOfPage2 - 28.2))
    expect(layout.result).toHaveLength(1)
    layout.processCandidate(line(3, bottomOfPage2 - 10))
    expect(layout.result).toHaveLength(2)
  })

  it("takes over the old layout after two breaks equal to old ones, and not after one", () => {
    const first = line(100, 1060)
    const second = line(200, 1060 + H)
    const third = line(300, 1060 + 2 * H)
    const fresh = plan([first, second, third]).breaks
    const old: PageBreak[] = [...fresh, { pos: 400, spacerHeight: 150, spacerOffset: 0, placement: "inline" }]
    const reused = plan([first, second, third], old)
    expect(reused.stoppedAt).toBe(1)
    expect(reused.breaks).toEqual(old)
    const shifted = plan([line(90, 1060), second, third], old)
    expect(shifted.stoppedAt).toBe(2)
    expect(shifted.breaks.map((item) => item.pos)).toEqual([90, 200, 300, 400])
  })
})

describe("break helpers", () => {
  const block = (pos: number, spacerHeight: number, spacerOffset = 0): PageBreak => ({ pos, spacerHeight, spacerOffset, placement: "block" })

  it.each([
    [block(5, 100), block(5, 100.4), true],
    [block(5, 100), block(5, 100.5), false],
    [block(5, 100), block(6, 100), false],
    [block(5, 100), { ...block(5, 100), placement: "inline" as const }, false],
    [{ ...block(5, 100), tableColumnCount: 0 }, block(5, 100), true],
    [block(5, 100, 1), block(5, 100, 1.6), false],
  ])("breaksEqual %#", (a, b, equal) => {
    expect(breaksEqual(a, b)).toBe(equal)
  })

  it("sums displacements at and before a position", () => {
    const offsets = createBreakOffsetMap([block(10, 100, 8), block(20, 50)])
    expect([9, 10, 11, 20, 21].map(offsets.getOffsetAtPos)).toEqual([0, 92, 92, 142, 142])
    expect([10, 11, 20, 21].map(offsets.getOffsetBeforePos)).toEqual([0, 92, 92, 142])
  })

  it("finds the first break at or after a position", () => {
    const breaks = [block(10, 1), block(20, 1), block(20, 1), block(30, 1)]
    expect([0, 10, 11, 20, 31].map((pos) => breakIndexAtOrAfter(breaks, pos))).toEqual([0, 0, 1, 1, 4])
  })

  it("places the page after the preserved breaks on the page grid", () => {
    const breaks = [block(10, 150), block(20, 160)]
    expect(pageBoundsAfter([], createBreakOffsetMap(breaks), pageMetrics)).toEqual({ pageStart: 48, pageBottom: pageMetrics.contentBottom })
    const bounds = pageBoundsAfter(breaks, createBreakOffsetMap(breaks), pageMetrics)
    expect(bounds.pageStart).toBeCloseTo(48 + 2 * pageStep - 310, 6)
    expect(bounds.pageBottom - bounds.pageStart).toBeCloseTo(H, 6)
  })

  it("rounds to half pixels, halves up", () => {
    expect([1.24, 1.25, 1.74, 1.75, -0.25].map(roundToHalfPixel)).toEqual([1, 1.5, 1.5, 2, 0])
  })

  it("finds the first changed position of step maps in the final document", () => {
    expect(firstChangedPos([])).toBeNull()
    expect(firstChangedPos([StepMap.empty])).toBeNull()
    // An insertion of 3 at 10, then a deletion of 5..7: the second's start is the smaller one.
    expect(firstChangedPos([new StepMap([10, 0, 3]), new StepMap([5, 2, 0])])).toBe(5)
    // A deletion at 2 moves a later change at 20 (old coordinates of the first map) to 18.
    expect(firstChangedPos([new StepMap([20, 0, 1]), new StepMap([2, 2, 0])])).toBe(2)
    expect(firstChangedPos([new StepMap([20, 1, 1])])).toBe(20)
  })
})
