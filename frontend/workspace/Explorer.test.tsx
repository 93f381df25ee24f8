import { act, cleanup, fireEvent, render, screen, within } from "@testing-library/react"
import userEvent from "@testing-library/user-event"
import { afterEach, describe, expect, it, vi } from "vitest"
import { forgetStores } from "../shell/store"
import { installFakeStores, type FakeStores } from "../shell/testing/fakeStores"
import { NotificationProvider } from "../shell/notification"
import { Explorer } from "./Explorer"
import { ExplorerRowStatusProvider, type ExplorerRowStatus, type ExplorerRowStatusSource } from "./explorerRowStatus"
import { FileTreeProvider, prefetchOpenFolder, watchDelayMs } from "./FileTreeProvider"
import { setOpenDocumentLayer } from "./openDocuments"
import { answerTrashCommands, createFakeDisk, type FakeDisk } from "./testing/fakeFileSystem"
import { useWindows, WindowsProvider, type WindowsValue } from "./WindowsProvider"

const root = "/p/Book"
let stores: FakeStores | undefined
let windows: WindowsValue
let disk: FakeDisk
let dialogAnswers: boolean[] = []
const questions: { message: string; title?: string }[] = []
let watchChannel: string | null = null
// Commands that fail as a read-only folder makes them fail, given the disk they would otherwise change.
let faults: (disk: FakeDisk) => Record<string, (args: unknown) => unknown> = () => ({})

// The rows' statuses as the application hands them to the explorer.
const statuses = new Map<string, ExplorerRowStatus>()
const statusListeners = new Set<() => void>()
const rowStatus: ExplorerRowStatusSource = {
  subscribe(listener) {
    statusListeners.add(listener)
    return () => statusListeners.delete(listener)
  },
  statusOf: (path) => statuses.get(path) ?? null,
}
function setStatus(path: string, status: ExplorerRowStatus | null) {
  if (status) statuses.set(path, status)
  else statuses.delete(path)
  for (const listener of [...statusListeners]) listener()
}

function Probe() {
  windows = useWindows()
  return null
}

// With `afterReadAhead`, the open folder is read as at boot, then `afterReadAhead` runs before the render.
async function start(files: Record<string, string> = {}, folders: readonly string[] = [], expanded: readonly string[] = [], afterReadAhead?: () => void) {
  disk = createFakeDisk()
  answerTrashCommands(disk)
  for (const [path, text] of Object.entries(files)) disk.file(`${root}/${path}`, text)
  for (const path of folders) disk.folder(`${root}/${path}`)
  disk.folder(root)
  questions.length = 0
  stores = installFakeStores(
    { "file-explorer.json": { "root-path": root, "expanded-paths": expanded.map((path) => `${root}/${path}`) }, "project-tabs.json": {} },
    {
      ...disk.commands,
      take_opened_files: () => [],
      clear_document_share: () => null,
      "plugin:dialog|message": (args) => {
        questions.push(args as { message: string; title?: string })
        return dialogAnswers.shift() ?? false
      },
      "plugin:fs|watch": (args) => {
        watchChannel = (args as { channel: string }).channel
        return 1
      },
      "plugin:fs|unwatch": () => null,
      "plugin:opener|reveal_item_in_dir": () => null,
      ...faults(disk),
    },
  )
  if (afterReadAhead) {
    await prefetchOpenFolder(root)
    afterReadAhead()
  }
  render(
    <NotificationProvider>
      <WindowsProvider>
        <FileTreeProvider initialRoot={root} initialExpanded={expanded.map((path) => `${root}/${path}`)}>
          <Probe />
          <ExplorerRowStatusProvider source={rowStatus}>
            <Explorer />
          </ExplorerRowStatusProvider>
        </FileTreeProvider>
      </WindowsProvider>
    </NotificationProvider>,
  )
  await screen.findByRole("tree")
  await vi.waitFor(() => expect(watchChannel).not.toBeNull())
  // The writer is in the explorer, whose keys act only there.
  fireEvent.pointerDown(document.querySelector("[data-explorer-header]")!)
}

