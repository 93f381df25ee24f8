/**
 * Page breaks and the planner that places them: pure functions over positioned candidates and break
 * lists, with no access to the DOM. All vertical values are spacer-free layout coordinates.
 */
import type { StepMap } from "prosemirror-transform"
import { layoutTolerancePx, type PageMetrics } from "./pageGeometry"

export type BreakPlacement = "block" | "inline" | "table-row"

/** A page break: a spacer of `spacerHeight` px before the content at `pos`. */
export interface PageBreak {
  readonly pos: number
  /** A multiple of 0.5. */
  readonly spacerHeight: number
  /** The part of the spacer that overlaps space already standing above the candidate; a multiple of 0.5. */
  readonly spacerOffset: number
  readonly placement: BreakPlacement
  /** Table-row breaks only: the columns the spacer row spans. */
  readonly tableColumnCount?: number
}

/** A place where a page may end, with its extent in spacer-free layout coordinates. */
export interface PositionedCandidate {
  readonly pos: number
  readonly top: number
  readonly bottom: number
  readonly spacerOffset: number
  readonly keepTogether: boolean
  readonly placement: BreakPlacement
  readonly tableColumnCount?: number
}

/** Same place, kind and column count, and spacer sizes within the layout tolerance. */
export function breaksEqual(a: PageBreak, b: PageBreak): boolean {
  return (
    a.pos === b.pos &&
    a.placement === b.placement &&
    (a.tableColumnCount ?? 0) === (b.tableColumnCount ?? 0) &&
    Math.abs(a.spacerHeight - b.spacerHeight) < layoutTolerancePx &&
    Math.abs((a.spacerOffset ?? 0) - (b.spacerOffset ?? 0)) < layoutTolerancePx
  )
}

/** Whether two break lists are equal break by break. */
export function breakListsEqual(a: readonly PageBreak[], b: readonly PageBreak[]): boolean {
  return a.length === b.length && a.every((item, index) => breaksEqual(item, b[index]))
}

/** Whether a break only marks a page boundary that an oversize block runs over (it has no spacer). */
export function isRunOverBreak(item: PageBreak): boolean {
  return item.spacerHeight === 0
}

/** How far a break pushes the content after it down. */
export function breakDisplacement(item: PageBreak): number {
  return item.spacerHeight - (item.spacerOffset ?? 0)
}

/** Index of the first break at or after `pos`; `breaks` ascend by position. */
export function breakIndexAtOrAfter(breaks: readonly PageBreak[], pos: number): number {
  let low = 0
  let high = breaks.length
  while (low < high) {
    const middle = (low + high) >>> 1
    if (breaks[middle].pos < pos) low = middle + 1
    else high = middle
  }
  return low
}

export interface BreakOffsetMap {
  /** The summed displacement of every break at a position ≤ `pos`. */
  getOffsetAtPos(pos: number): number
  /** The summed displacement of every break at a position < `pos`. */
  getOffsetBeforePos(pos: number): number
}

export function createBreakOffsetMap(breaks: readonly PageBreak[]): BreakOffsetMap {
  const sums = new Float64Array(breaks.length + 1)
  breaks.forEach((item, index) => {
    sums[index + 1] = sums[index] + breakDisplacement(item)
  })
  return {
    getOffsetAtPos: (pos) => sums[breakIndexAtOrAfter(breaks, pos + 1)],
    getOffsetBeforePos: (pos) => sums[breakIndexAtOrAfter(breaks, pos)],
  }
}

/** The smallest start, in the final document, of any range the maps changed; null when they changed none. */
export function firstChangedPos(maps: readonly StepMap[]): number | null {
  let first: number | null = null
  maps.forEach((map, index) => {
    map.forEach((_oldStart, _oldEnd, newStart) => {
      let pos = newStart
      for (let later = index + 1; later < maps.length; later++) pos = maps[later].map(pos, -1)
      if (first === null || pos < first) first = pos
    })
  })
  return first
}

export interface PageFrame {
  readonly pageStart: number
  readonly pageBottom: number
}

/** The page that follows the last preserved break, in spacer-free coordinates. */
export function pageBoundsAfter(preservedBreaks: readonly PageBreak[], offsets: BreakOffsetMap, metrics: PageMetrics): PageFrame {
  const textHeight = metrics.contentBottom - metrics.contentTop
  const last = preservedBreaks.at(-1)
  if (!last) return { pageStart: metrics.contentTop, pageBottom: metrics.contentBottom }
  const pageStart = metrics.contentTop + preservedBreaks.length * (metrics.pageHeight + metrics.pageGap) - offsets.getOffsetAtPos(last.pos)
  return { pageStart, pageBottom: pageStart + textHeight }
}

/** To the nearest 0.5 px, halves up. */
export function roundToHalfPixel(value: number): number {
  return Math.round(value * 2) / 2 + 0 // never −0
}

export interface PlannerOptions extends PageFrame {
  readonly metrics: PageMetrics
  readonly oldBreaks: readonly PageBreak[]
  readonly preservedBreaks: readonly PageBreak[]
}

/**
 * Places breaks before the candidates that do not fit on their page, and decides when the rest of the
 * old layout can be taken over: once two breaks in a row equal old ones, nothing after them can differ.
 */
