// The document model: the schema, its palette and link check, and the stored formats.
export { headingBoldPlugin, stripHeadingBold } from "./headingBold"
export { insertLineBreak } from "./lineBreak"
export { isSafeLinkHref } from "./links"
export {
  cellBorderColors,
  colorPalette,
  expandPaletteClass,
  paletteBackgroundClasses,
  paletteBorderClasses,
  paletteColorHex,
  paletteCssColors,
  paletteTextClasses,
} from "./palette"
export type { PaletteSwatch } from "./palette"
export {
  blockSuggestionOf,
  documentSchema,
  formatSuggestionRef,
  parseSuggestionRef,
  readBlockSuggestion,
} from "./schema"
export type { Suggestion, SuggestionKind, TextAlign } from "./schema"
export { cellBorderAttributes, isCellBorder, tableCellAttributes } from "./tableCells"
export type { CellBorder, CellBorderStyle, CellSide } from "./tableCells"
