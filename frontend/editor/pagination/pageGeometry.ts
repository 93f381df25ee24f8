/**
 * The A4 page of the page view and of the PDF export: its size, margins and gap in CSS pixels, the record
 * the planner works with, and the page CSS variables the stylesheet lays the sheets out with.
 */

const pxPerMm = 96 / 25.4

/** 210 mm. */
export const pageWidthPx = 210 * pxPerMm
/** 297 mm, not rounded: 1122.5197 px. */
export const pageHeightPx = 297 * pxPerMm
/** The margin left and right of the text area. */
export const pageMarginXPx = 32
/** The margin above and below the text area. */
export const pageMarginYPx = 48
/** The gap between two sheets. */
export const pageGapPx = 48
/** Sub-pixel differences below this never count as a change of layout. */
export const layoutTolerancePx = 0.5

/** The page as the planner sees it; the bottom margin is `pageHeight` − `contentBottom`. */
export interface PageMetrics {
  readonly pageHeight: number
  readonly contentTop: number
  readonly contentBottom: number
  readonly pageGap: number
}

export const pageMetrics: PageMetrics = {
  pageHeight: pageHeightPx,
  contentTop: pageMarginYPx,
  contentBottom: pageHeightPx - pageMarginYPx,
  pageGap: pageGapPx,
}

/** The five page variables, with their units, as the stylesheet reads them. */
export const pageCssVariables: Readonly<Record<string, string>> = {
  "--pm-page-width": "210mm",
  "--pm-page-height": "297mm",
  "--pm-page-margin": `${pageMarginXPx}px`,
  "--pm-page-margin-y": `${pageMarginYPx}px`,
  "--pm-page-gap": `${pageGapPx}px`,
}

/** Sets the page variables on `element`, the root element unless another is given. */
export function applyPageCssVariables(element: HTMLElement = document.documentElement): void {
  for (const [name, value] of Object.entries(pageCssVariables)) element.style.setProperty(name, value)
}
