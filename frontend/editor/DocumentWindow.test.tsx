import { act, cleanup, render } from "@testing-library/react"
import type { ReactNode } from "react"
import { afterEach, describe, expect, it, vi } from "vitest"
import { b } from "../document/testing"
import type { DocumentFile } from "../document/useDocumentFile"
import { provideResizeObserver } from "../shell/testing/layout"
import type { EditorAssistant } from "./assistant"

// The seam: the document's file and the editor's provider, answered from memory.
const seam = vi.hoisted(() => ({ file: null as DocumentFile | null }))
vi.mock("../document", async (original) => ({
  ...(await original<typeof import("../document")>()),
  useDocumentFile: () => seam.file!,
}))
vi.mock("./EditorProvider", () => {
  const editor = { activePath: "/p/a.vellor", isPageView: false, notifyDocumentChanged: () => {}, flushDocumentSync: () => {} }
  return { useEditor: () => editor }
})
const { DocumentWindow } = await import("./DocumentWindow")
const { EditorAssistantProvider } = await import("./assistant")

provideResizeObserver()

const { doc, p } = b
const path = "/p/a.vellor"

seam.file = {
  initialDoc: doc(p("The tide came in at seven.")),
  error: null,
  isUnsupported: false,
  saveDocument: () => {},
  getDoc: () => null,
  getShareMarker: () => null,
  setShareMarker: () => {},
  getViewMode: () => "pageless",
  setViewMode: () => {},
}

afterEach(cleanup)

function recordingAssistant(canAskAi: boolean) {
  return {
    reportSelection: vi.fn(),
    clearSelectionFor: vi.fn(),
    reportPendingReviews: vi.fn(),
    stopInlineRun: vi.fn(),
    canAskAi: vi.fn(() => canAskAi),
    askAi: vi.fn(),
  } satisfies EditorAssistant
}

const withAssistant = (assistant: EditorAssistant | null): ReactNode =>
  assistant ? (
    <EditorAssistantProvider assistant={assistant}>
      <DocumentWindow path={path} />
    </EditorAssistantProvider>
  ) : (
    <DocumentWindow path={path} />
  )

function pressAskAi(): KeyboardEvent {
  const event = new KeyboardEvent("keydown", { key: "k", ctrlKey: true, bubbles: true, cancelable: true })
  document.dispatchEvent(event)
  return event
}

describe("the document window's assistant", () => {
  it("reaches the assistant there is now, not the one it opened with, on Ask AI and when the tab closes", async () => {
    const first = recordingAssistant(true)
    const now = recordingAssistant(true)
    const { rerender, unmount } = render(withAssistant(first))
    await act(async () => {})
    rerender(withAssistant(now))
    first.reportPendingReviews.mockClear()
    expect(pressAskAi().defaultPrevented).toBe(true)
    unmount()
    expect(now.askAi).toHaveBeenCalledOnce()
    expect(now.stopInlineRun).toHaveBeenCalledWith(path)
    expect(now.clearSelectionFor).toHaveBeenCalledWith(path)
    expect(now.reportPendingReviews).toHaveBeenLastCalledWith(path, false)
    for (const call of [first.askAi, first.stopInlineRun, first.clearSelectionFor, first.reportPendingReviews]) expect(call).not.toHaveBeenCalled()
  })

  it("leaves Ask AI to the page without an assistant", async () => {
    const { unmount } = render(withAssistant(null))
    await act(async () => {})
    expect(pressAskAi().defaultPrevented).toBe(false)
    unmount()
  })
})
