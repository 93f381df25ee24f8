import { act, cleanup, render, screen } from "@testing-library/react"
import { afterEach, describe, expect, it } from "vitest"
import { b } from "../document/testing"
import { provideResizeObserver } from "../shell/testing/layout"
import { Editor } from "./Editor"

provideResizeObserver()

const { doc, p } = b

afterEach(cleanup)

describe("editor", () => {
  it("shows the review bar for suggestions the document was opened with", async () => {
    const opened = doc(p({ suggestion: { id: "a", kind: "delete" } }, "The tide came in at seven."), p({ suggestion: { id: "a", kind: "insert" } }, "The tide came in at eight."))
    render(<Editor isPageView={false} initialDoc={opened} openLink={() => false} />)
    await act(async () => {})
    expect(screen.getByText("Accept")).toBeTruthy()
  })
})
