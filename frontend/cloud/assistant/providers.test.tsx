import { act, render } from "@testing-library/react"
import { getFunctionName } from "convex/server"
import type { ReactNode } from "react"
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest"
import { forgetStores } from "../../shell/store"
import { installFakeStores, type FakeStores } from "../../shell/testing/fakeStores"

// The seam: the backend hooks, the active project, the notifications and the uploads, answered from memory.
const fake = vi.hoisted(() => ({
  models: undefined as unknown,
  token: "token" as string | null,
  projectId: "p1" as string | null,
  calls: [] as [string, string, unknown][],
  notifications: [] as [string, string, unknown][],
  uploads: [] as { path: string; options: unknown }[],
  upload: (_path: string): Promise<string> => Promise.resolve(""),
}))
vi.mock("../backend", () => ({
  useBackendQuery: () => fake.models,
  useAuthToken: () => fake.token,
  useBackendMutation: (ref: unknown) => (args: unknown) => {
    fake.calls.push(["mutation", getFunctionName(ref as never), args])
    return Promise.resolve(null)
  },
  useBackendAction: (ref: unknown) => (args: unknown) => {
    fake.calls.push(["action", getFunctionName(ref as never), args])
    return Promise.resolve(null)
  },
}))
vi.mock("../project", () => ({ useActiveProject: () => ({ projectId: fake.projectId }) }))
vi.mock("../../shell/notification", () => ({
  useNotification: () => ({ showNotification: (type: string, title: string, options: unknown) => fake.notifications.push([type, title, options]) }),
}))
vi.mock("../upload", async (original) => ({
  ...(await original<typeof import("../upload")>()),
  uploadResourceFile: (path: string, options: unknown, getUploadUrl: (args: unknown) => Promise<unknown>) => {
    fake.uploads.push({ path, options })
    void getUploadUrl({ fileName: "signed" })
    return fake.upload(path)
  },
}))
const { ModelsProvider, useModels, modelCacheWritten } = await import("./models")
const { AiProvider, useAi } = await import("./AiProvider")
const { UploadTooLargeError } = await import("../upload")
const { contextForPath } = await import("./contexts")

type Models = ReturnType<typeof useModels>
type Ai = ReturnType<typeof useAi>

const model = (id: string, extra: Record<string, unknown> = {}) => ({ id, name: `GPT-${id}`, provider: "openai", providerIcon: "openai", description: "", isDefault: false, isFavorite: false, ...extra })

let stores: FakeStores
beforeEach(() => {
  stores = installFakeStores()
  fake.models = undefined
  fake.token = "token"
  fake.projectId = "p1"
  fake.calls = []
  fake.notifications = []
  fake.uploads = []
  fake.upload = () => Promise.resolve("https://files.example/a.png")
  vi.spyOn(console, "error").mockImplementation(() => {})
})
afterEach(() => {
  stores.uninstall()
  forgetStores()
  vi.useRealTimers()
  vi.restoreAllMocks()
})

function renderModels(initialModels: unknown) {
  const seen: { current: Models | null } = { current: null }
  function Probe() {
    seen.current = useModels()
    return null
  }
  const view = render(
    <ModelsProvider initialModels={initialModels}>
      <Probe />
    </ModelsProvider>,
  )
  return { seen, view }
}

describe("ModelsProvider", () => {
  it("serves the cached list until the live one arrives, then caches that", async () => {
    const { seen, view } = renderModels([model("4o", { isDefault: true, isFavorite: true })])
    expect(seen.current!.models.map((item) => item.id)).toEqual(["4o"])
    expect(seen.current!.modelId).toBe("4o")
    expect(seen.current!.isModelFavorite("4o")).toBe(true)
    fake.models = [model("5", { isFavorite: true }), model("5-mini", { isDefault: true })]
    view.rerender(
      <ModelsProvider initialModels={[]}>
        <ProbeOf seen={seen} />
      </ModelsProvider>,
    )
    await act(() => modelCacheWritten())
    expect(seen.current!.models.map((item) => item.id)).toEqual(["5", "5-mini"])
    expect(seen.current!.modelId).toBe("5-mini")
    expect(seen.current!.isModelAvailable("4o")).toBe(false)
    expect(stores.value("models.json", "cached-models")).toEqual({ models: fake.models })
  })

  it("resets favourites toggled meanwhile when the next list arrives", () => {
    fake.models = [model("5"), model("6")]
    const { seen, view } = renderModels([])
    act(() => seen.current!.toggleFavorite("6"))
    expect(seen.current!.isModelFavorite("6")).toBe(true)
    fake.models = [model("5", { isFavorite: true }), model("6")]
    view.rerender(
      <ModelsProvider initialModels={[]}>
        <ProbeOf seen={seen} />
      </ModelsProvider>,
    )
    expect(seen.current!.isModelFavorite("6")).toBe(false)
    expect(seen.current!.isModelFavorite("5")).toBe(true)
  })

  it("has no model without a default, and throws outside its provider", () => {
    const { seen } = renderModels([model("5")])
    expect(seen.current!.modelId).toBe("")
    expect(seen.current!.model).toBeUndefined()
    function Outside() {
      useModels()
      return null
    }
    expect(() => render(<Outside />)).toThrow("useModels must be used within a ModelsProvider")
  })
})

function ProbeOf({ seen }: { seen: { current: Models | null } }) {
  seen.current = useModels()
  return null
}