export class PageLayoutPlanner {
  private readonly metrics: PageMetrics
  private readonly oldBreaks: readonly PageBreak[]
  private readonly preservedBreaks: readonly PageBreak[]
  private readonly newBreaks: PageBreak[] = []
  private pageStart: number
  private pageBottom: number
  private cursor: number
  private matchRun = 0
  private reuseFrom: number | null = null

  constructor({ metrics, oldBreaks, preservedBreaks, pageStart, pageBottom }: PlannerOptions) {
    this.metrics = metrics
    this.oldBreaks = oldBreaks
    this.preservedBreaks = preservedBreaks
    this.pageStart = pageStart
    this.pageBottom = pageBottom
    this.cursor = preservedBreaks.length
  }

  /** Plans one candidate; true once the rest of the old layout is reused and measuring may stop. */
  processCandidate(candidate: PositionedCandidate): boolean {
    if (this.reuseFrom !== null) return true
    const { metrics } = this
    const textHeight = metrics.contentBottom - metrics.contentTop
    if (textHeight <= 0) return false
    const bottomMargin = metrics.pageHeight - metrics.contentBottom
    let rounding: number
    if (candidate.top < this.pageStart - layoutTolerancePx) {
      // It begins in the margins or the gap above this page's text area, where a block that ran over the
      // page boundary left it: it moves to the top of the text area.
      rounding = this.place(candidate, this.pageStart - candidate.top)
    } else if (candidate.bottom <= this.pageBottom + layoutTolerancePx) {
      return false
    } else if (candidate.top <= this.pageStart + layoutTolerancePx || (candidate.keepTogether && candidate.bottom - candidate.top > textHeight + layoutTolerancePx)) {
      // No empty page and no endless loop: it runs over the page boundary where it stands.
      this.runOver(candidate)
      return false
    } else {
      rounding = this.place(candidate, this.pageBottom - candidate.top + bottomMargin + metrics.pageGap + metrics.contentTop)
    }
    // The new page's frame stays on the page grid: the candidate lands where its rounded spacer puts it,
    // but the next page starts where the sheet does, so rounding never adds up over many pages.
    this.pageStart = candidate.top - rounding
    this.pageBottom = this.pageStart + textHeight
    if (candidate.bottom > this.pageBottom + layoutTolerancePx) this.runOver(candidate)
    return this.reuseFrom !== null
  }

  /**
   * Whether a candidate between `top` and `bottom` could do more than fit on the current page: begin
   * above its text area or reach below it.
   */
  matters(top: number, bottom: number): boolean {
    if (this.reuseFrom !== null) return false
    return top < this.pageStart - layoutTolerancePx || bottom > this.pageBottom + layoutTolerancePx
  }

  /** Preserved breaks, the new ones, then the old ones from the reuse point on. */
  get result(): PageBreak[] {
    const tail = this.reuseFrom === null ? [] : this.oldBreaks.slice(this.reuseFrom)
    return [...this.preservedBreaks, ...this.newBreaks, ...tail]
  }

  // Places a break that moves the candidate down by `distance`; answers how much further the rounded
  // spacer moves it.
  private place(candidate: PositionedCandidate, distance: number): number {
    const spacerOffset = roundToHalfPixel(candidate.spacerOffset)
    const exact = Math.max(0, distance + spacerOffset)
    const placed: PageBreak = {
      pos: candidate.pos,
      spacerHeight: roundToHalfPixel(exact),
      spacerOffset,
      placement: candidate.placement,
      ...(candidate.tableColumnCount === undefined ? {} : { tableColumnCount: candidate.tableColumnCount }),
    }
    this.append(placed)
    return placed.spacerHeight - exact
  }

  // Each page boundary the candidate runs over begins a page: it gets a break without a spacer, so that
  // the pages still number one more than the breaks, and the next page's text area starts after the
  // margins and the gap that the content runs through.
  private runOver(candidate: PositionedCandidate): void {
    const { metrics } = this
    const textHeight = metrics.contentBottom - metrics.contentTop
    const bottomMargin = metrics.pageHeight - metrics.contentBottom
    while (candidate.bottom > this.pageBottom + layoutTolerancePx) {
      this.append({
        pos: candidate.pos,
        spacerHeight: 0,
        spacerOffset: 0,
        placement: candidate.placement,
        ...(candidate.tableColumnCount === undefined ? {} : { tableColumnCount: candidate.tableColumnCount }),
      })
      this.pageStart = this.pageBottom + bottomMargin + metrics.pageGap + metrics.contentTop
      this.pageBottom = this.pageStart + textHeight
    }
  }

  private append(placed: PageBreak): void {
    this.match(placed)
    this.newBreaks.push(placed)
  }

  private match(placed: PageBreak): void {
    const old = this.oldBreaks
    while (this.cursor < old.length && old[this.cursor].pos < placed.pos) {
      this.cursor++
      this.matchRun = 0
    }
    if (this.cursor < old.length && breaksEqual(old[this.cursor], placed)) {
      this.cursor++
      this.matchRun++
      if (this.matchRun >= 2) this.reuseFrom = this.cursor
      return
    }
    this.matchRun = 0
    if (this.cursor < old.length && old[this.cursor].pos === placed.pos) this.cursor++
  }
}
