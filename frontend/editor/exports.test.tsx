import { act, cleanup, fireEvent, render, screen, waitFor } from "@testing-library/react"
import type { Node } from "prosemirror-model"
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest"
import { b } from "../document/testing"
import { installFakeShell, type FakeShell } from "../framework/testing"
import { NotificationProvider } from "../shell"
import { provideResizeObserver } from "../shell/testing/layout"
import type { EditorContextValue } from "./EditorProvider"
import { ExportMenu, ExportMenuSync, exportBaseName, exportDefaultPath, markdownExportName } from "./exports"

provideResizeObserver()

const editor = vi.hoisted(() => ({ current: null as Partial<EditorContextValue> | null }))
vi.mock("./EditorProvider", () => ({ useEditor: () => editor.current }))

const { doc, p, suggested } = b
const withSuggestions = doc(
  p("Kept ", suggested({ id: "s1", kind: "insert" }, "proposed "), suggested({ id: "s2", kind: "delete" }, "doomed "), "end."),
)

let shell: FakeShell
let dialogAnswer: string | null
let written: Map<string, Uint8Array | string>

function activate(path: string | null, document: Node | null = withSuggestions) {
  editor.current = { activePath: path, getDoc: () => (path ? document : null), getView: () => null }
}

beforeEach(() => {
  dialogAnswer = "/out/file"
  // The export stylesheet's fonts are fetched from the build's asset addresses, which jsdom cannot load.
  vi.spyOn(console, "warn").mockImplementation(() => {})
  written = new Map()
  shell = installFakeShell({
    set_export_menu_enabled: () => null,
    "plugin:dialog|save": () => dialogAnswer,
    "plugin:fs|write_text_file": (args) => {
      const { path, data } = args as { path: string; data: string }
      written.set(path, data)
    },
    "plugin:fs|write_file": (args, options) => {
      written.set(decodeURIComponent(String(options.headers?.path)), args as Uint8Array)
    },
  })
})
afterEach(async () => {
  cleanup()
  // The listeners detach through the shell, after the unmount.
  await new Promise((resolve) => setTimeout(resolve, 10))
  shell.uninstall()
  vi.restoreAllMocks()
})

const calls = (command: string) => shell.calls.filter((call) => call.command === command).map((call) => call.args)
const saveOptions = () => calls("plugin:dialog|save").map((args) => (args as { options: unknown }).options)

function renderSync() {
  return render(
    <NotificationProvider>
      <ExportMenuSync />
    </NotificationProvider>,
  )
}

describe("names the exports propose", () => {
  it.each([
    ["notes.v2.vellor", "notes.v2", "notes.v2.vellor.md"],
    ["Read me.MARKDOWN", "Read me", "Read me.md"],
    ["draft.md", "draft", "draft.md"],
    ["plain", "plain", "plain.md"],
  ])("%s", (name, base, markdown) => {
    expect(exportBaseName(name)).toBe(base)
    expect(markdownExportName(name)).toBe(markdown)
  })

  // The save dialog starts in the document's folder, not in the program's working folder.
  it.each([
    ["/home/ada/Boats/notes.vellor", "notes.pdf", "/home/ada/Boats/notes.pdf"],
    ["/notes.vellor", "notes.md", "/notes.md"],
    ["C:\\Users\\ada\\notes.vellor", "notes.docx", "C:\\Users\\ada\\notes.docx"],
    ["notes.vellor", "notes.epub", "notes.epub"],
  ])("%s proposes %s as %s", (document, name, proposed) => {
    expect(exportDefaultPath(document, name)).toBe(proposed)
  })
})

