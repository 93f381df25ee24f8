// Dragging in the explorer as a writer meets it: pointer presses on rows, moves over the tree, files
// dragged in from the system. jsdom has no hit testing, so the element under the pointer is named by
// the test (`pointAt`) before each move.
import { act, cleanup, fireEvent, render, screen } from "@testing-library/react"
import { afterEach, describe, expect, it, vi } from "vitest"
import { forgetStores } from "../shell/store"
import { installFakeStores, type FakeStores } from "../shell/testing/fakeStores"
import { NotificationProvider } from "../shell/notification"
import { dispatchDragEvent, explorerFileDragEvent, explorerFileDropEvent, ExplorerTransferProvider, nativeFileDragEvent, useExplorerTransfer, type ExplorerTransferValue } from "../shell/dragDrop"
import { Explorer } from "./Explorer"
import { expandDelayMs } from "./fileDrag"
import { setFileOperationsHost } from "./fileOperations"
import { FileTreeProvider } from "./FileTreeProvider"
import { createFakeDisk, type FakeDisk } from "./testing/fakeFileSystem"
import { useWindows, WindowsProvider, type WindowsValue } from "./WindowsProvider"

const root = "/p/Book"
const at = (relative: string) => `${root}/${relative}`
let stores: FakeStores | undefined
let disk: FakeDisk
let windows: WindowsValue
let transfer: ExplorerTransferValue
let questions: { message: string; title?: string; kind?: string }[] = []
let answers: boolean[] = []
let pointed: Element | null = null
let restoreHost: (() => void) | null = null
const seen: { name: string; detail: unknown }[] = []

function Probe() {
  windows = useWindows()
  transfer = useExplorerTransfer()
  return null
}

async function start(files: Record<string, string>, expanded: readonly string[] = []) {
  disk = createFakeDisk()
  disk.folder(root)
  for (const [path, text] of Object.entries(files)) {
    if (path.endsWith("/")) disk.folder(at(path.slice(0, -1)))
    else disk.file(path.startsWith("/") ? path : at(path), text)
  }
  questions = []
  stores = installFakeStores(
    { "file-explorer.json": { "root-path": root, "expanded-paths": expanded.map(at) }, "project-tabs.json": {} },
    {
      ...disk.commands,
      take_opened_files: () => [],
      clear_document_share: () => null,
      "plugin:dialog|message": (args) => {
        questions.push(args as (typeof questions)[number])
        return answers.shift() ?? false
      },
      "plugin:fs|watch": () => 1,
      "plugin:fs|unwatch": () => null,
    },
  )
  document.elementFromPoint = () => pointed
  for (const name of [explorerFileDragEvent, explorerFileDropEvent]) window.addEventListener(name, record)
  render(
    <ExplorerTransferProvider>
      <NotificationProvider>
        <WindowsProvider>
          <FileTreeProvider initialRoot={root} initialExpanded={expanded.map(at)}>
            <Probe />
            <Explorer />
          </FileTreeProvider>
        </WindowsProvider>
      </NotificationProvider>
    </ExplorerTransferProvider>,
  )
  await screen.findByRole("tree")
}

const record = (event: Event) => seen.push({ name: event.type, detail: (event as CustomEvent).detail })
const row = (relative: string) => {
  const found = document.querySelector<HTMLElement>(`[data-path="${at(relative)}"]`)
  if (!found) throw new Error(`no row for ${relative}`)
  return found
}
const labels = () => screen.queryAllByRole("treeitem").map((item) => item.querySelector("[data-label]")?.textContent)
const dropHighlighted = () => screen.queryAllByRole("treeitem").filter((item) => item.hasAttribute("data-drop-highlighted")).map((item) => item.getAttribute("data-path"))
const press = (relative: string, x = 50, y = 50, init: PointerEventInit = {}) => fireEvent.pointerDown(row(relative), { button: 0, clientX: x, clientY: y, ...init })
const moveTo = (target: Element | null, x = 60, y = 60) => {
  pointed = target
  act(() => void window.dispatchEvent(new MouseEvent("pointermove", { clientX: x, clientY: y })))
}
const release = (x = 60, y = 60) => act(() => void window.dispatchEvent(new MouseEvent("pointerup", { clientX: x, clientY: y })))
const wait = (ms: number) => act(() => new Promise((resolve) => setTimeout(resolve, ms)))
const native = (type: "enter" | "over" | "drop", paths: string[], target: Element | null) => {
  pointed = target
  act(() => dispatchDragEvent(nativeFileDragEvent, { type, paths, clientX: 60, clientY: 60 }))
}

