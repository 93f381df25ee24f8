import { act, cleanup, fireEvent, render, screen } from "@testing-library/react"
import { getFunctionName } from "convex/server"
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest"
import type { EditorContextValue } from "../editor/EditorProvider"
import { provideResizeObserver } from "../shell/testing/layout"

provideResizeObserver()

const fake = vi.hoisted(() => ({
  editor: {} as Partial<EditorContextValue>,
  isAuthenticated: true,
  myDoc: undefined as unknown,
  queries: [] as [string, unknown][],
  openAuth: vi.fn(),
}))
vi.mock("../editor/EditorProvider", () => ({ useEditor: () => fake.editor }))
vi.mock("../editor/exports", () => ({ ExportMenu: () => <div>Export to</div> }))
vi.mock("../shell/appModals", () => ({ useAppModals: () => ({ openAuth: fake.openAuth }) }))
vi.mock("./backend", () => ({
  useBackendAuth: () => ({ isAuthenticated: fake.isAuthenticated, isLoading: false }),
  useBackendQuery: (reference: unknown, args: unknown) => {
    fake.queries.push([getFunctionName(reference as never), args])
    return args === "skip" ? undefined : fake.myDoc
  },
}))
const { PageStylePicker, ShareButton, ShareDialog, publicDocUrl, publicDocsBaseUrl, localPublicDocsUrl } = await import("./ShareDialog")

function shareState(overrides: Partial<EditorContextValue> = {}): Partial<EditorContextValue> {
  return {
    activePath: "/w/Essay.vellor",
    isShared: false,
    isShareBusy: false,
    shareDocId: null,
    sharePageStyle: "document",
    setShared: vi.fn(),
    setSharePageStyle: vi.fn(),
    dropShare: vi.fn(),
    ...overrides,
  }
}

const clipboard = { writeText: vi.fn(async (_text: string) => {}) }
beforeEach(() => {
  fake.editor = shareState()
  fake.isAuthenticated = true
  fake.myDoc = undefined
  fake.queries = []
  fake.openAuth.mockClear()
  clipboard.writeText.mockClear()
  Object.defineProperty(navigator, "clipboard", { value: clipboard, configurable: true })
})
afterEach(() => {
  cleanup()
  vi.useRealTimers()
})

const openMenu = () => fireEvent.click(screen.getByRole("button", { name: "Share" }))
const shareRow = () => screen.getByText("Share to Web").closest("button")!

describe("ShareButton", () => {
  it("disables Share to Web while no document is active", () => {
    fake.editor = shareState({ activePath: null })
    render(<ShareButton />)
    openMenu()
    expect((shareRow() as HTMLButtonElement).disabled).toBe(true)
    expect(screen.getByText("Export to")).toBeTruthy()
  })

  it("offers sign-in instead of the dialog to a signed-out user", () => {
    fake.isAuthenticated = false
    render(<ShareButton />)
    openMenu()
    fireEvent.click(shareRow())
    expect(fake.openAuth).toHaveBeenCalledTimes(1)
    expect(screen.queryByRole("dialog")).toBeNull()
  })

  it("opens the dialog, whose switch publishes the document, for a signed-in user", () => {
    render(<ShareButton />)
    openMenu()
    fireEvent.click(shareRow())
    const toggle = screen.getByRole("switch", { name: "Share this document to the web" })
    expect(toggle.getAttribute("aria-checked")).toBe("false")
    fireEvent.click(toggle)
    expect(fake.editor.setShared).toHaveBeenCalledWith(true)
    expect(fake.openAuth).not.toHaveBeenCalled()
  })
})

describe("ShareDialog", () => {
  it("shows the link, the page styles and the buttons only while the document has a copy", () => {
    const { rerender } = render(<ShareDialog isOpen onClose={() => {}} />)
    expect(screen.queryByText("Copy link")).toBeNull()
    expect(fake.queries.at(-1)).toEqual(["publicDocs:getMyDoc", "skip"])

    fake.editor = shareState({ isShared: true, shareDocId: "doc-7", sharePageStyle: "note" })
    rerender(<ShareDialog isOpen onClose={() => {}} />)
    expect(screen.getByText(`${localPublicDocsUrl}/doc-7`)).toBeTruthy()
    expect(screen.getByRole("switch").getAttribute("aria-checked")).toBe("true")
    expect(fake.queries.at(-1)).toEqual(["publicDocs:getMyDoc", { docId: "doc-7" }])
    expect(screen.getByRole("button", { name: "Note" }).className).toContain("bg-inverse")
  })

  it.each([
    ["a busy share", { isShareBusy: true }],
    ["no active document", { activePath: null }],
  ])("disables the switch for %s", (_name, overrides) => {
    fake.editor = shareState({ isShared: true, shareDocId: "doc-7", ...overrides })
    render(<ShareDialog isOpen onClose={() => {}} />)
    expect((screen.getByRole("switch") as HTMLButtonElement).disabled).toBe(true)
  })

  it("drops the record when the backend has no copy any more, and not while the answer loads", () => {
    fake.editor = shareState({ isShared: true, shareDocId: "doc-7" })
    const { rerender } = render(<ShareDialog isOpen onClose={() => {}} />)
    expect(fake.editor.dropShare).not.toHaveBeenCalled()
    fake.myDoc = null
    rerender(<ShareDialog isOpen onClose={() => {}} />)
    expect(fake.editor.dropShare).toHaveBeenCalledTimes(1)
  })

  it("keeps Copied for 1500 ms after the last of two quick copies", async () => {
    vi.useFakeTimers()
    fake.editor = shareState({ isShared: true, shareDocId: "doc-7" })
    render(<ShareDialog isOpen onClose={() => {}} />)
    const copyButton = () => screen.getByRole("button", { name: /Copy link|Copied/ })
    await act(async () => fireEvent.click(copyButton()))
    expect(clipboard.writeText).toHaveBeenCalledWith(`${localPublicDocsUrl}/doc-7`)
    await act(() => vi.advanceTimersByTimeAsync(1000))
    await act(async () => fireEvent.click(copyButton()))
    await act(() => vi.advanceTimersByTimeAsync(1499))
    expect(copyButton().textContent).toBe("Copied")
    await act(() => vi.advanceTimersByTimeAsync(1))
    expect(copyButton().textContent).toBe("Copy link")
  })
})

describe("PageStylePicker", () => {
  it("marks the current style and reports a choice", () => {
    const onChange = vi.fn()
    const { rerender } = render(<PageStylePicker value="document" onChange={onChange} />)
    const group = screen.getByRole("group", { name: "Page style" })
    expect([...group.querySelectorAll("button")].map((button) => button.textContent)).toEqual(["Document", "Note", "Article"])
    expect(screen.getByRole("button", { name: "Document" }).className).toContain("bg-inverse")
    fireEvent.click(screen.getByRole("button", { name: "Article" }))
    expect(onChange).toHaveBeenCalledWith("article")
    rerender(<PageStylePicker value="document" isDisabled onChange={onChange} />)
    for (const button of group.querySelectorAll("button")) expect((button as HTMLButtonElement).disabled).toBe(true)
  })
})

describe("the public link", () => {
  it.each([
    [" https://docs.example/  ", "https://docs.example/doc-1"],
    ["https://docs.example///", "https://docs.example/doc-1"],
    ["", `${localPublicDocsUrl}/doc-1`],
    [undefined, `${localPublicDocsUrl}/doc-1`],
    [42, `${localPublicDocsUrl}/doc-1`],
  ])("from the setting %j is %s", (setting, link) => {
    expect(publicDocUrl("doc-1", publicDocsBaseUrl(setting))).toBe(link)
  })
})