const labels = () => screen.queryAllByRole("treeitem").map((row) => row.querySelector("[data-label]")?.textContent ?? row.querySelector("input")?.value)
const selected = () => screen.queryAllByRole("treeitem").filter((row) => row.hasAttribute("data-selected")).map((row) => row.getAttribute("data-path"))
const row = (path: string) => {
  const found = document.querySelector<HTMLElement>(`[data-path="${root}/${path}"]`)
  if (!found) throw new Error(`no row for ${path}`)
  return found
}
const key = (key: string, init: KeyboardEventInit = {}) => {
  const event = new KeyboardEvent("keydown", { key, bubbles: true, cancelable: true, ...init })
  act(() => void document.body.dispatchEvent(event))
  return event
}
const fireWatch = (paths: readonly string[]) => act(() => stores!.shell.emit(watchChannel!, { type: "any", paths }))
const readDirCalls = (folder: string) => stores!.shell.calls.filter((call) => call.command === "plugin:fs|read_dir" && (call.args as { path: string }).path === folder).length

afterEach(() => {
  cleanup()
  stores?.uninstall()
  stores = undefined
  watchChannel = null
  dialogAnswers = []
  faults = () => ({})
  forgetStores()
  vi.restoreAllMocks()
})

describe("the tree", () => {
  it("lists the folder sorted, without ignored names, and opens the stored expanded folders", async () => {
    await start({ "file 10.md": "", "file 2.md": "", "alpha.vellor": "", ".vellor_project": "{}", "Zeta/inner.vellor": "" }, [], ["Zeta"])
    await vi.waitFor(() => expect(labels()).toEqual(["Zeta", "inner", "alpha", "file 2.md", "file 10.md"]))
    expect(screen.getByText("BOOK").getAttribute("title")).toBe(root)
    // The open folder is read first, and once: its rows are drawn before the expanded folders are read.
    const reads = stores!.shell.calls.filter((call) => call.command === "plugin:fs|read_dir").map((call) => (call.args as { path: string }).path)
    expect(reads).toEqual([root, `${root}/Zeta`])
  })

  it("draws the open folder's listing read at boot in its first render, and reads it again once watched", async () => {
    await start({ "a.vellor": "" }, [], [], () => disk.file(`${root}/late.vellor`, ""))
    // Made after the boot's read and before the watcher ran: no event tells of it.
    await vi.waitFor(() => expect(labels()).toEqual(["a", "late"]))
    // The boot's read was drawn: the folder was not read again before the watcher ran.
    const sequence = stores!.shell.calls
      .filter((call) => call.command === "plugin:fs|watch" || (call.command === "plugin:fs|read_dir" && (call.args as { path: string }).path === root))
      .map((call) => call.command)
    expect(sequence).toEqual(["plugin:fs|read_dir", "plugin:fs|watch", "plugin:fs|read_dir"])
    disk.file(`${root}/b.vellor`, "")
    fireWatch([`${root}/b.vellor`])
    await vi.waitFor(() => expect(labels()).toEqual(["a", "b", "late"]))
    expect(readDirCalls(root)).toBe(3)
  })

  it("marks the files the assistant edits or whose changes await review, and never a folder", async () => {
    await start({ "a.vellor": "", "b.vellor": "", "Sub/c.vellor": "" })
    await vi.waitFor(() => expect(labels()).toEqual(["Sub", "a", "b"]))
    const mark = (path: string) => row(path).querySelector("[data-ai-status]")?.getAttribute("aria-label") ?? null
    const coloured = (path: string) => row(path).querySelector("[data-label]")!.classList.contains("text-blue-500")
    act(() => {
      setStatus(`${root}/a.vellor`, "reviewing")
      setStatus(`${root}/b.vellor`, "editing")
      setStatus(`${root}/Sub`, "reviewing")
    })
    try {
      await vi.waitFor(() => expect([mark("a.vellor"), coloured("a.vellor")]).toEqual(["AI changes awaiting review", true]))
      // Editing does not colour the name.
      expect([mark("b.vellor"), coloured("b.vellor")]).toEqual(["AI is editing this file", false])
      expect(row("b.vellor").querySelectorAll("[data-ai-status] > span")).toHaveLength(3)
      expect(mark("Sub")).toBeNull()
      act(() => setStatus(`${root}/b.vellor`, "reviewing"))
      await vi.waitFor(() => expect(mark("b.vellor")).toBe("AI changes awaiting review"))
      act(() => setStatus(`${root}/a.vellor`, null))
      await vi.waitFor(() => expect([mark("a.vellor"), coloured("a.vellor")]).toEqual([null, false]))
    } finally {
      act(() => {
        for (const path of ["a.vellor", "b.vellor", "Sub"]) setStatus(`${root}/${path}`, null)
      })
    }
  })

  it("says so when no folder is open, and offers the new-entry buttons in an empty folder", async () => {
    await start()
    expect(await screen.findByText("New file")).toBeDefined()
    expect(screen.getByText("New folder")).toBeDefined()
    cleanup()
    stores!.uninstall()
    stores = installFakeStores({ "file-explorer.json": {} }, { take_opened_files: () => [] })
    render(
      <NotificationProvider>
        <WindowsProvider>
          <FileTreeProvider initialRoot={null}>
            <Explorer />
          </FileTreeProvider>
        </WindowsProvider>
      </NotificationProvider>,
    )
    expect(await screen.findByText("No folder opened")).toBeDefined()
    expect(screen.getByRole("button", { name: "Open Folder" })).toBeDefined()
    // Creating without a folder says where to begin.
    expect(key("n", { ctrlKey: true }).defaultPrevented).toBe(true)
    expect(await screen.findByText("No folder open")).toBeDefined()
    expect(screen.getByText("Open a folder to create a document in.")).toBeDefined()
  })
})