afterEach(() => {
  cleanup()
  for (const name of [explorerFileDragEvent, explorerFileDropEvent]) window.removeEventListener(name, record)
  seen.length = 0
  restoreHost?.()
  restoreHost = null
  stores?.uninstall()
  stores = undefined
  answers = []
  pointed = null
  forgetStores()
  vi.restoreAllMocks()
})

describe("dragging entries in the explorer", () => {
  it("takes a press that moves less than 4 px for a click that opens the file", async () => {
    await start({ "a.vellor": "a", "Notes/": "" })
    await vi.waitFor(() => expect(labels()).toEqual(["Notes", "a"]))
    press("a.vellor")
    expect(document.body.classList.contains("layout-dragging")).toBe(true)
    moveTo(row("Notes"), 52, 52)
    release(52, 52)
    fireEvent.click(row("a.vellor"))
    expect(windows.activeWindow?.path).toBe(at("a.vellor"))
    expect(disk.has(at("a.vellor"))).toBe(true)
    expect(document.body.classList.contains("layout-dragging")).toBe(false)
    expect(seen.filter((event) => event.name === explorerFileDragEvent).map((event) => event.detail)).toEqual([{ type: "end" }])
  })

  it("moves a file onto a folder row, with its open tab, after flushing the open document", async () => {
    const flushed: { path: string; stillThere: boolean }[] = []
    const previous = setFileOperationsHost({ flushOpenDocument: async (path) => void flushed.push({ path, stillThere: disk.has(path) }) })
    restoreHost = () => setFileOperationsHost(previous)
    await start({ "Drafts/a.vellor": "a", "Notes/": "" }, ["Drafts"])
    await vi.waitFor(() => expect(labels()).toEqual(["Drafts", "a", "Notes"]))
    act(() => windows.openFile(at("Drafts/a.vellor"), "a.vellor"))
    press("Drafts/a.vellor")
    moveTo(row("Notes").querySelector("[data-label]"))
    expect(dropHighlighted()).toEqual([at("Notes")])
    expect(document.body.getAttribute("data-file-drag")).toBe("drop")
    expect(document.querySelector("[data-file-drag-ghost]")?.textContent).toBe("a")
    expect(screen.getByRole("tree").hasAttribute("data-drop-highlighted")).toBe(false)
    release()
    // The click that follows the release is not a click on the row.
    fireEvent.click(row("Drafts/a.vellor"))
    await vi.waitFor(() => expect(disk.read(at("Notes/a.vellor"))).toBe("a"))
    expect(flushed[0]).toEqual({ path: at("Drafts/a.vellor"), stillThere: true })
    await vi.waitFor(() => expect(windows.windows.map((window) => window.path)).toEqual([at("Notes/a.vellor")]))
    await vi.waitFor(() => expect(labels()).toEqual(["Drafts", "Notes", "a"]))
    expect(document.body.classList.contains("layout-dragging")).toBe(false)
    expect(document.body.hasAttribute("data-file-drag")).toBe(false)
    expect(document.querySelector("[data-file-drag-ghost]")).toBeNull()
    expect(seen.at(-1)?.detail).toEqual({ type: "end" })
  })

  it("does not offer a file's own folder: a release there is an explorer drop with the nodes and the zone", async () => {
    await start({ "Drafts/a.vellor": "a", "Drafts/b.vellor": "b" }, ["Drafts"])
    await vi.waitFor(() => expect(labels()).toEqual(["Drafts", "a", "b"]))
    const zone = document.createElement("div")
    zone.setAttribute("data-file-drop-zone", "editor-ai-context")
    document.body.append(zone)
    press("Drafts/a.vellor")
    moveTo(row("Drafts/b.vellor"))
    expect(dropHighlighted()).toEqual([])
    expect(document.body.getAttribute("data-file-drag")).toBe("move")
    moveTo(zone, 300, 200)
    expect(document.body.getAttribute("data-file-drag")).toBe("drop")
    const a = { name: "a.vellor", path: at("Drafts/a.vellor"), isDirectory: false }
    expect(seen.at(-1)).toEqual({ name: explorerFileDragEvent, detail: { type: "move", nodes: [a], zone: "editor-ai-context", clientX: 300, clientY: 200 } })
    release(300, 200)
    expect(seen.find((event) => event.name === explorerFileDropEvent)?.detail).toEqual({ nodes: [a], clientX: 300, clientY: 200, zone: "editor-ai-context" })
    await wait(20)
    expect(disk.read(at("Drafts/a.vellor"))).toBe("a")
    zone.remove()
  })

  it("moves every selected file onto the root, asking once per clash", async () => {
    await start({ "Drafts/a.vellor": "new a", "Drafts/b.vellor": "new b", "Drafts/c.vellor": "new c", "a.vellor": "old a", "b.vellor": "old b" }, ["Drafts"])
    await vi.waitFor(() => expect(labels()).toEqual(["Drafts", "a", "b", "c", "a", "b"]))
    fireEvent.click(row("Drafts/a.vellor"))
    fireEvent.click(row("Drafts/b.vellor"), { shiftKey: true })
    fireEvent.click(row("Drafts/c.vellor"), { shiftKey: true })
    act(() => windows.openFile(at("Drafts/b.vellor"), "b.vellor"))
    answers = [true, false]
    press("Drafts/b.vellor")
    // The tree's background is the root.
    moveTo(screen.getByRole("tree"))
    expect(screen.getByRole("tree").hasAttribute("data-drop-highlighted")).toBe(true)
    expect(document.querySelector("[data-file-drag-ghost]")?.textContent).toBe("b+2")
    release()
    await vi.waitFor(() => expect(questions).toHaveLength(2))
    expect(questions.map((question) => [question.title, question.kind, question.message])).toEqual([
      ["Move", "warning", '"a.vellor" already exists in the destination folder. Replace it?'],
      ["Move", "warning", '"b.vellor" already exists in the destination folder. Replace it?'],
    ])
    await vi.waitFor(() => expect(disk.read(at("c.vellor"))).toBe("new c"))
    expect([disk.read(at("a.vellor")), disk.read(at("b.vellor")), disk.read(at("Drafts/b.vellor"))]).toEqual(["new a", "old b", "new b"])
    // The tab opened by the first click follows its file; the refused one stays.
    await vi.waitFor(() => expect(windows.windows.map((window) => window.path).sort()).toEqual([at("Drafts/b.vellor"), at("a.vellor")]))
    await vi.waitFor(() => expect(labels()).toEqual(["Drafts", "b", "a", "b", "c"]))
  })

  it("opens a collapsed folder that stays the candidate for 600 ms, and not one left earlier", async () => {
    await start({ "a.vellor": "a", "Box/in.vellor": "", "Notes/inner.vellor": "" })
    await vi.waitFor(() => expect(labels()).toEqual(["Box", "Notes", "a"]))
    press("a.vellor")
    moveTo(row("Box"))
    await wait(expandDelayMs / 2)
    moveTo(row("Notes"), 61, 61)
    await wait(expandDelayMs - 100)
    expect(labels()).toEqual(["Box", "Notes", "a"])
    await vi.waitFor(() => expect(labels()).toEqual(["Box", "Notes", "inner", "a"]))
    act(() => void window.dispatchEvent(new MouseEvent("pointercancel")))
    expect(document.body.classList.contains("layout-dragging")).toBe(false)
    await wait(20)
    expect(disk.read(at("a.vellor"))).toBe("a")
  })

  it("publishes the node copied in the explorer", async () => {
    await start({ "cover.png": "png" })
    fireEvent.contextMenu(await vi.waitFor(() => row("cover.png")))
    fireEvent.click(screen.getByRole("menuitem", { name: "Copy" }))
    expect(transfer.copiedNode).toEqual({ name: "cover.png", path: at("cover.png"), isDirectory: false })
  })
})

