// The document model: the schema, its palette and link check, and the stored formats.
export {
  decodeDocumentJson,
  DocumentRenderError,
  emptyDocument,
  encodeDocumentJson,
  imageExtensions,
  inlineAssetImages,
  mapDocumentImageSources,
  toEditorDocument,
  toStoredDocumentJson,
} from "./documentJson"
export type { DocumentAssetCommands, DocumentJson, NodeJson } from "./documentJson"
export { headingBoldPlugin, stripHeadingBold } from "./headingBold"
export { insertLineBreak } from "./lineBreak"
export {
  assetRef,
  assetUrl,
  base64ToBytes,
  bytesToDataUrl,
  isAssetName,
  parseAssetRef,
  parseAssetUrl,
  readImageSource,
} from "./imageSources"
export type { AssetLocation, ImageSource } from "./imageSources"
export { isSafeLinkHref } from "./links"
export { createMarkdownParser, markdownToDocument, serializeMarkdown } from "./markdown"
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
export {
  acceptAllSuggestions,
  collectSuggestionGroups,
  formatOriginalMarks,
  inlineSuggestionOf,
  isDeletedBlock,
  isInsertedBlock,
  keptChildIndexes,
  markSuggested,
  newSuggestionId,
  originalMarksOf,
  rejectAllSuggestions,
  resolveSuggestions,
  suggestionMarkOf,
  visibleText,
  withBlockSuggestion,
} from "./suggestions"
export type {
  BlockSuggestionPart,
  InlineSuggestionPart,
  SuggestionGroup,
  SuggestionPart,
  SuggestionResolution,
} from "./suggestions"