describe("selection and keys", () => {
  it("moves, extends and climbs with the arrow keys, and Enter opens", async () => {
    await start({ "A/x.vellor": "", "A/y.vellor": "", "b.vellor": "", "c.vellor": "" })
    await vi.waitFor(() => expect(labels()).toEqual(["A", "b", "c"]))
    expect(key("ArrowDown").defaultPrevented).toBe(true)
    expect(selected()).toEqual([`${root}/A`])
    key("ArrowRight")
    await vi.waitFor(() => expect(labels()).toEqual(["A", "x", "y", "b", "c"]))
    key("ArrowRight")
    expect(selected()).toEqual([`${root}/A/x.vellor`])
    key("ArrowDown", { shiftKey: true })
    key("ArrowDown", { shiftKey: true })
    expect(selected()).toEqual([`${root}/A/x.vellor`, `${root}/A/y.vellor`, `${root}/b.vellor`])
    key("ArrowUp")
    expect(selected()).toEqual([`${root}/A/y.vellor`])
    key("ArrowLeft")
    expect(selected()).toEqual([`${root}/A`])
    key("ArrowLeft")
    await vi.waitFor(() => expect(labels()).toEqual(["A", "b", "c"]))
    key("ArrowDown")
    key("Enter")
    expect(windows.activeWindow?.path).toBe(`${root}/b.vellor`)
    // Nothing moves past the last row, and the key is then left alone.
    key("ArrowDown")
    expect(key("ArrowDown").defaultPrevented).toBe(false)
    // Keys typed in a field are the field's.
    const input = document.createElement("input")
    document.body.append(input)
    const event = new KeyboardEvent("keydown", { key: "ArrowUp", bubbles: true, cancelable: true })
    act(() => void input.dispatchEvent(event))
    expect(event.defaultPrevented).toBe(false)
    input.remove()
  })

  it("selects with clicks and Shift-clicks, and a press on empty space clears", async () => {
    await start({ "a.vellor": "", "b.vellor": "", "c.vellor": "" })
    await vi.waitFor(() => expect(labels()).toHaveLength(3))
    fireEvent.click(row("a.vellor"))
    fireEvent.click(row("c.vellor"), { shiftKey: true })
    expect(selected()).toHaveLength(3)
    expect(windows.windows).toHaveLength(1)
    fireEvent.pointerDown(screen.getByRole("tree"), { button: 0 })
    expect(selected()).toEqual([])
  })

  it("follows the active tab down into its folders, and stays off after clearing until another tab is active", async () => {
    await start({ "Part/Chapter/One.vellor": "", "Two.vellor": "" })
    act(() => windows.openFile(`${root}/Part/Chapter/One.vellor`, "One.vellor"))
    await vi.waitFor(() => expect(selected()).toEqual([`${root}/Part/Chapter/One.vellor`]))
    expect(labels()).toEqual(["Part", "Chapter", "One", "Two"])
    fireEvent.pointerDown(screen.getByRole("tree"), { button: 0 })
    expect(selected()).toEqual([])
    act(() => windows.openFile(`${root}/Two.vellor`, "Two.vellor"))
    await vi.waitFor(() => expect(selected()).toEqual([`${root}/Two.vellor`]))
  })
})

