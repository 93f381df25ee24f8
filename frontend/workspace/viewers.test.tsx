import { act, cleanup, fireEvent, render, screen } from "@testing-library/react"
import { afterEach, describe, expect, it, vi } from "vitest"
import { installFakeShell, type FakeShell } from "../framework/testing"
import { NotificationProvider } from "../shell"
import { documentSchema } from "../document"
import { setConversionService } from "./conversionService"
import { ExplorerIcon, explorerIconNames, fileTypeIconName } from "../shell/ExplorerIcon"
import { PdfViewer, pdfSizeLimit } from "./PdfViewer"
import { isTypingKey, nudgeMs, PreviewWindow } from "./PreviewWindow"
import { clearThumbnails, requestThumbnail, thumbnailCacheLimit, thumbnailCrop, thumbnailKey } from "./thumbnails"
import { WindowsProvider } from "./WindowsProvider"

let shell: FakeShell | undefined

afterEach(() => {
  cleanup()
  shell?.uninstall()
  shell = undefined
  clearThumbnails()
  vi.restoreAllMocks()
})

describe("file-type icons", () => {
  it.each([
    ["notes.md", "markdown"],
    ["notes.MARKDOWN", "markdown"],
    ["letter.doc", "word"],
    ["letter.docx", "word"],
    ["sheet.xls", "excel"],
    ["sheet.xlsx", "excel"],
    ["essay.vellor", "text"],
    ["paper.pdf", "pdf"],
    ["song.mp3", "audio"],
    ["clip.mp4", "video"],
    ["bundle.zip", "zip"],
    ["photo.png", undefined],
    ["data.bin", "unsupported"],
  ])("%s gives %s", (name, icon) => {
    expect(fileTypeIconName(name)).toBe(icon)
  })

  it("draws every icon with gradient ids of its own, and logs an unknown name", () => {
    const warn = vi.spyOn(console, "warn").mockImplementation(() => {})
    const { container } = render(
      <>
        {explorerIconNames.map((name) => (
          <ExplorerIcon key={name} name={name} size={16} />
        ))}
        <ExplorerIcon name="text" />
        <ExplorerIcon name="nope" />
      </>,
    )
    expect(container.querySelectorAll("svg")).toHaveLength(explorerIconNames.length + 1)
    const ids = [...container.querySelectorAll("linearGradient")].map((gradient) => gradient.id)
    expect(new Set(ids).size).toBe(ids.length)
    expect(warn).toHaveBeenCalledWith('Explorer icon "nope" not found')
  })
})

describe("thumbnails", () => {
  const svg = '<svg xmlns="http://www.w3.org/2000/svg" width="4" height="4"/>'
  function fakeImages(mtime: () => number, size = 100) {
    const reads: string[] = []
    shell = installFakeShell({
      "plugin:fs|stat": () => ({ isFile: true, isDirectory: false, isSymlink: false, size, mtime: mtime(), atime: null, birthtime: null, readonly: false }),
      "plugin:fs|read_file": (args) => {
        reads.push((args as { path: string }).path)
        return new TextEncoder().encode(svg)
      },
    })
    return reads
  }

  it("crops the centred square, at most 32 px", () => {
    expect(thumbnailCrop(3000, 1000)).toEqual({ sx: 1000, sy: 0, side: 1000, drawn: 32 })
    expect(thumbnailCrop(20, 10)).toEqual({ sx: 5, sy: 0, side: 10, drawn: 10 })
    expect(thumbnailKey("/a.png", 5)).toBe("/a.png\n5")
  })

  it("keeps an SVG as its own data URL, shares one job between simultaneous requests, and makes a new one for a new version", async () => {
    let mtime = 1000
    const reads = fakeImages(() => mtime)
    const [first, second] = await Promise.all([requestThumbnail("/p/logo.svg"), requestThumbnail("/p/logo.svg")])
    expect(first).toBe(`data:image/svg+xml;base64,${btoa(svg)}`)
    expect(second).toBe(first)
    expect(reads).toHaveLength(1)
    await requestThumbnail("/p/logo.svg")
    expect(reads).toHaveLength(1)
    mtime = 2000
    await requestThumbnail("/p/logo.svg")
    expect(reads).toHaveLength(2)
  })

  it("drops the first made after 300 others, and makes none for files over 12 MiB or of other kinds", async () => {
    const reads = fakeImages(() => 1)
    for (let index = 0; index <= thumbnailCacheLimit; index += 1) await requestThumbnail(`/p/${index}.svg`)
    expect(reads).toHaveLength(thumbnailCacheLimit + 1)
    await requestThumbnail("/p/1.svg")
    expect(reads).toHaveLength(thumbnailCacheLimit + 1)
    await requestThumbnail("/p/0.svg")
    expect(reads).toHaveLength(thumbnailCacheLimit + 2)
    expect(await requestThumbnail("/p/notes.md")).toBeNull()
    shell!.uninstall()
    fakeImages(() => 1, 12 * 1024 * 1024 + 1)
    expect(await requestThumbnail("/p/big.svg")).toBeNull()
  })
})

