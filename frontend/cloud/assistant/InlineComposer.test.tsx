import { act, cleanup, fireEvent, render, screen, within } from "@testing-library/react"
import { afterEach, beforeEach, describe, expect, it, onTestFinished, vi } from "vitest"
import type { FakeShell } from "../../framework/testing"
import { forgetStores } from "../../shell/store"
import { installFakeStores, type FakeStores } from "../../shell/testing/fakeStores"
import { provideResizeObserver } from "../../shell/testing/layout"
import type { AiContext } from "./contexts"

provideResizeObserver()

// The seam: the assistant's state, the tabs, the application modals and the notifications, set per test.
const fake = vi.hoisted(() => ({
  blocked: null as null | "offline" | "signed-out",
  contexts: [] as AiContext[],
  added: [] as AiContext[],
  removed: [] as string[],
  currentFile: null as null | { path: string; title: string },
  windows: [] as { id: string; path: string; title: string; kind: string }[],
  auth: 0,
  notifications: [] as [string, string, unknown][],
}))
vi.mock("./AiProvider", async () => {
  const { currentFileContext } = await import("./contexts")
  return {
    useAi: () => ({
      canSend: fake.blocked === null,
      sendBlockedReason: fake.blocked,
      composerContexts: fake.contexts,
      contexts: fake.contexts,
      currentFileContext: fake.currentFile ? currentFileContext(fake.currentFile) : null,
      selectionContext: null,
      addContext: (context: AiContext) => fake.added.push(context),
      removeContext: (id: string) => fake.removed.push(id),
    }),
  }
})
vi.mock("../../workspace/WindowsProvider", () => ({ useWindows: () => ({ windows: fake.windows }) }))
vi.mock("../../shell/appModals", () => ({ useAppModals: () => ({ openAuth: () => void (fake.auth += 1) }) }))
vi.mock("../../shell/notification", () => ({
  useNotification: () => ({ showNotification: (type: string, title: string, options: unknown) => fake.notifications.push([type, title, options]) }),
}))
vi.mock("./ModelPicker", () => ({ ModelPicker: ({ disabled }: { disabled?: boolean }) => <button disabled={disabled}>Model picker</button> }))
const { InlineComposer } = await import("./InlineComposer")
const { dispatchDragEvent, explorerFileDragEvent, explorerFileDropEvent, nativeFileDragEvent } = await import("../../shell/dragDrop")
const { ContextPicker } = await import("./ContextPicker")
const { forgetProjectOutline } = await import("./projectOutline")

const root = "/home/writer/Book"
const listing = () => [
  { name: "Ideas.md", isDirectory: false, isFile: true, isSymlink: false },
  { name: "Plan.vellor", isDirectory: false, isFile: true, isSymlink: false },
]
let stores: FakeStores
let shell: FakeShell
function install(open: string | null) {
  stores = installFakeStores({ "file-explorer.json": open ? { "root-path": open } : {} }, { "plugin:fs|read_dir": listing })
  shell = stores.shell
}
beforeEach(() => {
  Object.assign(fake, { blocked: null, contexts: [], added: [], removed: [], currentFile: null, windows: [], auth: 0, notifications: [] })
  forgetProjectOutline()
  install(root)
})
afterEach(() => {
  cleanup()
  stores.uninstall()
  forgetStores()
  vi.restoreAllMocks()
})

function renderComposer(props: Partial<Parameters<typeof InlineComposer>[0]> = {}) {
  const onSend = vi.fn<(text: string) => Promise<boolean | void>>(() => Promise.resolve(true))
  const view = render(<InlineComposer placeholder="Describe what you want" label="Ask AI" attachments={fake.contexts} dropZone="test-zone" onSend={onSend} {...props} />)
  const input = screen.getByLabelText("Ask AI") as HTMLTextAreaElement
  return { ...view, onSend, input }
}

const type = (input: HTMLTextAreaElement, text: string) => fireEvent.change(input, { target: { value: text } })

