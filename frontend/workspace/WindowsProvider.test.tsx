import { act, cleanup, render } from "@testing-library/react"
import { afterEach, describe, expect, it, vi } from "vitest"
import { forgetStores } from "../shell/store"
import { installFakeStores, type FakeStores } from "../shell/testing/fakeStores"
import { setOpenDocumentLayer } from "./openDocuments"
import { renameFolder, setRootFolder } from "./projectStore"
import { fakeFiles } from "./testing/fakeFiles"
import { useWindows, WindowsProvider, type WindowsValue } from "./WindowsProvider"

const explorer = "file-explorer.json"
const tabsFile = "project-tabs.json"
let stores: FakeStores | undefined
let current: WindowsValue
const undo: (() => void)[] = []

function Probe() {
  current = useWindows()
  return null
}

interface Setup {
  readonly root?: string
  readonly recent?: string[]
  readonly tabsByRoot?: Record<string, unknown>
  readonly files?: string[]
  readonly folders?: string[]
  readonly opened?: string[][]
}

function start({ root, recent = root ? [root] : [], tabsByRoot = {}, files = [], folders = [], opened = [] }: Setup) {
  const disk = fakeFiles({ files: Object.fromEntries(files.map((path) => [path, ""])), folders })
  const explorerKeys = root ? { "root-path": root, "recent-folders": recent } : { "recent-folders": recent }
  stores = installFakeStores({ [explorer]: explorerKeys, [tabsFile]: { "tabs-by-root": tabsByRoot } }, {
    ...disk.commands,
    take_opened_files: () => opened.shift() ?? [],
  })
  render(
    <WindowsProvider>
      <Probe />
    </WindowsProvider>,
  )
  return { stores, disk }
}

const strip = () => current.windows.map((window) => window.path)
const stored = () => stores!.value(tabsFile, "tabs-by-root") as Record<string, { tabs: { path: string }[]; activePath: string | null }>
const takes = () => stores!.shell.calls.filter((call) => call.command === "take_opened_files").length

afterEach(() => {
  cleanup()
  for (const step of undo.splice(0)) step()
  stores?.uninstall()
  stores = undefined
  forgetStores()
  vi.restoreAllMocks()
})

