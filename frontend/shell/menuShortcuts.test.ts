import { describe, expect, it } from "vitest"
// The native application menu's table, as src/menu.cpp builds it (a native test keeps the two equal).
import menuBar from "../../src/menu.json"
import { shortcutIds, shortcutTable, type Chord, type Shortcut, type ShortcutId } from "./shortcuts"

interface MenuEntry {
  readonly type?: string
  readonly id?: string
  readonly accelerator?: string
  readonly entries?: readonly MenuEntry[]
}

function itemsWithAccelerators(entries: readonly MenuEntry[]): Array<[string, string]> {
  return entries.flatMap((entry): Array<[string, string]> => {
    if (entry.entries) return itemsWithAccelerators(entry.entries)
    return entry.type === "item" && entry.id && entry.accelerator ? [[entry.id, entry.accelerator]] : []
  })
}

const menuAccelerators = itemsWithAccelerators(menuBar as readonly MenuEntry[])

// The shortcut each accelerated menu item stands for in the shortcut dialog.
const shortcutOfMenuItem: Readonly<Record<string, ShortcutId>> = {
  new_file: "newFile",
  new_folder: "newFolder",
  open_file: "openFile",
  open_folder: "openFolder",
  delete_file: "deleteOpenFile",
  close_tab: "closeTab",
  close_window: "closeWindow",
  find: "findReplace",
  show_next_tab: "showNextTab",
  show_previous_tab: "showPreviousTab",
  show_all_commands: "showAllCommands",
}

/** "CmdOrCtrl+Shift+]" as a chord: letters in lower case, other keys named as keyboard events name them. */
function chordOf(accelerator: string): Chord {
  const parts = accelerator.split("+")
  const key = parts.pop() ?? ""
  const known = new Set(["CmdOrCtrl", "Shift", "Alt"])
  for (const modifier of parts) if (!known.has(modifier)) throw new Error(`unexpected modifier ${modifier} in ${accelerator}`)
  return {
    key: key.length === 1 ? key.toLowerCase() : key,
    mod: parts.includes("CmdOrCtrl"),
    shift: parts.includes("Shift"),
    alt: parts.includes("Alt"),
  }
}

function sameChord(a: Chord, b: Chord): boolean {
  return a.key === b.key && Boolean(a.mod) === Boolean(b.mod) && Boolean(a.shift) === Boolean(b.shift) && Boolean(a.alt) === Boolean(b.alt)
}

describe("the application menu's accelerators and the shortcut table", () => {
  it("reads the accelerated items of the menu", () => {
    expect(menuAccelerators.map(([id]) => id).sort()).toEqual(Object.keys(shortcutOfMenuItem).sort())
  })

  it.each(menuAccelerators)("%s (%s) is a chord of its shortcut and of no other", (id, accelerator) => {
    const chord = chordOf(accelerator)
    const owners = shortcutIds.filter((shortcut) => shortcutTable[shortcut].chords.some((other) => sameChord(other, chord)))
    expect(owners).toEqual([shortcutOfMenuItem[id]])
  })

  it.each(shortcutIds.filter((id) => (shortcutTable[id] as Shortcut).binding === "native-menu"))(
    "%s, handled by the native menu, has every chord in the menu",
    (id) => {
      const items = Object.keys(shortcutOfMenuItem).filter((item) => shortcutOfMenuItem[item] === id)
      expect(items).toHaveLength(1)
      const accelerator = menuAccelerators.find(([item]) => item === items[0])?.[1]
      expect(accelerator).toBeDefined()
      for (const chord of shortcutTable[id].chords) expect(sameChord(chord, chordOf(accelerator ?? ""))).toBe(true)
    },
  )
})
