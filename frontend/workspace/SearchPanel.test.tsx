import { act, cleanup, fireEvent, render, renderHook, screen } from "@testing-library/react"
import userEvent from "@testing-library/user-event"
import { afterEach, describe, expect, it, vi } from "vitest"
import { encodeDocumentJson } from "../document"
import { b } from "../document/testing"
import { installFakeShell, type FakeShell } from "../framework/testing"
import { forgetStores } from "../shell/store"
import { installFakeStores, type FakeStores } from "../shell/testing/fakeStores"
import { NotificationProvider } from "../shell/notification"
import { Explorer } from "./Explorer"
import { FileTreeProvider } from "./FileTreeProvider"
import { createFakeDisk } from "./testing/fakeFileSystem"
import { useProjectSearch } from "./useProjectSearch"
import { useWindows, WindowsProvider, type WindowsValue } from "./WindowsProvider"

const root = "/p/Book"
let stores: FakeStores | undefined
let windows: WindowsValue

function Probe() {
  windows = useWindows()
  return null
}

/** The explorer over a project of these files, whose `.vellor` documents `peek_document` answers from `documents`. */
async function start(files: Record<string, string>, documents: Record<string, string> = {}) {
  const disk = createFakeDisk()
  for (const [path, text] of Object.entries(files)) disk.file(`${root}/${path}`, text)
  stores = installFakeStores(
    { "file-explorer.json": { "root-path": root, "expanded-paths": [] }, "project-tabs.json": {} },
    {
      ...disk.commands,
      take_opened_files: () => [],
      peek_document: (args) => documents[(args as { path: string }).path.slice(root.length + 1)] ?? null,
      search_documents: (args) => (args as { paths: string[] }).paths,
      "plugin:fs|watch": () => 1,
      "plugin:fs|unwatch": () => null,
    },
  )
  render(
    <NotificationProvider>
      <WindowsProvider>
        <FileTreeProvider initialRoot={root}>
          <Probe />
          <Explorer />
        </FileTreeProvider>
      </WindowsProvider>
    </NotificationProvider>,
  )
  await screen.findByRole("tree")
}

const status = () => document.querySelector("[data-search-status]")?.textContent
const results = () => [...document.querySelectorAll<HTMLElement>("[data-search-result]")].map((row) => row.textContent)
const field = () => screen.getByPlaceholderText<HTMLInputElement>("Search…")

afterEach(() => {
  cleanup()
  stores?.uninstall()
  stores = undefined
  forgetStores()
  vi.useRealTimers()
  vi.restoreAllMocks()
})

describe("the explorer's search", () => {
  it("finds names and contents, counts them, and opens a file from its row", async () => {
    await start(
      { "Harbour.vellor": "", "Chapters/one.vellor": "", "Chapters/two.md": "the harbour\nnothing\nharbour again", "Chapters/three.md": "sea" },
      { "Harbour.vellor": encodeDocumentJson(b.doc(b.p("x"))), "Chapters/one.vellor": encodeDocumentJson(b.doc(b.h1("Old harbour"), b.p("harbour wall"))) },
    )
    await userEvent.click(screen.getByRole("button", { name: "Search Files" }))
    await userEvent.type(field(), "harbour")
    await vi.waitFor(() => expect(status()).toBe("5 matches in 3 files"))
    expect(results()).toEqual(["Harbour", "one2Old harbour", "two.md2the harbour"])
    const preview = document.querySelectorAll("[data-search-result] [data-search-preview]")[0]
    expect(preview.querySelector("b")?.textContent).toBe("harbour")
    expect(document.querySelector(`[data-search-result="${root}/Chapters/one.vellor"]`)?.getAttribute("title")).toBe(`${root}/Chapters/one.vellor`)
    await userEvent.click(screen.getByTitle(`${root}/Chapters/two.md`))
    expect(windows.activeWindow?.path).toBe(`${root}/Chapters/two.md`)
  })

  it("shows typed markup as text, with the typed text in bold", async () => {
    await start({ "page.md": "write <b>bold</b> with tags" })
    await userEvent.click(screen.getByRole("button", { name: "Search Files" }))
    await userEvent.type(field(), "<b>")
    await vi.waitFor(() => expect(status()).toBe("1 match in 1 file"))
    const preview = document.querySelector("[data-search-preview]")!
    expect(preview.textContent).toBe("write <b>bold</b> with tags")
    expect([...preview.querySelectorAll("b")].map((bold) => bold.textContent)).toEqual(["<b>"])
  })

  it("says so when nothing matches, and a folder's row shows it in the tree", async () => {
    await start({ "Notes/Ideas.md": "", "a.md": "" })
    await userEvent.click(screen.getByRole("button", { name: "Search Files" }))
    await userEvent.type(field(), "zebra")
    await vi.waitFor(() => expect(status()).toBe("No matching results"))
    await userEvent.clear(field())
    await userEvent.type(field(), "note")
    await vi.waitFor(() => expect(results()).toEqual(["Notes"]))
    await userEvent.click(screen.getByTitle(`${root}/Notes`))
    expect(screen.queryByPlaceholderText("Search…")).toBeNull()
    await vi.waitFor(() => expect(document.querySelector(`[role="treeitem"][data-path="${root}/Notes"]`)?.getAttribute("aria-expanded")).toBe("true"))
    expect(document.querySelector(`[data-path="${root}/Notes/Ideas.md"]`)).not.toBeNull()
  })

  it("closes on Escape and clears the query, and closes on a press outside the header only while empty", async () => {
    await start({ "a.md": "" })
    const open = () => userEvent.click(screen.getByRole("button", { name: "Search Files" }))
    await open()
    await userEvent.type(field(), "a")
    fireEvent.pointerDown(document.querySelector("[data-search-results]")!)
    await vi.waitFor(() => expect(results()).toEqual(["a.md"]))
    await userEvent.keyboard("{Escape}")
    expect(screen.queryByPlaceholderText("Search…")).toBeNull()
    expect(screen.getByRole("tree")).toBeDefined()
    await open()
    expect(field().value).toBe("")
    fireEvent.pointerDown(document.body)
    expect(screen.queryByPlaceholderText("Search…")).toBeNull()
    // The button closes it as well.
    await open()
    await open()
    expect(screen.queryByPlaceholderText("Search…")).toBeNull()
  })
})