describe("WindowsProvider", () => {
  it("throws outside its provider", () => {
    vi.spyOn(console, "error").mockImplementation(() => {})
    expect(() => render(<Probe />)).toThrow("useWindows must be used within a WindowsProvider")
  })

  it("restores the project's tabs in stored order with the stored PDF active, leaving out files that are gone", async () => {
    const tabs = ["/p/a/one.vellor", "/p/a/gone.vellor", "/p/a/two.pdf", "/p/a/three.md"]
    start({
      root: "/p/a",
      tabsByRoot: { "/p/a": { tabs: tabs.map((path) => ({ path, title: path.slice(5) })), activePath: "/p/a/two.pdf" } },
      files: ["/p/a/one.vellor", "/p/a/two.pdf", "/p/a/three.md"],
      folders: ["/p/a"],
    })
    await vi.waitFor(() => expect(strip()).toEqual(["/p/a/one.vellor", "/p/a/two.pdf", "/p/a/three.md"]))
    expect(current.activeId).toBe("/p/a/two.pdf")
    expect(current.windows.map((window) => [window.kind, window.title])).toEqual([
      ["editor", "one"],
      ["pdf", "two.pdf"],
      ["preview", "three.md"],
    ])
    await vi.waitFor(() => expect(stored()["/p/a"].tabs.map((tab) => tab.path)).toEqual(strip()))
  })

  it("hands opened files over only after the restore, as a new first tab that becomes active", async () => {
    let release!: () => void
    const held = new Promise<void>((resolve) => (release = resolve))
    const { stores } = start({
      root: "/p/a",
      tabsByRoot: { "/p/a": { tabs: [{ path: "/p/a/x.vellor", title: "x" }], activePath: "/p/a/x.vellor" } },
      files: ["/p/a/x.vellor", "/p/a/handed.vellor"],
      folders: ["/p/a"],
      opened: [["/p/a//handed.vellor"], ["/p/a/./x.vellor/"]],
    })
    const answer = stores.shell
    answer.on("plugin:fs|exists", async () => {
      await held
      return true
    })
    await new Promise((resolve) => setTimeout(resolve, 50))
    expect(takes()).toBe(0)
    release()
    await vi.waitFor(() => expect(strip()).toEqual(["/p/a/handed.vellor", "/p/a/x.vellor"]))
    expect(current.activeId).toBe("/p/a/handed.vellor")
    // A second launch's file: the same file under another spelling only activates its tab.
    await vi.waitFor(() => expect(answer.calls.some((call) => call.command === "plugin:event|listen")).toBe(true))
    act(() => answer.emit("opened-files", null))
    await vi.waitFor(() => expect(current.activeId).toBe("/p/a/x.vellor"))
    expect(strip()).toEqual(["/p/a/handed.vellor", "/p/a/x.vellor"])
  })

  it("drains the hand-over once the start finds no folder open", async () => {
    start({ opened: [["/q/file.pdf"]], files: ["/q/file.pdf"] })
    await vi.waitFor(() => expect(strip()).toEqual(["/q/file.pdf"]))
    expect(stores!.operations.filter(([operation]) => operation === "set")).toEqual([])
  })

  it("saves the old project's tabs with pruning on a switch, then restores the new one's; image tabs are never stored", async () => {
    start({
      root: "/p/a",
      recent: ["/p/a", "/p/b"],
      tabsByRoot: {
        "/p/b": { tabs: [{ path: "/p/b/b.vellor", title: "b" }], activePath: null },
        "/p/forgotten": { tabs: [{ path: "/p/forgotten/f.vellor", title: "f" }], activePath: null },
      },
      folders: ["/p/a", "/p/b"],
      files: ["/p/b/b.vellor"],
    })
    await vi.waitFor(() => expect(takes()).toBe(1))
    act(() => {
      current.openFile("/p/a/a.vellor", "a.vellor")
      current.openFile("/p/a/pic.png", "pic.png")
    })
    await vi.waitFor(() => expect(stored()["/p/a"]).toEqual({ tabs: [{ path: "/p/a/a.vellor", title: "a" }], activePath: null }))
    await act(() => setRootFolder("/p/b"))
    await vi.waitFor(() => expect(strip()).toEqual(["/p/b/b.vellor"]))
    expect(current.activeId).toBe("/p/b/b.vellor")
    expect(Object.keys(stored()).sort()).toEqual(["/p/a", "/p/b"])
    expect(stored()["/p/b"].activePath).toBe("/p/b/b.vellor")
    // The last tab closes: the project loses its entry.
    act(() => current.closeWindow("/p/b/b.vellor"))
    await vi.waitFor(() => expect(Object.keys(stored())).toEqual(["/p/a"]))
  })

  it("follows a rename of the open folder: documents flushed before the move and forgotten after it, tabs rebased and saved under the new root", async () => {
    const calls: string[] = []
    const moved = () => (disk.folders.has("/p/Essay") ? "before the move" : "after the move")
    undo.push(setOpenDocumentLayer({ flush: async (path) => void calls.push(`flush ${path} ${moved()}`), forget: (path) => void calls.push(`forget ${path} ${moved()}`) }))
    const { disk } = start({
      root: "/p/Essay",
      tabsByRoot: { "/p/Essay": { tabs: [{ path: "/p/Essay/a.vellor", title: "a" }, { path: "/p/Essay/sub/b.md", title: "b.md" }], activePath: "/p/Essay/sub/b.md" } },
      folders: ["/p/Essay", "/p/Essay/sub"],
      files: ["/p/Essay/a.vellor", "/p/Essay/sub/b.md"],
    })
    await vi.waitFor(() => expect(strip()).toHaveLength(2))
    await act(() => renameFolder("/p/Essay", "Thesis"))
    await vi.waitFor(() => expect(strip()).toEqual(["/p/Thesis/a.vellor", "/p/Thesis/sub/b.md"]))
    expect(current.activeId).toBe("/p/Thesis/sub/b.md")
    expect(calls).toEqual([
      "flush /p/Essay/a.vellor before the move",
      "flush /p/Essay/sub/b.md before the move",
      "forget /p/Essay/a.vellor after the move",
      "forget /p/Essay/sub/b.md after the move",
    ])
    await vi.waitFor(() => expect(Object.keys(stored())).toEqual(["/p/Thesis"]))
    expect(stored()["/p/Thesis"].activePath).toBe("/p/Thesis/sub/b.md")
  })

  it("closes and rebases only after settling the documents concerned: a file still there is flushed, one that is gone forgotten", async () => {
    const order: string[] = []
    const record = (step: string, path: string) => order.push(`${step} ${path} with ${strip().length} tabs`)
    const flush = async (path: string) => {
      await new Promise((resolve) => setTimeout(resolve, 20))
      record("flushed", path)
    }
    undo.push(setOpenDocumentLayer({ flush, forget: (path) => void record("forgot", path) }))
    start({ files: ["/p/f.vellor", "/p/d/b.vellor"] })
    await vi.waitFor(() => expect(takes()).toBe(1))
    act(() => {
      for (const path of ["/p/d/a.vellor", "/p/d/b.vellor", "/p/e.vellor", "/p/d/pic.png"]) current.openFile(path, path.slice(path.lastIndexOf("/") + 1))
    })
    await act(() => current.renameOpenPath("/p/e.vellor", "/p/f.vellor", "f.vellor"))
    expect(current.windows.map((window) => [window.path, window.title])).toContainEqual(["/p/f.vellor", "f"])
    await act(() => current.closeDeletedPath("/p/d"))
    expect(order).toEqual(["forgot /p/e.vellor with 4 tabs", "forgot /p/d/a.vellor with 4 tabs", "flushed /p/d/b.vellor with 4 tabs"])
    expect(current.windows.map((window) => [window.path, window.title])).toEqual([["/p/f.vellor", "f"]])
  })

  it("answers the tab items of the menu", async () => {
    const { stores } = start({})
    await vi.waitFor(() => expect(takes()).toBe(1))
    act(() => ["A.vellor", "B.vellor", "C.vellor"].forEach((name) => current.openFile(`/p/${name}`, name)))
    await vi.waitFor(() => expect(stores.shell.calls.filter((call) => call.command === "plugin:event|listen")).toHaveLength(4))
    const menu = (event: string) => act(() => stores.shell.emit(event, null))
    menu("menu:show-next-tab")
    expect(current.activeId).toBe("/p/B.vellor")
    menu("menu:show-previous-tab")
    menu("menu:show-previous-tab")
    expect(current.activeId).toBe("/p/A.vellor")
    menu("menu:close-tab")
    expect([strip(), current.activeId]).toEqual([["/p/C.vellor", "/p/B.vellor"], "/p/C.vellor"])
    menu("menu:close-tab")
    menu("menu:close-tab")
    menu("menu:close-tab")
    expect([strip(), current.activeId]).toEqual([[], ""])
  })
})
