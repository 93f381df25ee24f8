import { currentOs, fileManagerName, type Os } from "./os"

/** One key combination. `key` is a key name as keyboard events report it; letters are stored in lower case. */
export interface Chord {
  readonly key: string
  /** Command on macOS, Control elsewhere. */
  readonly mod?: boolean
  readonly shift?: boolean
  readonly alt?: boolean
}

export type ShortcutGroup = "general" | "explorer" | "editor"

/**
 * Who handles the key: "native-menu" (an accelerator of the application menu, arriving as a menu
 * event), "native-role" (the platform's predefined window item), "typed-text" (a character typed in
 * the editor); without one the front-end handles the key itself.
 */
export type ShortcutBinding = "native-menu" | "native-role" | "typed-text"

export interface Shortcut {
  readonly action: string
  readonly group: ShortcutGroup
  /** The first chord is the one tooltips and menus show. */
  readonly chords: readonly Chord[]
  readonly binding?: ShortcutBinding
}

export const shortcutGroupTitles: Readonly<Record<ShortcutGroup, string>> = {
  general: "General",
  explorer: "File explorer",
  editor: "Editor",
}

export const shortcutGroups: readonly ShortcutGroup[] = ["general", "explorer", "editor"]

/** Every keyboard shortcut of the application, in display order. */
export const shortcutTable = {
  openFile: { action: "Open file", group: "general", chords: [{ key: "o", mod: true }], binding: "native-menu" },
  openFolder: { action: "Open folder", group: "general", chords: [{ key: "o", mod: true, shift: true }], binding: "native-menu" },
  showAllCommands: { action: "Show all commands", group: "general", chords: [{ key: "p", mod: true, shift: true }], binding: "native-menu" },
  closeTab: { action: "Close tab", group: "general", chords: [{ key: "w", mod: true }], binding: "native-menu" },
  closeWindow: { action: "Close window", group: "general", chords: [{ key: "w", mod: true, shift: true }], binding: "native-menu" },
  minimizeWindow: { action: "Minimize window", group: "general", chords: [{ key: "m", mod: true }], binding: "native-role" },
  deleteOpenFile: { action: "Delete the open file", group: "general", chords: [{ key: "Backspace", mod: true, shift: true }], binding: "native-menu" },
  showNextTab: { action: "Show next tab", group: "general", chords: [{ key: "]", mod: true, shift: true }], binding: "native-menu" },
  showPreviousTab: { action: "Show previous tab", group: "general", chords: [{ key: "[", mod: true, shift: true }], binding: "native-menu" },
  closeDialog: { action: "Close dialog", group: "general", chords: [{ key: "Escape" }] },
  newFile: { action: "New file", group: "explorer", chords: [{ key: "n", mod: true }] },
  newFolder: { action: "New folder", group: "explorer", chords: [{ key: "n", mod: true, shift: true }] },
  renameNode: { action: "Rename", group: "explorer", chords: [{ key: "F2" }] },
  deleteNode: { action: "Delete", group: "explorer", chords: [{ key: "Backspace" }, { key: "Delete" }] },
  undoDelete: { action: "Undo delete", group: "explorer", chords: [{ key: "z", mod: true }] },
  copyNode: { action: "Copy", group: "explorer", chords: [{ key: "c", mod: true }] },
  pasteNode: { action: "Paste", group: "explorer", chords: [{ key: "v", mod: true }] },
  selectAllNodes: { action: "Select all", group: "explorer", chords: [{ key: "a", mod: true }] },
  revealNode: { action: "Reveal in " + fileManagerName, group: "explorer", chords: [{ key: "r", mod: true, shift: true }] },
  openNode: { action: "Open selected item", group: "explorer", chords: [{ key: "Enter" }] },
  selectPrevious: { action: "Move selection up", group: "explorer", chords: [{ key: "ArrowUp" }] },
  selectNext: { action: "Move selection down", group: "explorer", chords: [{ key: "ArrowDown" }] },
  extendSelectionUp: { action: "Extend selection up", group: "explorer", chords: [{ key: "ArrowUp", shift: true }] },
  extendSelectionDown: { action: "Extend selection down", group: "explorer", chords: [{ key: "ArrowDown", shift: true }] },
  expandFolder: { action: "Expand folder", group: "explorer", chords: [{ key: "ArrowRight" }] },
  collapseFolder: { action: "Collapse folder", group: "explorer", chords: [{ key: "ArrowLeft" }] },
  slashMenu: { action: "Open command menu", group: "editor", chords: [{ key: "/" }], binding: "typed-text" },
  askAi: { action: "Ask AI about selection", group: "editor", chords: [{ key: "k", mod: true }] },
  findReplace: { action: "Find and replace", group: "editor", chords: [{ key: "f", mod: true }] },
  acceptReview: { action: "Accept AI change", group: "editor", chords: [{ key: "Enter", mod: true }] },
  rejectReview: { action: "Reject AI change", group: "editor", chords: [{ key: "Backspace", mod: true }] },
  bold: { action: "Bold", group: "editor", chords: [{ key: "b", mod: true }] },
  italic: { action: "Italic", group: "editor", chords: [{ key: "i", mod: true }] },
  underline: { action: "Underline", group: "editor", chords: [{ key: "u", mod: true }] },
  strikethrough: { action: "Strikethrough", group: "editor", chords: [{ key: "s", mod: true }] },
  undo: { action: "Undo", group: "editor", chords: [{ key: "z", mod: true }] },
  redo: { action: "Redo", group: "editor", chords: [{ key: "z", mod: true, shift: true }, { key: "y", mod: true }] },
  lineBreak: { action: "Line break", group: "editor", chords: [{ key: "Enter", shift: true }] },
  nextTableCell: { action: "Next table cell", group: "editor", chords: [{ key: "Tab" }] },
  previousTableCell: { action: "Previous table cell", group: "editor", chords: [{ key: "Tab", shift: true }] },
} as const satisfies Record<string, Shortcut>