describe("useProjectSearch", () => {
  let shell: FakeShell | undefined
  afterEach(() => shell?.uninstall())

  // Each folder's listing waits until `release` answers it, so that a walk can be caught in the middle.
  function slowProject() {
    const pending: Array<() => void> = []
    const listings: Record<string, Array<{ name: string; isDirectory: boolean }>> = {
      "/q": ["a", "b", "c"].map((name) => ({ name, isDirectory: true })),
      "/q/a": [{ name: "needle-a.md", isDirectory: false }],
      "/q/b": [{ name: "needle-b.md", isDirectory: false }],
    }
    shell = installFakeShell({
      "plugin:fs|read_dir": (args) => new Promise((resolve) => pending.push(() => resolve(listings[(args as { path: string }).path] ?? []))),
      "plugin:fs|stat": () => ({ isFile: true, isDirectory: false, isSymlink: false, size: 0, mtime: null, atime: null, birthtime: null, readonly: false }),
      "plugin:fs|read_text_file": () => "",
    })
    const settle = () => act(async () => {
      for (let i = 0; i < 20; i++) await Promise.resolve()
    })
    return {
      /** Answers the oldest listing asked for and lets the walk run on to its next one. */
      release: async () => {
        await settle()
        expect(pending.length).toBe(1)
        pending.shift()!()
        await settle()
      },
      wait: async (ms: number) => {
        await act(async () => vi.advanceTimersByTime(ms))
        await settle()
      },
      listed: () => shell!.calls.filter((call) => call.command === "plugin:fs|read_dir").length,
    }
  }
  const names = (matches: readonly { readonly name: string }[]) => matches.map((match) => match.name)

  it("waits 200 ms, shows progress only from 600 ms on, and settles with the outcome", async () => {
    vi.useFakeTimers()
    const project = slowProject()
    const { result } = renderHook(() => useProjectSearch("/q"))
    act(() => result.current.setQuery("  needle "))
    expect(result.current).toMatchObject({ isSearching: true, hasQuery: true, matches: [] })
    await project.wait(199)
    expect(project.listed()).toBe(0)
    await project.wait(1)
    expect(project.listed()).toBe(1)
    await project.release() // the root
    await project.release() // a: found before 600 ms, not shown
    expect(result.current.matches).toEqual([])
    await project.wait(400)
    await project.release() // b
    expect(names(result.current.matches)).toEqual(["needle-a.md", "needle-b.md"])
    expect(result.current.isSearching).toBe(true)
    await project.release() // c, the last
    expect(result.current).toMatchObject({ isSearching: false, truncated: false })
    expect(names(result.current.matches)).toEqual(["needle-a.md", "needle-b.md"])
  })

  it("cancels the running walk when the query changes, and a blank query shows nothing", async () => {
    vi.useFakeTimers()
    const project = slowProject()
    const { result } = renderHook(() => useProjectSearch("/q"))
    act(() => result.current.setQuery("needle-a"))
    await project.wait(200)
    act(() => result.current.setQuery("needle-b"))
    await project.release() // the first walk's root: it stops there
    await project.wait(200)
    for (let folder = 0; folder < 4; folder++) await project.release()
    expect(project.listed()).toBe(5)
    expect(result.current.isSearching).toBe(false)
    expect(names(result.current.matches)).toEqual(["needle-b.md"])
    act(() => result.current.setQuery("   "))
    expect(result.current).toMatchObject({ query: "   ", hasQuery: false, isSearching: false, matches: [], truncated: false })
  })
})