describe("InlineComposer sending", () => {
  it("sends the trimmed text on Enter and clears the input, but not on Shift+Enter or Enter inside an input method's composition", async () => {
    const { onSend, input } = renderComposer()
    type(input, "  a title page  ")
    fireEvent.keyDown(input, { key: "Enter", shiftKey: true })
    fireEvent.keyDown(input, { key: "Enter", isComposing: true })
    fireEvent.keyDown(input, { key: "Enter", keyCode: 229 })
    expect(onSend).not.toHaveBeenCalled()
    await act(async () => void fireEvent.keyDown(input, { key: "Enter" }))
    expect(onSend).toHaveBeenCalledExactlyOnceWith("a title page")
    expect(input.value).toBe("")
  })

  it.each<[string, { text: string; isStreaming?: boolean; blocked?: "offline" | null; uploading?: boolean }]>([
    ["only white space", { text: "   " }],
    ["streaming", { text: "go", isStreaming: true }],
    ["offline", { text: "go", blocked: "offline" as const }],
    ["an image still uploading", { text: "go", uploading: true }],
  ])("sends nothing with %s", async (_case, { text, isStreaming = false, blocked = null, uploading = false }) => {
    fake.blocked = blocked
    if (uploading) fake.contexts = [{ id: "image:/a.png", kind: "image", label: "a", path: "/a.png", status: "uploading" }]
    const { onSend, input } = renderComposer({ isStreaming })
    type(input, text)
    await act(async () => void fireEvent.keyDown(input, { key: "Enter" }))
    expect(onSend).not.toHaveBeenCalled()
    expect(input.value).toBe(text)
  })

  it("gives the text back when the send is refused or fails, unless something new was typed meanwhile", async () => {
    let answer: (taken: boolean) => void = () => {}
    const { input } = renderComposer({ onSend: () => new Promise<boolean>((resolve) => (answer = resolve)) })
    type(input, "make a folder")
    fireEvent.keyDown(input, { key: "Enter" })
    expect(input.value).toBe("")
    await act(async () => answer(false))
    expect(input.value).toBe("make a folder")

    fireEvent.keyDown(input, { key: "Enter" })
    type(input, "something else")
    await act(async () => answer(false))
    expect(input.value).toBe("something else")

    vi.spyOn(console, "error").mockImplementation(() => {})
    const failing = renderComposer({ onSend: () => Promise.reject(new Error("down")), label: "Second" })
    const second = screen.getByLabelText("Second") as HTMLTextAreaElement
    type(second, "again")
    await act(async () => void fireEvent.keyDown(second, { key: "Enter" }))
    expect(second.value).toBe("again")
    failing.unmount()
  })

  it("leaves the input on Escape", () => {
    const { input } = renderComposer()
    input.focus()
    fireEvent.keyDown(input, { key: "Escape" })
    expect(document.activeElement).not.toBe(input)
  })
})