describe("renaming and creating", () => {
  it("renames inline with Enter, keeping the extension, and follows the open tab", async () => {
    await start({ "Draft.vellor": "text" })
    act(() => windows.openFile(`${root}/Draft.vellor`, "Draft.vellor"))
    const user = userEvent.setup()
    await user.dblClick(await vi.waitFor(() => row("Draft.vellor")))
    const input = within(row("Draft.vellor")).getByRole("textbox") as HTMLInputElement
    expect(input.value).toBe("Draft")
    await user.clear(input)
    await user.type(input, "Final{Enter}")
    await vi.waitFor(() => expect(disk.read(`${root}/Final.vellor`)).toBe("text"))
    expect(disk.has(`${root}/Draft.vellor`)).toBe(false)
    await vi.waitFor(() => expect(labels()).toEqual(["Final"]))
    expect(windows.windows.map((window) => window.path)).toEqual([`${root}/Final.vellor`])
  })

  it.each([
    ["an empty name cancels", "   ", ["a.vellor", "b.vellor"], 0],
    ["a separator is refused", "x/y", ["a.vellor", "b.vellor"], 0],
    ["a dot-dot name is refused", "..", ["a.vellor", "b.vellor"], 0],
    ["a taken name asks, and No keeps both", "b", ["a.vellor", "b.vellor"], 1],
  ] as const)("%s", async (_, typed, left, asked) => {
    await start({ "a.vellor": "a", "b.vellor": "b" })
    await vi.waitFor(() => expect(labels()).toHaveLength(2))
    fireEvent.click(row("a.vellor"))
    key("F2")
    const input = within(row("a.vellor")).getByRole("textbox") as HTMLInputElement
    fireEvent.change(input, { target: { value: typed } })
    fireEvent.keyDown(input, { key: "Enter" })
    await vi.waitFor(() => expect(row("a.vellor").querySelector("input")).toBeNull())
    await act(() => new Promise((resolve) => setTimeout(resolve, 20)))
    expect(disk.tree(root).map((path) => path.slice(root.length + 1))).toEqual(left)
    expect(questions).toHaveLength(asked)
    if (asked) expect(questions[0]).toMatchObject({ title: "Rename", message: '"b.vellor" already exists in this folder. Replace it?' })
  })

  it("Escape cancels a rename; a new file typed in the creation row is made and opened", async () => {
    await start({ "a.vellor": "a", "Notes/n.vellor": "" })
    await vi.waitFor(() => expect(labels()).toHaveLength(2))
    fireEvent.click(row("a.vellor"))
    key("F2")
    const input = within(row("a.vellor")).getByRole("textbox")
    fireEvent.change(input, { target: { value: "zzz" } })
    fireEvent.keyDown(input, { key: "Escape" })
    expect(disk.has(`${root}/a.vellor`)).toBe(true)

    fireEvent.click(row("Notes"))
    key("n", { ctrlKey: true })
    const creation = await screen.findByPlaceholderText("New file")
    fireEvent.change(creation, { target: { value: "Ideas" } })
    fireEvent.keyDown(creation, { key: "Enter" })
    await vi.waitFor(() => expect(disk.has(`${root}/Notes/Ideas.vellor`)).toBe(true))
    await vi.waitFor(() => expect(windows.activeWindow?.path).toBe(`${root}/Notes/Ideas.vellor`))
  })
})

