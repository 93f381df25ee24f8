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
export { isImageSource, isSafeLinkHref } from "./links"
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
export { changedSpan } from "./changedSpan"
export type { ChangedSpan } from "./changedSpan"
export { cellBorderAttributes, isCellBorder, tableCellAttributes } from "./tableCells"
export type { CellBorder, CellBorderStyle, CellSide } from "./tableCells"
export {
  acceptAllSuggestions,
  collectSuggestionGroups,
  formatOriginalMarks,
  groupSuggestionParts,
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
  suggestionPartsBetween,
  visibleText,
  withBlockSuggestion,
} from "./suggestions"
export type {
  BlockSuggestionPart,
  IdentifiedSuggestionPart,
  InlineSuggestionPart,
  SuggestionGroup,
  SuggestionPart,
  SuggestionResolution,
} from "./suggestions"
// Opening and saving: the command client, the document files, the save queue and the registries.
export {
  addDocumentAsset,
  clearDocumentShare,
  closeDocument,
  copyDocumentAsset,
  documentKeyCache,
  flushDocuments,
  getDocumentKey,
  importDocumentAsset,
  openDocument,
  packDocument,
  parseViewMode,
  peekDocument,
  peekDocumentSource,
  searchDocuments,
  readWordDocument,
  saveDocumentDraft,
} from "./documentCommands"
export type { DocumentAsset, OpenDocumentResult, Source, ViewMode, WordDocument } from "./documentCommands"
export {
  closeDocumentFile,
  importTextDocument,
  isNativeDocumentPath,
  loadDocumentFile,
  packDocumentFile,
  revalidateShareMarker,
  saveAndPackDocumentFile,
  writeDocumentFile,
} from "./documentFile"
export type { LoadedDocument } from "./documentFile"
export { formatShareMarkerLine, parseShareMarkerLine } from "./share"
export { DocumentSession, flushOpenDocument, forgetOpenDocument, packDelayMs } from "./documentSession"
export type { OpenOutcome } from "./documentSession"
export { useDocumentFile } from "./useDocumentFile"
export type { DocumentFile } from "./useDocumentFile"
export {
  findEditorViewPath,
  getEditorView,
  getOpenDocument,
  notifyShareMarkerChange,
  notifyViewModeChange,
  onEditorViewChange,
  onShareMarkerChange,
  onViewModeChange,
  registerOpenDocument,
  setEditorView,
  unregisterOpenDocument,
  waitForEditorView,
} from "./registries"
export type { OpenDocumentHandle, PathListener } from "./registries"
export {
  ConversionError,
  convertToNativeDocument,
  editWithVellora,
  fileModifiedMs,
  importMarkdownImages,
  planConversion,
  previewConvertible,
  readConvertible,
  readMarkdownFile,
  readWordFile,
  setConversionHost,
} from "./conversion"
export type { ConversionHost, ConversionPlan } from "./conversion"
export {
  PaletteMatcher,
  readWordNumbering,
  readWordRelationships,
  readWordStyles,
  WordReadError,
  WordReader,
  wordToDocument,
} from "./wordReader"
export type { PaletteLookup, ResolveMedia } from "./wordReader"
export { writeDocx } from "./docx"
export { writeEpub } from "./epub"
export { exportStandaloneHtml } from "./htmlExport"
export { exportStylesheet } from "./exportStylesheet"
