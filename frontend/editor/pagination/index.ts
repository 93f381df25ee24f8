// The page layout and pagination of the editor, shared with the PDF export: page geometry and variables,
// measuring and planning, the pagination plugin, the page view's components and export clean-up.
export {
  breakDisplacement,
  breakIndexAtOrAfter,
  breakListsEqual,
  breaksEqual,
  createBreakOffsetMap,
  firstChangedPos,
  isRunOverBreak,
  pageBoundsAfter,
  PageLayoutPlanner,
  roundToHalfPixel,
} from "./breaks"
export type { BreakOffsetMap, BreakPlacement, PageBreak, PageFrame, PlannerOptions, PositionedCandidate } from "./breaks"
export { EditorSurface } from "./EditorSurface"
export type { EditorSurfaceProps } from "./EditorSurface"
export {
  createGeometryCache,
  createMeasureState,
  enumerateCandidates,
  keepTogetherTypes,
  measureSlice,
} from "./measure"
export type { BreakCandidate, GeometryCache, LineGeometry, MeasureSlice, MeasureState, NodeGeometry } from "./measure"
export {
  applyPageCssVariables,
  layoutTolerancePx,
  pageCssVariables,
  pageGapPx,
  pageHeightPx,
  pageMarginXPx,
  pageMarginYPx,
  pageMetrics,
  pageWidthPx,
} from "./pageGeometry"
export type { PageMetrics } from "./pageGeometry"
export { PageSheets } from "./PageSheets"
export {
  buildSpacerDecorations,
  changedFrom,
  pageCountOf,
  paginationKey,
  paginationPlugin,
  paginationUpdateEvent,
  reducePaginationState,
  setPaginationEnabled,
} from "./paginationPlugin"
export type { PaginationMeta, PaginationState, PaginationStatus, PaginationUpdate } from "./paginationPlugin"
export { stripEditorChrome } from "./stripEditorChrome"
export { nextFrame, paginationTimeoutMs, waitForPagination } from "./waitForPagination"