describe("InlineComposer controls", () => {
  const buttons = () => within(document.querySelector<HTMLElement>('[data-slot="composer-controls"]')!).getAllByRole("button").map((button) => `${button.getAttribute("aria-label") ?? button.textContent}${(button as HTMLButtonElement).disabled ? " (disabled)" : ""}`)

  it.each([
    ["signed out", { blocked: "signed-out" as const }, "Login to edit with AI", ["Login"]],
    ["offline", { blocked: "offline" as const }, "Offline — reconnect to send a message", ["Model picker (disabled)", "Voice input (disabled)"]],
    ["ready and empty", {}, "Describe what you want", ["Model picker", "Voice input (disabled)"]],
    ["ready with text", { text: "hello" }, "Describe what you want", ["Model picker", "Send"]],
    ["with only spaces", { text: "  " }, "Describe what you want", ["Model picker", "Send (disabled)"]],
    ["streaming", { isStreaming: true, text: "x" }, "Describe what you want", ["Model picker (disabled)", "Stop"]],
  ])("%s: placeholder and buttons", (_case, { blocked = null, text = "", isStreaming = false }: { blocked?: "offline" | "signed-out" | null; text?: string; isStreaming?: boolean }, placeholder, shown) => {
    fake.blocked = blocked
    const { input } = renderComposer({ isStreaming })
    if (text) type(input, text)
    expect(input.placeholder).toBe(placeholder)
    expect(buttons()).toEqual(shown)
  })

  it("opens the sign-in dialog from Login, stops from Stop, and disables the + picker while blocked", () => {
    fake.blocked = "signed-out"
    const first = renderComposer()
    fireEvent.click(screen.getByRole("button", { name: "Login" }))
    expect(fake.auth).toBe(1)
    expect(screen.getByRole("button", { name: "Add context" })).toHaveProperty("disabled", true)
    first.unmount()

    fake.blocked = null
    const onStop = vi.fn()
    renderComposer({ isStreaming: true, onStop })
    fireEvent.click(screen.getByRole("button", { name: "Stop" }))
    expect(onStop).toHaveBeenCalledOnce()
    expect(screen.getByRole("button", { name: "Add context" })).toHaveProperty("disabled", false)
  })

  it("shows the attachments as removable chips, an image with its icon until its thumbnail comes", () => {
    const warn = vi.spyOn(console, "warn").mockImplementation(() => {})
    fake.contexts = [
      { id: "file:/b/Plan.vellor", kind: "file", label: "Plan", path: "/b/Plan.vellor" },
      { id: "image:/b/a.png", kind: "image", label: "a", path: "/b/a.png", status: "failed" },
    ]
    renderComposer()
    const image = document.querySelector<HTMLElement>('[data-chip="image"]')!
    expect(image.dataset.failed).toBe("true")
    expect(image.querySelector('[data-file-icon="image"] svg')).not.toBeNull()
    expect(warn).not.toHaveBeenCalled()
    fireEvent.click(screen.getByRole("button", { name: "Remove a from context" }))
    expect(fake.removed).toEqual(["image:/b/a.png"])
    expect(screen.getByText("Plan")).toBeTruthy()
  })
})

describe("InlineComposer layout", () => {
  // jsdom lays nothing out: the copies of the text are given a height of 24 px per 30 characters or line.
  beforeEach(() => {
    vi.spyOn(HTMLElement.prototype, "offsetHeight", "get").mockImplementation(function (this: HTMLElement) {
      if (!this.dataset.slot?.endsWith("-measure")) return 0
      const lines = (this.textContent ?? "").split("\n").reduce((sum, line) => sum + Math.max(1, Math.ceil(line.length / 30)), 0)
      return lines * 24
    })
  })
  const place = () => document.querySelector<HTMLElement>('[data-slot="inline-composer"]')!.dataset.layout

  it("moves the input to its own row once its text passes one line and back when it fits again, keeping the focus", () => {
    const { input } = renderComposer()
    input.focus()
    expect(place()).toBe("in-row")
    type(input, "a short line")
    expect(place()).toBe("in-row")
    type(input, "a request long enough to need a second line")
    expect(place()).toBe("own-row")
    expect(document.activeElement).toBe(input)
    expect(screen.getByLabelText("Ask AI")).toBe(input)
    type(input, "short\n")
    expect(place()).toBe("own-row")
    type(input, "short")
    expect(place()).toBe("in-row")
  })

  it("grows the input with its text up to 120 px and then scrolls", () => {
    const { input } = renderComposer()
    type(input, "one\ntwo")
    expect(input.style.height).toBe("48px")
    expect(input.style.overflowY).toBe("hidden")
    type(input, "1\n2\n3\n4\n5\n6")
    expect(input.style.height).toBe("120px")
    expect(input.style.overflowY).toBe("auto")
  })

  it("keeps the input on its own row when stacked", () => {
    renderComposer({ layout: "stacked" })
    expect(place()).toBe("own-row")
  })
})