export type ShortcutId = keyof typeof shortcutTable

export const shortcutIds = Object.keys(shortcutTable) as ShortcutId[]

function shortcut(id: ShortcutId): Shortcut {
  return shortcutTable[id]
}

/** The parts of a keyboard event that matching looks at (a DOM or a React keyboard event). */
export interface KeyPress {
  readonly key: string
  readonly metaKey: boolean
  readonly ctrlKey: boolean
  readonly shiftKey: boolean
  readonly altKey: boolean
}

/** Whether the chord matches the event. Control and Command both count as Mod on every system. */
export function matchesChord(event: KeyPress, chord: Chord): boolean {
  return (
    (event.metaKey || event.ctrlKey) === Boolean(chord.mod) &&
    event.shiftKey === Boolean(chord.shift) &&
    event.altKey === Boolean(chord.alt) &&
    event.key.toLowerCase() === chord.key.toLowerCase()
  )
}

/** Whether any chord of the shortcut matches the event. */
export function matchesShortcut(event: KeyPress, id: ShortcutId): boolean {
  return shortcut(id).chords.some((chord) => matchesChord(event, chord))
}

/** A key-map name of the editor's kind: "Mod", "Shift", "Alt" (each when set) and the key, joined by "-". */
export function keymapName(chord: Chord): string {
  return [chord.mod && "Mod", chord.shift && "Shift", chord.alt && "Alt", chord.key].filter(Boolean).join("-")
}

/** The editor's key map: one entry per chord of each shortcut given a handler. */
export function shortcutKeymap<Handler>(handlers: Partial<Record<ShortcutId, Handler | null | undefined>>): Record<string, Handler> {
  const keymap: Record<string, Handler> = {}
  for (const id of shortcutIds) {
    const handler = handlers[id]
    if (!handler) continue
    for (const chord of shortcut(id).chords) keymap[keymapName(chord)] = handler
  }
  return keymap
}

const arrowSymbols: Readonly<Record<string, string>> = { ArrowUp: "↑", ArrowDown: "↓", ArrowLeft: "←", ArrowRight: "→" }
const macKeySymbols: Readonly<Record<string, string>> = { Enter: "↵", Backspace: "⌫", Delete: "⌦", Escape: "⎋", Tab: "⇥" }

function keyLabel(key: string, os: Os): string {
  if (arrowSymbols[key]) return arrowSymbols[key]
  if (os === "macos" && macKeySymbols[key]) return macKeySymbols[key]
  if (key === "Escape") return "Esc"
  return key.length === 1 ? key.toUpperCase() : key
}

/** The display parts of a chord: its modifiers in the order mod, shift, alt, then its key. */
export function chordParts(chord: Chord, os: Os = currentOs): string[] {
  const mac = os === "macos"
  const parts: string[] = []
  if (chord.mod) parts.push(mac ? "⌘" : "Ctrl")
  if (chord.shift) parts.push(mac ? "⇧" : "Shift")
  if (chord.alt) parts.push(mac ? "⌥" : "Alt")
  parts.push(keyLabel(chord.key, os))
  return parts
}

/** The display text of a chord: "Ctrl + Shift + N", or "⌘ ⇧ N" on macOS. */
export function formatChord(chord: Chord, os: Os = currentOs): string {
  return chordParts(chord, os).join(os === "macos" ? " " : " + ")
}

/** The display text of the shortcut's first chord. */
export function formatShortcut(id: ShortcutId, os: Os = currentOs): string {
  return formatChord(shortcut(id).chords[0], os)
}

export function shortcutAction(id: ShortcutId): string {
  return shortcut(id).action
}

export interface ShortcutEntry {
  readonly id: ShortcutId
  readonly action: string
  readonly chords: readonly Chord[]
}

/** The group's shortcuts in table order. */
export function shortcutsInGroup(group: ShortcutGroup): ShortcutEntry[] {
  return shortcutIds.filter((id) => shortcut(id).group === group).map((id) => ({ id, action: shortcut(id).action, chords: shortcut(id).chords }))
}