describe("system files dropped on the explorer", () => {
  it("copies them into the folder under the pointer, once for a drop reported twice", async () => {
    await start({ "Notes/": "", "/home/u/Desktop/photo.png": "png", "/home/u/Desktop/todo.md": "todo" })
    await vi.waitFor(() => expect(labels()).toEqual(["Notes"]))
    const paths = ["/home/u/Desktop/photo.png", "/home/u/Desktop/todo.md"]
    native("enter", paths, row("Notes"))
    expect(dropHighlighted()).toEqual([at("Notes")])
    native("over", paths, null)
    expect(dropHighlighted()).toEqual([])
    native("drop", paths, row("Notes"))
    native("drop", paths, row("Notes"))
    await vi.waitFor(() => expect(labels()).toEqual(["Notes", "photo.png", "todo.md"]))
    await wait(20)
    expect(disk.tree(at("Notes"))).toEqual([at("Notes/photo.png"), at("Notes/todo.md")])
    expect(disk.read("/home/u/Desktop/todo.md")).toBe("todo")
    // After the guard's time the same drop copies again, under a copy name.
    await wait(500)
    native("drop", ["/home/u/Desktop/todo.md"], row("Notes/todo.md"))
    await vi.waitFor(() => expect(disk.read(at("Notes/todo copy.md"))).toBe("todo"))
  })

  it("copies nothing when a folder is dropped onto a folder inside it", async () => {
    await start({ "Parts/One/a.vellor": "a" }, ["Parts"])
    await vi.waitFor(() => expect(labels()).toEqual(["Parts", "One"]))
    const before = disk.tree(root)
    native("drop", [at("Parts")], row("Parts/One"))
    await wait(50)
    expect(disk.tree(root)).toEqual(before)
  })
})