describe("InlineComposer drop zone", () => {
  const node = (path: string, isDirectory = false) => ({ path, name: path.split("/").pop()!, isDirectory })
  const overlay = () => document.querySelector('[data-slot="composer-drop-overlay"]')
  const composer = () => document.querySelector<HTMLElement>('[data-slot="inline-composer"]')!

  it("takes explorer entries dropped on it that are documents or images, with the overlay while they are over it", () => {
    renderComposer()
    expect(composer().getAttribute("data-file-drop-zone")).toBe("test-zone")
    act(() => dispatchDragEvent(explorerFileDragEvent, { type: "move", nodes: [node("/b/Notes")], zone: "test-zone", clientX: 5, clientY: 5 }))
    expect(overlay()).toBeNull()
    act(() => dispatchDragEvent(explorerFileDragEvent, { type: "move", nodes: [node("/b/Plan.vellor")], zone: "test-zone", clientX: 5, clientY: 5 }))
    expect(overlay()?.textContent).toBe("Drop file here to add a context")
    act(() =>
      dispatchDragEvent(explorerFileDropEvent, { nodes: [node("/b/Plan.vellor"), node("/b/Chapters", true), node("/b/table.xlsx"), node("/b/cover.png")], zone: "test-zone", clientX: 5, clientY: 5 }),
    )
    expect(overlay()).toBeNull()
    expect(fake.added.map((context) => context.id)).toEqual(["file:/b/Plan.vellor", "image:/b/cover.png"])
    act(() => dispatchDragEvent(explorerFileDropEvent, { nodes: [node("/b/Other.md")], zone: "another-zone", clientX: 5, clientY: 5 }))
    expect(fake.added).toHaveLength(2)
  })

  it("takes files dragged in from the system and released over it, leaving folders and other kinds out", async () => {
    shell.on("plugin:fs|stat", (args) => ({ isDirectory: (args as { path: string }).path.endsWith("Folder.md"), isFile: true, isSymlink: false, size: 1, mtime: 0, atime: 0, birthtime: 0, readonly: false }))
    renderComposer()
    let under: Element | null = null
    // jsdom has no hit testing: the element under the pointer is given.
    Object.defineProperty(document, "elementFromPoint", { configurable: true, value: () => under })
    onTestFinished(() => void delete (document as { elementFromPoint?: unknown }).elementFromPoint)
    const paths = ["/d/Notes.md", "/d/Folder.md", "/d/report.pdf", "/d/photo.jpg"]
    act(() => dispatchDragEvent(nativeFileDragEvent, { type: "over", paths, clientX: 5, clientY: 5 }))
    expect(overlay()).toBeNull()
    under = composer().querySelector("textarea")
    act(() => dispatchDragEvent(nativeFileDragEvent, { type: "over", paths, clientX: 5, clientY: 5 }))
    expect(overlay()).not.toBeNull()
    act(() => dispatchDragEvent(nativeFileDragEvent, { type: "leave", paths: [] }))
    expect(overlay()).toBeNull()
    await act(async () => dispatchDragEvent(nativeFileDragEvent, { type: "drop", paths, clientX: 5, clientY: 5 }))
    expect(fake.added.map((context) => context.id)).toEqual(["file:/d/Notes.md", "image:/d/photo.jpg"])
  })

  it("is no drop zone while signed out", () => {
    fake.blocked = "signed-out"
    renderComposer()
    expect(composer().hasAttribute("data-file-drop-zone")).toBe(false)
    act(() => dispatchDragEvent(explorerFileDropEvent, { nodes: [node("/b/Plan.vellor")], zone: "test-zone", clientX: 5, clientY: 5 }))
    expect(fake.added).toEqual([])
  })
})

