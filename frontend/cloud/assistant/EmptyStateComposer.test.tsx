import { act, cleanup, fireEvent, render, screen } from "@testing-library/react"
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest"
import { provideResizeObserver } from "../../shell/testing/layout"
import type { AiContext } from "./contexts"

provideResizeObserver()

// The seam: the assistant's state and the creation flow, set per test.
const fake = vi.hoisted(() => ({
  blocked: null as null | "offline" | "signed-out",
  contexts: [] as AiContext[],
  composerContexts: [] as AiContext[],
  streaming: false,
  sent: [] as string[],
  answer: true,
  stops: 0,
  auth: 0,
}))
vi.mock("./AiProvider", () => ({
  useAi: () => ({
    canSend: fake.blocked === null,
    sendBlockedReason: fake.blocked,
    contexts: fake.contexts,
    composerContexts: fake.composerContexts,
    currentFileContext: null,
    selectionContext: null,
    addContext: () => {},
    removeContext: () => {},
  }),
}))
vi.mock("./inlineAi", () => ({
  useInlineAi: (inDocument: boolean) => {
    if (inDocument) throw new Error("the empty state creates, it edits no document")
    return {
      send: (text: string) => {
        fake.sent.push(text)
        return Promise.resolve(fake.answer)
      },
      stop: () => void (fake.stops += 1),
      isStreaming: fake.streaming,
      startedEmpty: false,
    }
  },
}))
vi.mock("../../workspace/WindowsProvider", () => ({ useWindows: () => ({ windows: [] }) }))
vi.mock("../../shell/appModals", () => ({ useAppModals: () => ({ openAuth: () => void (fake.auth += 1) }) }))
vi.mock("../../shell/notification", () => ({ useNotification: () => ({ showNotification: () => {} }) }))
vi.mock("./ModelPicker", () => ({ ModelPicker: () => <button>Model picker</button> }))
const { EmptyStateComposer, emptyStateTitle, titleLetterMs } = await import("./EmptyStateComposer")

const reducedMotion = (reduce: boolean) => {
  vi.stubGlobal("matchMedia", (query: string) => ({ matches: reduce && query.includes("reduce"), addEventListener() {}, removeEventListener() {} }))
}

beforeEach(() => {
  Object.assign(fake, { blocked: null, contexts: [], composerContexts: [], streaming: false, sent: [], answer: true, stops: 0, auth: 0 })
  reducedMotion(false)
})
afterEach(() => {
  cleanup()
  vi.useRealTimers()
  vi.unstubAllGlobals()
})

const input = () => screen.getByLabelText("Ask AI to create documents and folders") as HTMLTextAreaElement
const shownTitle = () => document.querySelector('[data-slot="empty-state-title"] [aria-hidden]')!.textContent

describe("EmptyStateComposer", () => {
  it("signed out: asks to log in, with a Login button in place of the controls", () => {
    fake.blocked = "signed-out"
    render(<EmptyStateComposer />)
    expect(input().placeholder).toBe("Login to edit with AI")
    fireEvent.click(screen.getByRole("button", { name: "Login" }))
    expect(fake.auth).toBe(1)
    expect(screen.queryByRole("button", { name: "Model picker" })).toBeNull()
  })

  it("types the title out one character every 45 ms with a bar while typing, its label whole from the start", () => {
    vi.useFakeTimers()
    render(<EmptyStateComposer />)
    expect(screen.getByRole("heading", { name: emptyStateTitle })).toBeTruthy()
    expect(shownTitle()).toBe("")
    act(() => void vi.advanceTimersByTime(titleLetterMs * 4))
    expect(shownTitle()).toBe("What")
    expect(document.querySelector('[data-slot="typing-bar"]')).not.toBeNull()
    act(() => void vi.advanceTimersByTime(titleLetterMs * emptyStateTitle.length))
    expect(shownTitle()).toBe(emptyStateTitle)
    expect(document.querySelector('[data-slot="typing-bar"]')).toBeNull()
  })

  it("shows the whole title at once with reduced motion", () => {
    reducedMotion(true)
    render(<EmptyStateComposer />)
    expect(shownTitle()).toBe(emptyStateTitle)
    expect(document.querySelector('[data-slot="typing-bar"]')).toBeNull()
  })

  it("sends the description to the creation flow, gives it back when nothing was created, and stops a running one", async () => {
    fake.answer = false
    const view = render(<EmptyStateComposer />)
    fireEvent.change(input(), { target: { value: " a folder Trip with two documents " } })
    await act(async () => void fireEvent.keyDown(input(), { key: "Enter" }))
    expect(fake.sent).toEqual(["a folder Trip with two documents"])
    expect(input().value).toBe(" a folder Trip with two documents ")

    fake.streaming = true
    view.rerender(<EmptyStateComposer />)
    expect(screen.getByRole("status").textContent).toBe("Working on the document structure...")
    fireEvent.click(screen.getByRole("button", { name: "Stop" }))
    expect(fake.stops).toBe(1)
  })

  it("shows the added contexts as chips, never the current file's", () => {
    const current: AiContext = { id: "file:/b/Open.vellor", kind: "file", label: "Open", detail: "Current file", detailIcon: "pin", path: "/b/Open.vellor" }
    const added: AiContext = { id: "file:/b/Notes.md", kind: "file", label: "Notes.md", path: "/b/Notes.md" }
    fake.contexts = [added]
    fake.composerContexts = [current, added]
    render(<EmptyStateComposer />)
    expect(screen.getByRole("button", { name: "Remove Notes.md from context" })).toBeTruthy()
    expect(screen.queryByRole("button", { name: "Remove Open from context" })).toBeNull()
  })

  it("focuses the input when sending becomes possible, unless another element has the focus", () => {
    fake.blocked = "offline"
    const view = render(
      <>
        <button>elsewhere</button>
        <EmptyStateComposer />
      </>,
    )
    expect(document.activeElement).toBe(document.body)
    fake.blocked = null
    view.rerender(
      <>
        <button>elsewhere</button>
        <EmptyStateComposer />
      </>,
    )
    expect(document.activeElement).toBe(input())

    input().blur()
    fake.blocked = "offline"
    view.rerender(
      <>
        <button>elsewhere</button>
        <EmptyStateComposer />
      </>,
    )
    screen.getByRole("button", { name: "elsewhere" }).focus()
    fake.blocked = null
    view.rerender(
      <>
        <button>elsewhere</button>
        <EmptyStateComposer />
      </>,
    )
    expect(document.activeElement).toBe(screen.getByRole("button", { name: "elsewhere" }))
  })

  it("asks the explorer for a new file or folder, showing each shortcut", () => {
    const asked: unknown[] = []
    const listener = (event: Event) => asked.push((event as CustomEvent).detail)
    window.addEventListener("vellor:create-entry-request", listener)
    render(<EmptyStateComposer />)
    fireEvent.click(screen.getByRole("button", { name: /^New file/ }))
    fireEvent.click(screen.getByRole("button", { name: /^New folder/ }))
    window.removeEventListener("vellor:create-entry-request", listener)
    expect(asked).toEqual(["file", "folder"])
    expect(screen.getByRole("button", { name: /^New file/ }).querySelector("kbd")?.textContent).toMatch(/N$/)
  })
})