describe("refusals", () => {
  // Every change inside "Locked" fails as the system refuses it there; the reason is the operation's own.
  const lockedOut = (disk: FakeDisk) => {
    const inLocked = (args: unknown) => Object.values(args as Record<string, unknown>).some((value) => typeof value === "string" && value.startsWith(`${root}/Locked/`))
    const refusing = (command: string) => (args: unknown, extra?: unknown) => {
      if (inLocked(args)) throw new Error("Permission denied (os error 13)")
      return (disk.commands[command] as (args: unknown, extra?: unknown) => unknown)(args, extra)
    }
    return Object.fromEntries(["plugin:fs|rename", "plugin:fs|write_text_file", "plugin:fs|write_file", "plugin:fs|mkdir", "move_to_trash"].filter((command) => command in disk.commands).map((command) => [command, refusing(command)]))
  }

  it.each([
    ["a rename to a name with a separator", "rename", "a.vellor", "x/y", 'Couldn\'t rename "a"', "A name can't contain a path separator — use a move."],
    ["a rename in a read-only folder", "rename", "Locked/s.vellor", "t", 'Couldn\'t rename "s"', "The rename failed."],
    ["a new file in a read-only folder", "create", "Locked", "Note", 'Couldn\'t create "Note"', "The entry could not be created."],
    ["a confirmed deletion in a read-only folder", "delete", "Locked/s.vellor", "", 'Couldn\'t move "s" to the Trash', "The move to the Trash failed."],
  ] as const)("%s says why it was refused", async (_, action, target, typed, title, reason) => {
    faults = lockedOut
    dialogAnswers = [true]
    await start({ "a.vellor": "a", "Locked/s.vellor": "s" }, [], ["Locked"])
    await vi.waitFor(() => expect(labels()).toHaveLength(3))
    const before = disk.tree(root)
    fireEvent.click(row(target))
    if (action === "delete") key("Delete")
    else {
      key(action === "rename" ? "F2" : "n", action === "rename" ? {} : { ctrlKey: true })
      const input = action === "rename" ? within(row(target)).getByRole("textbox") : await screen.findByPlaceholderText("New file")
      fireEvent.change(input, { target: { value: typed } })
      fireEvent.keyDown(input, { key: "Enter" })
    }
    const toast = await screen.findByText(title)
    expect(toast.closest("[data-notification-type]")?.getAttribute("data-notification-type")).toBe("error")
    expect(within(toast.closest<HTMLElement>("[data-notification-type]")!).getByText(reason)).toBeDefined()
    expect(disk.tree(root)).toEqual(before)
  })
})

describe("the watcher", () => {
  it("applies creations, renames and deletions from outside, each folder reloaded once a batch", async () => {
    await start({ "a.vellor": "", "Sub/s.vellor": "" }, [], ["Sub"])
    await vi.waitFor(() => expect(labels()).toEqual(["Sub", "s", "a"]))
    disk.move(`${root}/a.vellor`, `${root}/b.vellor`)
    fireWatch([`${root}/a.vellor`, `${root}/b.vellor`])
    await vi.waitFor(() => expect(labels()).toEqual(["Sub", "s", "b"]))
    const before = readDirCalls(`${root}/Sub`)
    const burst = Array.from({ length: 1000 }, (_, index) => `${root}/Sub/new ${index}.md`)
    for (const path of burst) disk.file(path, "")
    fireWatch(burst)
    // Only the rows in and near the view are drawn.
    await vi.waitFor(() => expect(screen.getByRole("tree").dataset.rowCount).toBe("1003"))
    expect(labels().length).toBeLessThan(100)
    expect(readDirCalls(`${root}/Sub`) - before).toBe(1)
    disk.move(`${root}/b.vellor`, "/elsewhere.vellor")
    fireWatch([`${root}/b.vellor`])
    await vi.waitFor(() => expect(screen.getByRole("tree").dataset.rowCount).toBe("1002"))
    expect(watchDelayMs).toBe(200)
  })

  it("closes the tab of a file deleted outside without writing to its old path, keeping the working copy", async () => {
    const layer = { flush: vi.fn(async () => {}), forget: vi.fn() }
    const restore = setOpenDocumentLayer(layer)
    try {
      await start({ "Essay.vellor": "x", "Other.vellor": "y" })
      act(() => {
        windows.openFile(`${root}/Essay.vellor`, "Essay.vellor")
        windows.openFile(`${root}/Other.vellor`, "Other.vellor")
      })
      await vi.waitFor(() => expect(labels()).toHaveLength(2))
      disk.move(`${root}/Essay.vellor`, "/p/Essay moved.vellor")
      fireWatch([`${root}/Essay.vellor`, `${root}/Other.vellor`])
      await vi.waitFor(() => expect(windows.windows.map((window) => window.path)).toEqual([`${root}/Other.vellor`]))
      expect(layer.forget).toHaveBeenCalledWith(`${root}/Essay.vellor`)
      expect(layer.flush).not.toHaveBeenCalledWith(`${root}/Essay.vellor`)
      expect(disk.has(`${root}/Essay.vellor`)).toBe(false)
      expect(labels()).toEqual(["Other"])
    } finally {
      restore()
    }
  })
})