describe("ContextPicker", () => {
  async function openPicker() {
    render(<ContextPicker />)
    await act(async () => void fireEvent.click(screen.getByRole("button", { name: "Add context" })))
    await act(async () => {})
  }

  it("dims attached options, which cannot be chosen, and adds a free one and closes", async () => {
    fake.contexts = [{ id: `file:${root}/Ideas.md`, kind: "file", label: "Ideas", path: `${root}/Ideas.md` }]
    await openPicker()
    const files = screen.getByRole("group", { name: "Files" })
    const ideas = within(files).getByRole("option", { name: "Ideas.md" }) as HTMLButtonElement
    expect(ideas.disabled).toBe(true)
    expect(ideas.className).toContain("opacity-50")
    fireEvent.click(ideas)
    expect(fake.added).toEqual([])
    fireEvent.click(within(files).getByRole("option", { name: "Plan" }))
    expect(fake.added.map((context) => context.id)).toEqual([`file:${root}/Plan.vellor`])
    expect(document.querySelector("[data-dropdown]")?.className).toContain("opacity-0")
  })

  it("reads the list again for another open folder, never showing the last folder's files meanwhile", async () => {
    await openPicker()
    expect(screen.getByRole("option", { name: "Ideas.md" })).toBeTruthy()
    await act(async () => void fireEvent.click(screen.getByRole("button", { name: "Add context" })))
    stores.files.get("file-explorer.json")!.set("root-path", "/home/writer/Other")
    shell.on("plugin:fs|read_dir", () => new Promise(() => {}))
    await act(async () => void fireEvent.click(screen.getByRole("button", { name: "Add context" })))
    await act(async () => {})
    expect(screen.queryByRole("option", { name: "Ideas.md" })).toBeNull()
    expect(screen.getByText("Reading project…")).toBeTruthy()
  })

  it("lists an open tab under Open tabs only", async () => {
    fake.windows = [{ id: `${root}/Plan.vellor`, path: `${root}/Plan.vellor`, title: "Plan", kind: "editor" }]
    await openPicker()
    expect(within(screen.getByRole("group", { name: "Open tabs" })).getAllByRole("option").map((option) => option.textContent)).toEqual(["Plan"])
    expect(within(screen.getByRole("group", { name: "Files" })).getAllByRole("option").map((option) => option.textContent)).toEqual(["Ideas.md"])
  })

  it("says why the list is empty: nothing matches the search, or no folder is open", async () => {
    await openPicker()
    const search = screen.getByPlaceholderText("Search files…")
    fireEvent.change(search, { target: { value: "zzz" } })
    expect(screen.getByText("Nothing matches that.")).toBeTruthy()
    fireEvent.click(screen.getByRole("button", { name: "Clear search" }))
    expect((search as HTMLInputElement).value).toBe("")
    expect(screen.queryByRole("button", { name: "Clear search" })).toBeNull()

    cleanup()
    stores.uninstall()
    forgetStores()
    forgetProjectOutline()
    install(null)
    await openPicker()
    expect(screen.getByText("Open a folder in the explorer to attach files.")).toBeTruthy()
  })

  it.each([
    [["/d/Notes.md", "/d/photo.jpg"], ["file:/d/Notes.md", "image:/d/photo.jpg"], null],
    [["/d/Notes.md", "/d/report.pdf", "/d/data.csv"], ["file:/d/Notes.md"], "2 of 3 aren't text or images."],
    [["/d/report.pdf"], [], "1 of 1 aren't text or images."],
  ])("Browse files with %j adds %j", async (chosen, added, refusal) => {
    shell.on("plugin:dialog|open", (args) => {
      expect((args as { options: unknown }).options).toEqual({ multiple: true, directory: false })
      return chosen
    })
    await openPicker()
    await act(async () => void fireEvent.click(screen.getByRole("button", { name: "Browse files" })))
    expect(fake.added.map((context) => context.id)).toEqual(added)
    expect(fake.notifications).toEqual(refusal ? [["error", "Some files can't be attached", { subtitle: refusal }]] : [])
  })
})
