// The editor surface: the editor provider and tab, the editor component and its plugins.
export { EditorAssistantProvider, useEditorAssistant } from "./assistant"
export type { EditorAssistant, ReportedSelection } from "./assistant"
export { DocumentWindow } from "./DocumentWindow"
export { findReplaceOpenEvent } from "./plugins/findReplace"
export { Editor } from "./Editor"
export type { EditorProps } from "./Editor"
export { EditorProvider, publishedDocumentJson, useEditor } from "./EditorProvider"
export type { EditorContextValue, EditorProviderProps, ShareState } from "./EditorProvider"
export { EditorSlotsProvider } from "./editorSlots"
export type { EditorSlots, ReviewBarSlotProps } from "./editorSlots"
export { ExportMenu, ExportMenuSync, exportBaseName, exportFormats, markdownExportName, useExport } from "./exports"
export type { ExportAction, ExportActions, ExportFormat } from "./exports"
export { createEditorPlugins, splitItem } from "./editorPlugins"
export { trackEditorFocus, wasEditorFocused } from "./focus"
export { blockInsertion, firstImageFile, importImageFile, insertBlockAtSelection, insertImage, insertImageFromFile, insertImageFromPath, storeImageBytes } from "./images"
export { defaultPlaceholder } from "./plugins/placeholder"
export { findNodesWithText, getCaretNodeIndex, getSelectedNodeRange, getSelectionContext } from "./selectionContext"
export type { SelectionContext } from "./selectionContext"
export { alignedPaste, useEditorView } from "./useEditorView"
export {
  applyBorderPreset, clearCellContent, createTable, currentCellColor, currentSelectionBorder, deleteColumns, deleteRows, deleteTable,
  duplicateColumns, duplicateRows, hasMergedCells, insertColumnAfter, insertColumnBefore, insertRowAfter, insertRowBefore, insertTable,
  moveColumnsLeft, moveColumnsRight, moveRowsDown, moveRowsUp, selectedTableRectangle, setCellAttributes,
} from "./tables/tableCommands"
export type { BorderPreset, BorderStyle, TableRectangle, TableSize } from "./tables/tableCommands"