function renderAi(currentFile: { path: string; title: string } | null = null, onAskAi?: () => void) {
  const seen: { current: Ai | null } = { current: null }
  function Probe() {
    seen.current = useAi()
    return null
  }
  const tree = (file: typeof currentFile): ReactNode => (
    <AiProvider currentFile={file} onAskAi={onAskAi}>
      <Probe />
    </AiProvider>
  )
  const view = render(tree(currentFile))
  return { seen, rerender: (file: typeof currentFile) => view.rerender(tree(file)), unmount: view.unmount }
}

const settle = () => act(async () => {
  for (let i = 0; i < 5; i++) await Promise.resolve()
})

describe("AiProvider", () => {
  it("uploads an image added twice once, and deletes the upload when it is removed", async () => {
    const { seen } = renderAi()
    const image = contextForPath("/p/photo.png")
    act(() => seen.current!.addContext(image))
    act(() => seen.current!.addContext(image))
    await settle()
    expect(fake.uploads).toEqual([{ path: "/p/photo.png", options: { fileName: "photo.png", mediaType: "image/png", maxBytes: 20 * 1024 * 1024, resources: [{ type: "ai" }, { type: "context" }] } }])
    expect(seen.current!.contexts).toEqual([{ ...image, status: "ready", url: "https://files.example/a.png", mediaType: "image/png" }])
    act(() => seen.current!.removeContext(image.id))
    expect(seen.current!.contexts).toEqual([])
    // Both are actions of the backend, not mutations.
    expect(fake.calls).toEqual([
      ["action", "helpers/r2:getUploadUrl", { fileName: "signed" }],
      ["action", "helpers/r2:deleteUploads", { urls: ["https://files.example/a.png"] }],
    ])
  })

  it.each([
    [new UploadTooLargeError("photo", 20 * 1024 * 1024), "photo is larger than 20MB."],
    [new Error("network"), "The upload didn't go through. Try again."],
  ])("marks a failed upload and tells why: %s", async (error, subtitle) => {
    fake.upload = () => Promise.reject(error)
    const { seen } = renderAi()
    act(() => seen.current!.addContext(contextForPath("/p/photo.png")))
    await settle()
    expect(seen.current!.contexts[0].status).toBe("failed")
    expect(fake.notifications).toEqual([["error", "Couldn't attach that image", { subtitle }]])
  })

  it("shows the current file first, hides it when dismissed, and brings it back with another document", () => {
    const { seen, rerender } = renderAi({ path: "/p/a.vellor", title: "a" })
    act(() => seen.current!.addContext(contextForPath("/p/b.md")))
    expect(seen.current!.composerContexts.map((context) => [context.id, context.detail])).toEqual([
      ["file:/p/a.vellor", "Current file"],
      ["file:/p/b.md", undefined],
    ])
    act(() => seen.current!.removeContext("file:/p/a.vellor"))
    expect(seen.current!.composerContexts.map((context) => context.id)).toEqual(["file:/p/b.md"])
    rerender({ path: "/p/c.vellor", title: "c" })
    expect(seen.current!.composerContexts.map((context) => context.id)).toEqual(["file:/p/c.vellor", "file:/p/b.md"])
  })

  it("blocks sending offline before signed out", () => {
    fake.token = null
    const { seen } = renderAi()
    expect([seen.current!.canSend, seen.current!.sendBlockedReason]).toEqual([false, "signed-out"])
    act(() => void window.dispatchEvent(new Event("offline")))
    expect(seen.current!.sendBlockedReason).toBe("offline")
    act(() => void window.dispatchEvent(new Event("online")))
    expect(seen.current!.sendBlockedReason).toBe("signed-out")
  })

  it("clears contexts and the selection when the project changes", () => {
    const { seen, rerender } = renderAi()
    act(() => seen.current!.addContext(contextForPath("/p/b.md")))
    act(() => seen.current!.reportSelection({ path: "/p/b.md", title: "b.md", text: "x", startLine: 3, endLine: 5, nodeFrom: 2, nodeTo: 4 }))
    expect(seen.current!.selectionContext?.id).toBe("selection:/p/b.md:3-5")
    fake.projectId = "p2"
    rerender(null)
    expect(seen.current!.contexts).toEqual([])
    expect(seen.current!.selection).toBeNull()
  })

  it("gives the editor one assistant while the selection changes, Ask AI taking the newest selection", () => {
    const asked = vi.fn()
    const { seen } = renderAi(null, asked)
    const assistant = seen.current!.editorAssistant
    expect(assistant.canAskAi()).toBe(false)
    act(() => assistant.reportSelection({ path: "/p/b.md", title: "b.md", text: "x", startLine: 3, endLine: 5, nodeFrom: 2, nodeTo: 4 }))
    expect(seen.current!.editorAssistant).toBe(assistant)
    expect(assistant.canAskAi()).toBe(true)
    act(() => assistant.askAi())
    expect(seen.current!.contexts.map((context) => context.id)).toEqual(["selection:/p/b.md:3-5"])
    expect(asked).toHaveBeenCalledOnce()
    expect(seen.current!.editorAssistant).toBe(assistant)
    act(() => assistant.clearSelectionFor("/p/b.md"))
    expect(assistant.canAskAi()).toBe(false)
  })

  it("keeps the chosen effort across a restart through ai.json", async () => {
    vi.useFakeTimers()
    const first = renderAi()
    await act(() => vi.advanceTimersByTimeAsync(0))
    act(() => first.seen.current!.setThinkingEffort("high"))
    await act(() => vi.advanceTimersByTimeAsync(300))
    expect(stores.value("ai.json", "ai-settings")).toEqual({ version: 1, mode: "agent", thinkingEffort: "high" })
    first.unmount()
    forgetStores()
    const second = renderAi()
    await act(() => vi.advanceTimersByTimeAsync(0))
    expect(second.seen.current!.thinkingEffort).toBe("high")
  })
})
