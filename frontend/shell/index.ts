// The application frame's public names.
export { AboutDialog, aboutLines, versionInfoText } from "./AboutDialog"
export { AppModalsProvider, useAppModals, useAppModalsState } from "./appModals"
export type { AppModalsProviderProps, AppModalsState, AppModalsValue, FeedbackRequest } from "./appModals"
export { Badge } from "./Badge"
export type { BadgeColor, BadgeProps } from "./Badge"
export { readBootState } from "./boot"
export type { BootState } from "./boot"
export { isCaretTracked, startCaretTracking } from "./caret"
export { Button } from "./Button"
export type { ButtonProps, ButtonSize, ButtonVariant } from "./Button"
export { cn } from "./cn"
export { useCopyToClipboard } from "./copy"
export { ImageView, UnsupportedView } from "./ContentViews"
export { crashRecord, installCrashListeners, reportUnhandledError, setCrashHandler } from "./crash"
export type { CrashHandler, CrashRecord } from "./crash"
export { formatDate, formatRelativeTime, pluralize } from "./dates"
export { detachListenerLater } from "./detachListener"
export { Dock, DockDragLabel, DockPanelHosts } from "./Dock"
export type { PanelContents } from "./Dock"
export {
  createNativeDragTranslator,
  dropTargetAt,
  dropZoneAt,
  elementAt,
  explorerFileDragEvent,
  explorerFileDropEvent,
  ExplorerTransferProvider,
  nativeFileDragEvent,
  useExplorerDropZone,
  useExplorerTransfer,
} from "./dragDrop"
export type { ExplorerDropZone, ExplorerFileDragDetail, ExplorerFileDropDetail, ExplorerTransferValue, NativeFileDragDetail } from "./dragDrop"
export { Dropdown } from "./Dropdown"
export { AppErrorBoundary, flushOpenDocuments, reloadAfterFlush } from "./ErrorBoundary"
export { ExplorerIcon, explorerIconNames, fileTypeIconName } from "./ExplorerIcon"
export type { ExplorerIconName } from "./ExplorerIcon"
export { ExternalLinkListeners, externalPages, normalizeLink, openExternalLink, websiteAddress } from "./externalLinks"
export type { DropdownProps, DropdownSection, DropdownSize } from "./Dropdown"
export { placeDropdown } from "./dropdownPlacement"
export type { DropdownOrientation, HorizontalPosition, Placement, Rect } from "./dropdownPlacement"
export {
  attachmentMimeType,
  displayName,
  extensionForMime,
  fallbackMimeType,
  fileExtension,
  fileKind,
  isImagePath,
  isPreviewPath,
  isTextPath,
  mimeType,
  nativeExtension,
  readImageDataUrl,
  stripExtension,
  stripNativeExtension,
} from "./fileKind"
export type { FileKind } from "./fileKind"
export { preloadFonts } from "./fonts"
export { Icon } from "./Icon"
export { iconNames } from "./icons"
export type { IconName, IconProps } from "./icons"
export { readAppInfo, recordInstalledVersion } from "./installedVersion"
export { KeyHint } from "./KeyHint"
export { LayoutProvider, loadLayout, panelHost, saveLayout, useLayout } from "./layout"
export type { LayoutValue, PanelDrag } from "./layout"
export {
  clampShare,
  defaultLayoutTree,
  dockAtEdge,
  dockAtPanel,
  dockPanels,
  dragLabel,
  dropShare,
  dropTree,
  findDropTarget,
  panelDefaults,
  panelInfo,
  readStoredLayout,
  removePanel,
  simplify,
  splitLeaf,
  updateSplitSizes,
  visibleTree,
} from "./layoutTree"
export type { DropTarget, LayoutLeaf, LayoutNode, LayoutSplit, PanelId, PanelSize, PanelSizes, SplitDirection, WorkspaceLayout, Zone } from "./layoutTree"
export type { AppInfo, InstalledVersion } from "./installedVersion"
export { menuEventName, useMenuEvent } from "./menuEvent"
export { Modal, useModal } from "./Modal"
export type { ModalProps, ModalSize } from "./Modal"
export { moveToFront, nextActive, rebaseAll, removeItem } from "./mru"
export { NotificationProvider, useNotification } from "./notification"
export type { NotificationAction, NotificationOptions, NotificationType, ShowNotification } from "./notification"
export { drainOpenedFiles, onOpenedFiles, useOpenedFiles } from "./openedFiles"
export type { OpenedFileHandler } from "./openedFiles"
export { currentOs, detectOs, fileManagerName, isMac, osDisplayName, setOsAttribute } from "./os"
export type { Os } from "./os"
export { basename, dirname, isInside, pathSeparator, rebasePath } from "./paths"
export { ScrollArea, useScrollThumb } from "./ScrollArea"
export type { ScrollAreaProps, ScrollThumbState } from "./ScrollArea"
export { scrollThumb } from "./scrollThumb"
export { SearchInput } from "./SearchInput"
export { chooseSettingsSection, SettingsDialog, settingsSections, visibleSettingsSections } from "./SettingsDialog"
export type { SettingsSection } from "./SettingsDialog"
export type { SearchInputProps } from "./SearchInput"
export { Select } from "./Select"
export type { SelectOption, SelectProps } from "./Select"
export { ChordKeys, ShortcutsDialog } from "./ShortcutsDialog"
export {
  chordParts,
  formatChord,
  formatShortcut,
  keymapName,
  matchesChord,
  matchesShortcut,
  shortcutAction,
  shortcutGroups,
  shortcutGroupTitles,
  shortcutIds,
  shortcutKeymap,
  shortcutsInGroup,
  shortcutTable,
} from "./shortcuts"
export type { Chord, KeyPress, Shortcut, ShortcutBinding, ShortcutEntry, ShortcutGroup, ShortcutId } from "./shortcuts"
export { createDebouncedStoreWriter, createStoreRecord, getStore } from "./store"
export type { GetStoreOptions, Store, StoreRecord } from "./store"
export { applyTheme, chooseTheme, loadInitialTheme, ThemeProvider, useTheme } from "./theme"
export type { Theme, ThemeValue } from "./theme"
export { TitleBar } from "./TitleBar"
export type { TitleBarProps } from "./TitleBar"
export { Toggle } from "./Toggle"
export type { ToggleProps } from "./Toggle"
export { Tooltip } from "./Tooltip"
export type { TooltipOrientation, TooltipProps } from "./Tooltip"
export { closeTransientMenus, closeTransientMenusEvent } from "./transientMenus"
export type { TreeNode } from "./treeNode"
export { UpdateProvider, updateCheckIntervalMs, useUpdate } from "./update"
export type { Update, UpdateValue } from "./update"
