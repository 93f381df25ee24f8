// The floating composer's own parts: what it quotes and what it shows as chips, when it takes the focus,
// and the working indicator's phrases. The shared input is stood in by a plain field.
import { act, cleanup, fireEvent, render, screen, waitFor } from "@testing-library/react"
import type { ReactNode, Ref } from "react"
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest"
import type { AiContext } from "./contexts"

const fake = vi.hoisted(() => ({
  ai: {} as Record<string, unknown>,
  inline: { isStreaming: false, startedEmpty: false, send: async () => true, stop: () => {} },
  empty: false,
  removed: [] as string[],
  chips: [] as string[],
  hasView: (_path: string): boolean => false,
}))
vi.mock("./AiProvider", () => ({ useAi: () => fake.ai }))
vi.mock("./inlineAi", () => ({ useInlineAi: () => fake.inline }))
// As the editor's own: a document without its view yet is not known to be empty.
vi.mock("../../editor/EditorProvider", () => ({ useEditor: () => ({ isDocumentEmpty: (path: string) => fake.empty && fake.hasView(path) }) }))
vi.mock("./InlineComposer", () => ({
  InlineComposer: ({ label, placeholder, attachments, inputRef, children }: { label: string; placeholder: string; attachments: readonly AiContext[]; inputRef: Ref<HTMLTextAreaElement>; children: ReactNode }) => {
    fake.chips = attachments.map((context) => context.id)
    return (
      <div>
        {children}
        <textarea aria-label={label} placeholder={placeholder} ref={inputRef} />
      </div>
    )
  },
}))

const { FloatingAiComposer } = await import("./FloatingAiComposer")
const { getEditorView, setEditorView } = await import("../../document")
fake.hasView = (path) => getEditorView(path) !== null
const { b } = await import("../../document/testing")
const { reviewView } = await import("./testing")
const { focusFloatingAi } = await import("../../editor/FloatingToolbar")
const { emptyDocumentPhrase, phraseIntervalMs, workingPhrases } = await import("./WorkingIndicator")

const path = "/p/Essay.vellor"
const fileContext: AiContext = { id: `file:${path}`, kind: "file", label: "Essay", path }
const quote = (text: string, label = "Essay"): AiContext => ({ id: `selection:${text}`, kind: "selection", label, path, text })

beforeEach(() => {
  fake.removed = []
  fake.empty = false
  fake.inline = { isStreaming: false, startedEmpty: false, send: async () => true, stop: () => {} }
  const other: AiContext = { id: "file:/p/Notes.vellor", kind: "file", label: "Notes", path: "/p/Notes.vellor" }
  fake.ai = {
    composerContexts: [fileContext, quote("The tide came in"), quote("", "Essay 3-4"), other],
    currentFileContext: fileContext,
    currentFile: { path, title: "Essay" },
    removeContext: (id: string) => fake.removed.push(id),
    sendBlockedReason: null,
  }
})
afterEach(() => {
  cleanup()
  vi.useRealTimers()
})

const input = () => screen.getByRole("textbox", { name: "Ask AI to edit this document or create a new one" })

describe("FloatingAiComposer", () => {
  it("quotes the selections above the input, shows the other contexts as chips and leaves out the current file", () => {
    render(<FloatingAiComposer />)
    expect(input().getAttribute("placeholder")).toBe("Describe what you want")
    const quotes = [...document.querySelectorAll("[data-slot=quoted-selection]")]
    expect(quotes.map((row) => row.textContent)).toEqual(["The tide came in", "Essay 3-4"])
    expect(fake.chips).toEqual(["file:/p/Notes.vellor"])
    fireEvent.click(screen.getAllByRole("button", { name: "Remove quoted text" })[1])
    expect(fake.removed).toEqual(["selection:"])
  })

  it("takes the focus on the editor's Ask AI event, and on mount only for an empty document", async () => {
    const { unmount } = render(<FloatingAiComposer />)
    expect(document.activeElement).not.toBe(input())
    act(() => focusFloatingAi())
    expect(document.activeElement).toBe(input())
    unmount()

    // The editor's view comes after the composer's mount, as in the editor tab.
    fake.empty = true
    render(<FloatingAiComposer />)
    expect(document.activeElement).not.toBe(input())
    const view = reviewView(b.doc(b.p()))
    try {
      act(() => setEditorView(path, view))
      await waitFor(() => expect(document.activeElement).toBe(input()))
    } finally {
      setEditorView(path, null)
      view.destroy()
    }
  })

  it.each([
    { case: "signed out", blocked: "signed-out", clickedIntoText: false, takes: false },
    { case: "signed in, the writer already in the text", blocked: null, clickedIntoText: true, takes: false },
  ])("over an empty document, $case: takes the focus on mount: $takes", async ({ blocked, clickedIntoText, takes }) => {
    fake.empty = true
    fake.ai = { ...fake.ai, sendBlockedReason: blocked }
    render(<FloatingAiComposer />)
    const view = reviewView(b.doc(b.p()))
    try {
      if (clickedIntoText) view.focus()
      act(() => setEditorView(path, view))
      // The composer's wait for the view settles within a few turns of the event loop.
      await act(() => new Promise((resolve) => setTimeout(resolve, 50)))
      expect(document.activeElement === input()).toBe(takes)
      if (clickedIntoText) expect(view.hasFocus()).toBe(true)
    } finally {
      setEditorView(path, null)
      view.destroy()
    }
  })

  it("cycles the working phrases while a run streams, the structure phrase first on an empty document", () => {
    vi.useFakeTimers()
    fake.inline = { ...fake.inline, isStreaming: true, startedEmpty: true }
    const { rerender } = render(<FloatingAiComposer />)
    const phrase = () => screen.getByRole("status").textContent
    expect(phrase()).toBe(emptyDocumentPhrase)
    act(() => void vi.advanceTimersByTime(phraseIntervalMs))
    expect(phrase()).toBe(workingPhrases[0])
    act(() => void vi.advanceTimersByTime(phraseIntervalMs * workingPhrases.length))
    expect(phrase()).toBe(emptyDocumentPhrase) // round again

    act(() => void vi.advanceTimersByTime(phraseIntervalMs * 2))
    fake.inline = { ...fake.inline, startedEmpty: false }
    rerender(<FloatingAiComposer />)
    expect(phrase()).toBe(workingPhrases[0]) // a new list starts at its first

    fake.inline = { ...fake.inline, isStreaming: false }
    rerender(<FloatingAiComposer />)
    expect(screen.queryByRole("status")).toBeNull()
  })
})
