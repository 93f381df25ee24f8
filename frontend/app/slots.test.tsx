import { act, cleanup, render, screen } from "@testing-library/react"
import { getFunctionName } from "convex/server"
import { afterEach, describe, expect, it, vi } from "vitest"
import { reportPendingReviews } from "../cloud/assistant/documentStatus"
import { removeInlineRun, setInlineRun } from "../cloud/assistant/runs"
import { b } from "../document/testing"
import { Editor, useEditorAssistant, type EditorAssistant } from "../editor"
import { NotificationProvider } from "../shell/notification"
import { forgetStores } from "../shell/store"
import { installFakeStores } from "../shell/testing/fakeStores"
import { provideResizeObserver } from "../shell/testing/layout"
import type { FirstLaunchDialogProps } from "../workspace/FirstLaunchDialog"

const mutations = vi.hoisted(() => [] as [string, unknown][])
vi.mock("../cloud/backend", async (original) => ({
  ...(await original<typeof import("../cloud/backend")>()),
  useBackendMutation: (reference: unknown) => (args: unknown) => {
    mutations.push([getFunctionName(reference as never), args])
    return Promise.resolve(null)
  },
  useBackendAction: () => () => Promise.resolve(null),
  useAuthToken: () => "token",
}))
vi.mock("../cloud/project", async (original) => ({
  ...(await original<typeof import("../cloud/project")>()),
  useActiveProject: () => ({ projectId: "p1" }),
}))
const dialog = vi.hoisted(() => ({ props: null as FirstLaunchDialogProps | null }))
vi.mock("../workspace/FirstLaunchDialog", () => ({
  FirstLaunchDialog: (props: FirstLaunchDialogProps) => {
    dialog.props = props
    return null
  },
}))
const { assistantRowStatus, AssistantForEditor, AssistantSlots, FrameFirstLaunchDialog } = await import("./slots")
const { AiProvider } = await import("../cloud/assistant/AiProvider")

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

describe("the editor's assistant", () => {
  it("is the assistant's: a document's run stops through it, and its suggestions show on the document's row", () => {
    const stores = installFakeStores()
    const seen: { current: EditorAssistant | null } = { current: null }
    function Probe() {
      seen.current = useEditorAssistant()
      return null
    }
    render(
      <NotificationProvider>
        <AiProvider currentFile={null}>
          <AssistantForEditor>
            <Probe />
          </AssistantForEditor>
        </AiProvider>
      </NotificationProvider>,
    )
    const path = "/p/a.vellor"
    const run = { stop: vi.fn(), startedEmpty: false }
    try {
      setInlineRun(path, run)
      act(() => seen.current!.stopInlineRun(path))
      expect(run.stop).toHaveBeenCalledOnce()
      removeInlineRun(path, run)
      act(() => seen.current!.reportPendingReviews(path, true))
      expect(assistantRowStatus.statusOf(path)).toBe("reviewing")
    } finally {
      removeInlineRun(path, run)
      reportPendingReviews(path, false)
      stores.uninstall()
      forgetStores()
    }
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