describe("the PDF viewer", () => {
  it.each([
    [pdfSizeLimit + 1, "This PDF is larger than 100 MB and can't be previewed here.", false],
    [pdfSizeLimit, null, true],
  ])("a file of %i bytes", async (size, message, read) => {
    const reads: string[] = []
    shell = installFakeShell({
      "plugin:fs|stat": () => ({ isFile: true, isDirectory: false, isSymlink: false, size, mtime: 1, atime: null, birthtime: null, readonly: false }),
      "plugin:fs|read_file": (args) => {
        reads.push((args as { path: string }).path)
        throw new Error("Failed to open the file: Permission denied")
      },
    })
    vi.spyOn(console, "error").mockImplementation(() => {})
    render(<PdfViewer path="/p/big.pdf" name="big.pdf" />)
    expect(screen.getByText("Loading PDF…")).toBeDefined()
    expect(await screen.findByText(message ?? "Failed to open the file: Permission denied")).toBeDefined()
    expect(screen.getByText("big.pdf")).toBeDefined()
    expect(reads.length > 0).toBe(read)
  })
})

describe("the read-only preview", () => {
  it.each([
    ["x", {}, true],
    ["Enter", {}, true],
    ["Backspace", {}, true],
    [" ", {}, false],
    ["c", { ctrlKey: true }, false],
    ["ArrowDown", {}, false],
    ["a", { altKey: true }, false],
  ])("%s %o types: %s", (key, modifiers, typing) => {
    expect(isTypingKey({ key, ctrlKey: false, metaKey: false, altKey: false, ...modifiers })).toBe(typing)
  })

  it("draws the document statically, nudges on typing, and converts once however often Edit is pressed", async () => {
    shell = installFakeShell({ "plugin:fs|exists": () => true, take_opened_files: () => [], "plugin:opener|open_url": () => null })
    const doc = documentSchema.node("doc", null, [
      documentSchema.node("heading", { level: 1 }, [documentSchema.text("Notes")]),
      documentSchema.node("paragraph", null, [documentSchema.text("see", [documentSchema.mark("link", { href: "https://example.com/" })])]),
    ])
    let finish: () => void = () => {}
    const convert = vi.fn(() => new Promise<string>((resolve) => (finish = () => resolve("/p/Notes.vellor"))))
    const restore = setConversionService({ preview: async () => doc, edit: convert })
    try {
      render(
        <NotificationProvider>
          <WindowsProvider>
            <PreviewWindow path="/p/Notes.md" />
          </WindowsProvider>
        </NotificationProvider>,
      )
      const heading = await screen.findByRole("heading", { name: "Notes" })
      // The key listeners are attached by the effect of the render that showed the document.
      await act(async () => {})
      expect(heading.closest("article")?.className).toBe("doc-content")
      expect(heading.closest(".pm-editor-surface")).not.toBeNull()
      expect(screen.getByText(/This Markdown file is read only/)).toBeDefined()
      vi.useFakeTimers()
      const bar = document.querySelector("[data-readonly-bar]")!
      fireEvent.keyDown(document.body, { key: " " })
      expect(bar.hasAttribute("data-nudged")).toBe(false)
      fireEvent.keyDown(document.body, { key: "q" })
      expect(bar.hasAttribute("data-nudged")).toBe(true)
      expect(screen.getByRole("status").textContent).toBe("This file is read-only. Press Edit with Vellora to make changes.")
      act(() => void vi.advanceTimersByTime(nudgeMs + 1))
      expect(bar.hasAttribute("data-nudged")).toBe(false)
      vi.useRealTimers()
      fireEvent.click(screen.getByText("see"))
      expect(shell.calls.some((call) => call.command === "plugin:opener|open_url")).toBe(true)

      const edit = screen.getByRole("button", { name: "Edit with Vellora" })
      fireEvent.click(edit)
      fireEvent.click(edit)
      await vi.waitFor(() => expect(convert).toHaveBeenCalledTimes(1))
      fireEvent.click(edit)
      await act(async () => finish())
      expect(convert).toHaveBeenCalledTimes(1)
      // The document opens in a tab and the preview's tab, never opened here, is left as it was.
      await vi.waitFor(() => expect(document.querySelector("[data-readonly-bar] button")?.getAttribute("aria-busy")).toBeNull())
    } finally {
      restore()
    }
  })
})
