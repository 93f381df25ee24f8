// The workspace's public names: projects, tabs and the main area, the file operations and deleting.
export { FileMenuEvents, openFilePicker, useFileMenuEvents } from "./fileMenus"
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
export { MainArea } from "./MainArea"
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
  saveProjectTabs,
  setRootFolder,
} from "./projectStore"
export type { ProjectState, ProjectTabs } from "./projectStore"
export { TabActionsMenu } from "./TabActionsMenu"
export { confirmMoveToTrash, createTrashController, installUndoDeleteKeys, trashConfirmationText, undoStackLimit } from "./trashFlow"
export type { TrashController, TrashedItem, TrashFlowHost, TrashNode, UndoEntry } from "./trashFlow"
export { useTrashController } from "./useTrashController"
export type { TrashControllerOptions } from "./useTrashController"
export { TabStrip } from "./TabStrip"
export type { TabKind, TabRecord } from "./tabs"
export { placeholderTabViews, TabViewsProvider, useTabViews, ViewModeContext } from "./tabViews"
export type { TabViews, ViewModeState } from "./tabViews"
export { ViewModeToggle } from "./ViewModeToggle"
export { useWindows, WindowsProvider } from "./WindowsProvider"
export type { WindowsValue } from "./WindowsProvider"
