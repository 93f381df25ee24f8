import { act, cleanup, render, screen } from "@testing-library/react"
import { afterEach, describe, expect, it } from "vitest"
import { b } from "../document/testing"
import { provideResizeObserver } from "../shell/testing/layout"
import { Editor } from "./Editor"
import { EditorSlotsProvider, type ReviewBarSlotProps } from "./editorSlots"

provideResizeObserver()

const { doc, p } = b

afterEach(cleanup)

let barViewRef: ReviewBarSlotProps["viewRef"] | null = null
function StubReviewBar({ viewRef }: ReviewBarSlotProps) {
  barViewRef = viewRef
  return <div data-testid="review-bar" />
}

describe("editor", () => {
  it("draws the review bar of its slot over the active editor, with the editor's view, and none without one", async () => {
    const opened = doc(p("The tide came in at seven."))
    const { unmount } = render(<Editor isPageView={false} initialDoc={opened} openLink={() => false} />)
    await act(async () => {})
    expect(screen.queryByTestId("review-bar")).toBeNull()
    unmount()
    const slotted = (active: boolean) => (
      <EditorSlotsProvider slots={{ ReviewBar: StubReviewBar }}>
        <Editor active={active} isPageView={false} initialDoc={opened} openLink={() => false} />
      </EditorSlotsProvider>
    )
    const { rerender } = render(slotted(true))
    await act(async () => {})
    expect(screen.getByTestId("review-bar")).toBeTruthy()
    expect(barViewRef?.current?.state.doc.textContent).toBe("The tide came in at seven.")
    rerender(slotted(false))
    expect(screen.queryByTestId("review-bar")).toBeNull()
  })
})