describe("ExportMenuSync", () => {
  it("keeps the native submenu disabled without a document, and its events then do nothing", async () => {
    activate(null)
    const { rerender } = renderSync()
    await waitFor(() => expect(calls("set_export_menu_enabled")).toEqual([{ enabled: false }]))
    for (const event of ["menu:export-pdf", "menu:export-docx", "menu:export-epub", "menu:export-markdown", "menu:export-html"]) shell.emit(event)
    await new Promise((resolve) => setTimeout(resolve, 20))
    expect(saveOptions()).toEqual([])

    activate("/project/notes.v2.vellor")
    rerender(
      <NotificationProvider>
        <ExportMenuSync />
      </NotificationProvider>,
    )
    await waitFor(() => expect(calls("set_export_menu_enabled")).toEqual([{ enabled: false }, { enabled: true }]))
  })

  it("each menu event asks with its format's name and filter and writes the file without pending suggestions", async () => {
    activate("/project/notes.v2.vellor")
    renderSync()
    for (const [event, destination] of [
      ["menu:export-docx", "/out/a.docx"],
      ["menu:export-epub", "/out/a.epub"],
      ["menu:export-html", "/out/a.html"],
      ["menu:export-markdown", "/out/a.md"],
    ]) {
      dialogAnswer = destination
      await act(async () => shell.emit(event))
      await waitFor(() => expect(written.has(destination)).toBe(true), { timeout: 5000 })
    }
    expect(saveOptions()).toEqual([
      { defaultPath: "/project/notes.v2.docx", filters: [{ name: "Word", extensions: ["docx"] }] },
      { defaultPath: "/project/notes.v2.epub", filters: [{ name: "EPUB", extensions: ["epub"] }] },
      { defaultPath: "/project/notes.v2.html", filters: [{ name: "HTML", extensions: ["html"] }] },
      { defaultPath: "/project/notes.v2.vellor.md", filters: [{ name: "Markdown", extensions: ["md"] }] },
    ])
    const zipMagic = [0x50, 0x4b, 0x03, 0x04]
    expect([...(written.get("/out/a.docx") as Uint8Array).slice(0, 4)]).toEqual(zipMagic)
    expect([...(written.get("/out/a.epub") as Uint8Array).slice(0, 4)]).toEqual(zipMagic)
    expect(written.get("/out/a.html")).toMatch(/<title>notes\.v2<\/title>/)
    for (const path of ["/out/a.html", "/out/a.md"]) {
      expect(written.get(path)).toMatch(/Kept\s+doomed\s+end\./)
      expect(written.get(path)).not.toMatch(/proposed/)
    }
    // The open document keeps its suggestions.
    expect(withSuggestions.textContent).toBe("Kept proposed doomed end.")
  })

  it("a cancelled dialog ends the export quietly", async () => {
    activate("/project/a.vellor")
    dialogAnswer = null
    renderSync()
    await act(async () => shell.emit("menu:export-docx"))
    await act(async () => shell.emit("menu:export-markdown"))
    await waitFor(() => expect(saveOptions()).toHaveLength(2))
    await new Promise((resolve) => setTimeout(resolve, 20))
    expect(written.size).toBe(0)
    expect(screen.queryByText(/Couldn't export/)).toBeNull()
  })

  it.each([
    ["menu:export-docx", "Word"],
    ["menu:export-epub", "EPUB"],
    ["menu:export-html", "HTML"],
    ["menu:export-markdown", "Markdown"],
  ])("a failed write of %s shows “Couldn't export %s”", async (event, label) => {
    vi.spyOn(console, "error").mockImplementation(() => {})
    activate("/project/a.vellor")
    const refuse = () => {
      throw new Error("Permission denied")
    }
    shell.on("plugin:fs|write_file", refuse)
    shell.on("plugin:fs|write_text_file", refuse)
    renderSync()
    await act(async () => shell.emit(event))
    expect(await screen.findByText(`Couldn't export ${label}`)).toBeTruthy()
    // A native refusal arrives as its message text, not as an error object.
    expect(screen.getByText("The export failed.")).toBeTruthy()
    expect(console.error).toHaveBeenCalledWith(`Failed to export ${label}:`, "Permission denied")
  })

  it("a PDF export without an editor view reports it", async () => {
    vi.spyOn(console, "error").mockImplementation(() => {})
    activate("/project/a.vellor")
    renderSync()
    await act(async () => shell.emit("menu:export-pdf"))
    expect(await screen.findByText("Couldn't export PDF")).toBeTruthy()
    expect(screen.getByText("The active editor is unavailable.")).toBeTruthy()
    expect(saveOptions()).toEqual([])
  })
})

describe("ExportMenu", () => {
  it("lists the formats in order and closes the dropdown before the save dialog opens", async () => {
    activate("/project/a.vellor")
    const order: string[] = []
    shell.on("plugin:dialog|save", () => {
      order.push("dialog")
      return null
    })
    render(
      <NotificationProvider>
        <ExportMenu closeDropdown={() => order.push("closed")} />
      </NotificationProvider>,
    )
    fireEvent.pointerEnter(screen.getByText("Export to").parentElement!.parentElement!)
    const items = await screen.findAllByRole("button")
    expect(items.map((item) => item.textContent)).toEqual(["PDF.pdf", "Word.docx", "EPUB.epub", "Markdown.md", "HTML.html"])
    fireEvent.click(screen.getByText("Markdown"))
    await waitFor(() => expect(order).toEqual(["closed", "dialog"]))
  })
})
