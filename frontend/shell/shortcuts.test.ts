import { describe, expect, it } from "vitest"
import {
  formatShortcut,
  matchesShortcut,
  shortcutAction,
  shortcutIds,
  shortcutKeymap,
  shortcutsInGroup,
  shortcutTable,
  type KeyPress,
  type ShortcutId,
} from "./shortcuts"

function press(key: string, modifiers: Partial<Omit<KeyPress, "key">> = {}): KeyPress {
  return { key, metaKey: false, ctrlKey: false, shiftKey: false, altKey: false, ...modifiers }
}

describe("matchesShortcut", () => {
  it.each<[string, KeyPress, ShortcutId, boolean]>([
    ["Ctrl+Shift+N", press("N", { ctrlKey: true, shiftKey: true }), "newFolder", true],
    ["Command+Shift+N", press("N", { metaKey: true, shiftKey: true }), "newFolder", true],
    ["Ctrl+Alt+Shift+N", press("N", { ctrlKey: true, altKey: true, shiftKey: true }), "newFolder", false],
    ["Ctrl+N for the folder", press("n", { ctrlKey: true }), "newFolder", false],
    ["Ctrl+N", press("n", { ctrlKey: true }), "newFile", true],
    ["Mod+Shift+Z", press("Z", { metaKey: true, shiftKey: true }), "redo", true],
    ["Mod+Y", press("y", { ctrlKey: true }), "redo", true],
    ["Mod+Z for redo", press("z", { ctrlKey: true }), "redo", false],
    ["Backspace", press("Backspace"), "deleteNode", true],
    ["Delete", press("Delete"), "deleteNode", true],
    ["Shift+Delete", press("Delete", { shiftKey: true }), "deleteNode", false],
    ["Shift+ArrowUp", press("ArrowUp", { shiftKey: true }), "extendSelectionUp", true],
    ["ArrowUp for extending", press("ArrowUp"), "extendSelectionUp", false],
    ["Mod+Shift+Backspace", press("Backspace", { ctrlKey: true, shiftKey: true }), "deleteOpenFile", true],
    ["Escape", press("Escape"), "closeDialog", true],
    ["Ctrl+Escape", press("Escape", { ctrlKey: true }), "closeDialog", false],
    ["/", press("/"), "slashMenu", true],
  ])("%s → %s: %s", (_, event, id, matches) => {
    expect(matchesShortcut(event, id)).toBe(matches)
  })
})

describe("formatShortcut", () => {
  it.each<[ShortcutId, string, string]>([
    ["newFolder", "Ctrl + Shift + N", "⌘ ⇧ N"],
    ["deleteOpenFile", "Ctrl + Shift + Backspace", "⌘ ⇧ ⌫"],
    ["redo", "Ctrl + Shift + Z", "⌘ ⇧ Z"],
    ["showNextTab", "Ctrl + Shift + ]", "⌘ ⇧ ]"],
    ["closeDialog", "Esc", "⎋"],
    ["acceptReview", "Ctrl + Enter", "⌘ ↵"],
    ["deleteNode", "Backspace", "⌫"],
    ["extendSelectionDown", "Shift + ↓", "⇧ ↓"],
    ["collapseFolder", "←", "←"],
    ["renameNode", "F2", "F2"],
    ["previousTableCell", "Shift + Tab", "⇧ ⇥"],
    ["slashMenu", "/", "/"],
  ])("%s: %s elsewhere, %s on macOS", (id, elsewhere, mac) => {
    expect(formatShortcut(id, "windows")).toBe(elsewhere)
    expect(formatShortcut(id, "linux")).toBe(elsewhere)
    expect(formatShortcut(id, "macos")).toBe(mac)
  })
})

describe("the table", () => {
  it("holds 40 shortcuts: 10 general, 16 for the explorer and 14 for the editor", () => {
    expect(shortcutIds).toHaveLength(40)
    expect([shortcutsInGroup("general").length, shortcutsInGroup("explorer").length, shortcutsInGroup("editor").length]).toEqual([10, 16, 14])
  })

  it("stores letter keys in lower case", () => {
    for (const id of shortcutIds)
      for (const chord of shortcutTable[id].chords) if (chord.key.length === 1) expect(chord.key).toBe(chord.key.toLowerCase())
  })

  it("lists a group in table order with actions and chords", () => {
    expect(shortcutsInGroup("general").slice(0, 2)).toEqual([
      { id: "openFile", action: "Open file", chords: [{ key: "o", mod: true }] },
      { id: "openFolder", action: "Open folder", chords: [{ key: "o", mod: true, shift: true }] },
    ])
    expect(shortcutAction("revealNode")).toMatch(/^Reveal in (Finder|File Explorer|file manager)$/)
  })
})

describe("shortcutKeymap", () => {
  it("names every chord of each handled shortcut and skips empty handlers", () => {
    const undo = () => true
    const redo = () => true
    const bold = () => true
    expect(shortcutKeymap({ undo, redo, bold, italic: undefined, underline: null })).toEqual({
      "Mod-z": undo,
      "Mod-Shift-z": redo,
      "Mod-y": redo,
      "Mod-b": bold,
    })
  })

  it("writes modifiers in the order Mod, Shift, Alt and keeps key names", () => {
    const handler = () => true
    expect(Object.keys(shortcutKeymap({ lineBreak: handler, previousTableCell: handler, slashMenu: handler, acceptReview: handler }))).toEqual([
      "/",
      "Mod-Enter",
      "Shift-Enter",
      "Shift-Tab",
    ])
  })
})
