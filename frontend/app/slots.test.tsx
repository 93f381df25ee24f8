import { act, cleanup, render, screen } from "@testing-library/react"
import { getFunctionName } from "convex/server"
import { afterEach, describe, expect, it, vi } from "vitest"
import { reportPendingReviews } from "../cloud/assistant/documentStatus"
import { removeInlineRun, setInlineRun } from "../cloud/assistant/runs"
import { b } from "../document/testing"
import { Editor } from "../editor"
import { provideResizeObserver } from "../shell/testing/layout"
import type { FirstLaunchDialogProps } from "../workspace/FirstLaunchDialog"

const mutations = vi.hoisted(() => [] as [string, unknown][])
vi.mock("../cloud/backend", async (original) => ({
  ...(await original<typeof import("../cloud/backend")>()),
  useBackendMutation: (reference: unknown) => (args: unknown) => {
    mutations.push([getFunctionName(reference as never), args])
    return Promise.resolve(null)
  },
}))
const dialog = vi.hoisted(() => ({ props: null as FirstLaunchDialogProps | null }))
vi.mock("../workspace/FirstLaunchDialog", () => ({
  FirstLaunchDialog: (props: FirstLaunchDialogProps) => {
    dialog.props = props
    return null
  },
}))
const { assistantRowStatus, AssistantSlots, FrameFirstLaunchDialog } = await import("./slots")

provideResizeObserver()

const { doc, p } = b

afterEach(cleanup)

describe("the editor's slots", () => {
  it("shows the review bar for suggestions the document was opened with", async () => {
    const opened = doc(p({ suggestion: { id: "a", kind: "delete" } }, "The tide came in at seven."), p({ suggestion: { id: "a", kind: "insert" } }, "The tide came in at eight."))
    render(
      <AssistantSlots>
        <Editor isPageView={false} initialDoc={opened} openLink={() => false} />
      </AssistantSlots>,
    )
    await act(async () => {})
    expect(screen.getByText("Accept")).toBeTruthy()
  })
})

describe("the explorer rows' status", () => {
  it("follows the assistant's runs and reviews, editing winning over reviewing", () => {
    const run = { stop: () => {}, startedEmpty: false }
    const changes = vi.fn()
    const stop = assistantRowStatus.subscribe(changes)
    const statuses = () => ["/p/a.vellor", "/p/b.vellor"].map((path) => assistantRowStatus.statusOf(path))
    try {
      act(() => {
        reportPendingReviews("/p/a.vellor", true)
        reportPendingReviews("/p/b.vellor", true)
        setInlineRun("/p/b.vellor", run)
      })
      expect(statuses()).toEqual(["reviewing", "editing"])
      act(() => removeInlineRun("/p/b.vellor", run))
      expect(statuses()).toEqual(["reviewing", "reviewing"])
      act(() => reportPendingReviews("/p/a.vellor", false))
      expect(statuses()).toEqual([null, "reviewing"])
      expect(changes).toHaveBeenCalled()
    } finally {
      stop()
      removeInlineRun("/p/b.vellor", run)
      for (const path of ["/p/a.vellor", "/p/b.vellor"]) reportPendingReviews(path, false)
    }
  })
})

describe("the first start's dialog", () => {
  it("sends the chosen reasons with the backend's usage-reasons mutation", async () => {
    render(<FrameFirstLaunchDialog />)
    await dialog.props!.recordUsageReasons({ usageReasons: ["personal-notes"] })
    expect(mutations).toEqual([["userPreferences:recordUsageReasons", { usageReasons: ["personal-notes"] }]])
  })
})