describe("menus and the clipboard", () => {
  it("shows the row and empty-space menus with their items", async () => {
    await start({ "a.vellor": "" })
    fireEvent.contextMenu(await vi.waitFor(() => row("a.vellor")))
    expect(screen.getAllByRole("menuitem").map((item) => item.textContent)).toEqual(["Open", "Copy", "Duplicate", "Rename", "Delete", "Reveal in file manager"])
    fireEvent.keyDown(window, { key: "Escape" })
    expect(screen.queryByRole("menu")).toBeNull()
    fireEvent.contextMenu(screen.getByRole("tree"))
    expect(screen.getAllByRole("menuitem").map((item) => item.textContent)).toEqual(["New fileCtrl + N", "New folderCtrl + Shift + N", "Reveal in file manager"])
    fireEvent.click(screen.getByRole("menuitem", { name: /Reveal/ }))
    expect(stores!.shell.calls.find((call) => call.command === "plugin:opener|reveal_item_in_dir")?.args).toEqual({ path: root })
  })

  it("pastes a file into its own folder as a copy, and a folder into itself not at all", async () => {
    await start({ "Notes.vellor": "n", "Box/in.vellor": "" })
    await vi.waitFor(() => expect(labels()).toHaveLength(2))
    fireEvent.click(row("Notes.vellor"))
    key("c", { ctrlKey: true })
    key("v", { ctrlKey: true })
    await vi.waitFor(() => expect(disk.read(`${root}/Notes copy.vellor`)).toBe("n"))
    fireEvent.pointerDown(screen.getByRole("tree"), { button: 0 })
    fireEvent.click(row("Box"))
    key("c", { ctrlKey: true })
    key("v", { ctrlKey: true })
    await act(() => new Promise((resolve) => setTimeout(resolve, 50)))
    expect(disk.tree(`${root}/Box`)).toEqual([`${root}/Box/in.vellor`])
  })

  it("acts on entries only while the explorer holds the focus or was pressed last", async () => {
    await start({ "b.vellor": "" })
    await vi.waitFor(() => expect(labels()).toEqual(["b"]))
    // Opened from its row, then a tab or the page switch pressed: Backspace and the other keys of the
    // tree are not the tree's.
    fireEvent.click(row("b.vellor"))
    expect(windows.activeWindow?.path).toBe(`${root}/b.vellor`)
    const outside = document.body.appendChild(document.createElement("button"))
    fireEvent.pointerDown(outside)
    outside.focus()
    for (const name of ["Backspace", "Delete", "F2", "ArrowUp", "Enter"]) expect(key(name).defaultPrevented, name).toBe(false)
    await act(() => new Promise((resolve) => setTimeout(resolve, 20)))
    expect(questions).toHaveLength(0)
    expect(labels()).toEqual(["b"])
    // The focus in the explorer's panel, pressed elsewhere before.
    document.querySelector<HTMLElement>("[data-explorer-header] button")!.focus()
    expect(key("Backspace").defaultPrevented).toBe(true)
    await vi.waitFor(() => expect(questions.map((question) => question.message)).toEqual(['Move "b" to the Trash?']))
    // Answered (No) before the next question can be asked.
    await act(() => new Promise((resolve) => setTimeout(resolve, 20)))
    // A row pressed last, the focus left outside.
    outside.focus()
    fireEvent.pointerDown(row("b.vellor"))
    expect(key("Delete").defaultPrevented).toBe(true)
    await vi.waitFor(() => expect(questions).toHaveLength(2))
    outside.remove()
  })

  it("menu:delete-file asks to trash an open PDF and leaves an image tab alone", async () => {
    await start({ "paper.pdf": "%PDF", "photo.png": "png" })
    act(() => windows.openFile(`${root}/photo.png`, "photo.png"))
    act(() => stores!.shell.emit("menu:delete-file"))
    await act(() => new Promise((resolve) => setTimeout(resolve, 20)))
    expect(questions).toHaveLength(0)
    act(() => windows.openFile(`${root}/paper.pdf`, "paper.pdf"))
    dialogAnswers = [true]
    act(() => stores!.shell.emit("menu:delete-file"))
    await vi.waitFor(() => expect(questions[0]).toMatchObject({ title: "Move to Trash", message: 'Move "paper.pdf" to the Trash?' }))
    await vi.waitFor(() => expect(disk.has(`${root}/paper.pdf`)).toBe(false))
  })
})
