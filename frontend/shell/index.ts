// The application frame's public names.
export { AppFrame } from "./AppFrame"
export { readBootState } from "./boot"
export type { BootState } from "./boot"
export { isCaretTracked, startCaretTracking } from "./caret"
export { cn } from "./cn"
export { crashRecord, installCrashListeners, reportUnhandledError, setCrashHandler } from "./crash"
export type { CrashHandler, CrashRecord } from "./crash"
export { detachListenerLater } from "./detachListener"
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
export type { AppInfo, InstalledVersion } from "./installedVersion"
export { menuEventName, useMenuEvent } from "./menuEvent"
export { moveToFront, nextActive, rebaseAll, removeItem } from "./mru"
export { NotificationProvider, useNotification } from "./notification"
export type { NotificationAction, NotificationOptions, NotificationType, ShowNotification } from "./notification"
export { currentOs, detectOs, fileManagerName, isMac, osDisplayName, setOsAttribute } from "./os"
export type { Os } from "./os"
export { basename, dirname, isInside, pathSeparator, rebasePath } from "./paths"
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
export { closeTransientMenus, closeTransientMenusEvent } from "./transientMenus"
