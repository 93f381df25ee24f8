// The workspace's public names: projects, tabs and the main area, the file operations and deleting.
export { openFilePicker } from "./fileMenus"
export {
  copyEntry,
  copyIntoFolder,
  createEntry,
  moveEntry,
  newEntryPath,
  renameEntry,
  requestCreateEntry,
  resolveAbsolutePath,
  resolveWorkspaceFolder,
  resolveWorkspacePath,
  restoreEntry,
  statEntry,
  trashEntry,
  uniqueSiblingPath,
  withNativeExtension,
} from "./fileOperations"
export type { ConflictQuestion, EntryKind, EntryRefusal, EntryResult, EntrySuccess } from "./fileOperations"
export { conversionService, setConversionService } from "./conversionService"
export type { ConversionService } from "./conversionService"
export { Explorer, RenameInput } from "./Explorer"
export type { RenameInputProps } from "./Explorer"
export { ExplorerRowStatusProvider } from "./explorerRowStatus"
export type { ExplorerRowStatus, ExplorerRowStatusSource } from "./explorerRowStatus"
export { FileIcon } from "./FileIcon"
export type { FileIconProps } from "./FileIcon"
export { compareNodes, listFolder, visibleNodes } from "./fileTree"
export type { ChildrenByPath, TreeNode } from "./fileTree"
export { FileTreeProvider, prefetchOpenFolder, useFileClipboard, useFileDrag, useFileEditing, useFileSelection, useFileTree } from "./FileTreeProvider"
export type { FileDragValue } from "./useFileDragController"
export type { FileClipboardValue, FileEditingValue, FileSelectionValue, FileTreeValue } from "./FileTreeProvider"
export { MainArea } from "./MainArea"
export { PdfViewer } from "./PdfViewer"
export { PreviewWindow } from "./PreviewWindow"
export { folderLocation, ProjectPicker } from "./ProjectPicker"
export { isIgnoredName, isSkippedFolder, projectMarkerName } from "./names"
export { normalizePath, samePath } from "./normalizePath"
export { flushOpenPaths, openPathsInside, setOpenDocumentLayer, settleOpenPaths } from "./openDocuments"
export type { OpenDocumentLayer } from "./openDocuments"
export { readProjectMarker, resolveProjectMarker, writeProjectMarker } from "./projectMarker"
export type { ProjectMarker, ProjectMarkerResolution } from "./projectMarker"
export {
  chooseFolder,
  forgetRecentFolder,
  getProjectTabs,
  getRecentFolders,
  getRootPath,
  onProjectStateChange,
  onRootFolderRenamed,
  onRootPathChange,
  recentFolderLimit,
  renameFolder,
  saveExpandedPaths,
  saveProjectTabs,
  setRootFolder,
} from "./projectStore"
export type { ProjectState, ProjectTabs } from "./projectStore"
export { searchProject } from "./search"
export type { SearchMatch, SearchOptions, SearchOutcome } from "./search"
export { useProjectSearch } from "./useProjectSearch"
export type { ProjectSearchState } from "./useProjectSearch"
export { TabActionsMenu } from "./TabActionsMenu"
export { confirmMoveToTrash, createTrashController, installUndoDeleteKeys, trashConfirmationText, undoStackLimit } from "./trashFlow"
export type { TrashController, TrashedItem, TrashFlowHost, TrashNode, UndoEntry } from "./trashFlow"
export { useTrashController } from "./useTrashController"
export type { TrashControllerOptions } from "./useTrashController"
export { requestThumbnail } from "./thumbnails"
export { TabStrip } from "./TabStrip"
export type { TabKind, TabRecord } from "./tabs"
export { placeholderTabViews, TabViewsProvider, useTabViews, ViewModeContext } from "./tabViews"
export type { TabViews, ViewModeState } from "./tabViews"
export { ViewModeToggle } from "./ViewModeToggle"
export { useWindows, WindowsProvider } from "./WindowsProvider"
export type { WindowsValue } from "./WindowsProvider"
