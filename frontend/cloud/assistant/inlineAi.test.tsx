// The inline flow against the local stand-in over real HTTP: its start and stop mutations through the
// stand-in's function route, the scripted "/ai/inline" stream, and the new documents created on a
// file system in memory. The assistant's other providers are stood in by plain values.
import { act, renderHook } from "@testing-library/react"
import { getFunctionName } from "convex/server"
import type { Node } from "prosemirror-model"
import type { EditorView } from "prosemirror-view"
import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, it, vi } from "vitest"
// @ts-expect-error: a plain module of the test tools, without types
import { startBackendStandIn } from "../../../tests/backend_standin/standin.mjs"
import { collectSuggestionGroups, setEditorView } from "../../document"
import { b } from "../../document/testing"
import { trackEditorFocus } from "../../editor/focus"
import { forgetStores } from "../../shell/store"
import { installFakeStores, type FakeStores } from "../../shell/testing/fakeStores"
import { setFileOperationsHost, type FileOperationsHost } from "../../workspace/fileOperations"
import { createFakeDisk, type FakeDisk } from "../../workspace/testing/fakeFileSystem"
import type { AiContext } from "./contexts"

interface StandIn {
  url: string
  close(): Promise<void>
  state: { inlineEvents: unknown[]; calls: { kind: string; name: string; args: Record<string, unknown> }[] }
  ensureUser(email: string): { _id: string }
  issueTokens(userId: string): { token: string }
}

const fake = vi.hoisted(() => ({
  url: "",
  token: null as string | null,
  mutationToken: "",
  user: null as { _id: string } | null,
  /** Holds startInline's answer until it resolves. */
  startGate: null as Promise<void> | null,
  notifications: [] as [string, string, unknown][],
  views: new Map<string, EditorView>(),
  empty: false,
  openFile: (_path: string, _name: string) => {},
  ai: {} as Record<string, unknown>,
}))

vi.mock("../backend", () => ({
  backendDeploymentUrl: () => fake.url,
  useAuthToken: () => fake.token,
  useBackendMutation: (ref: unknown) => async (args: unknown) => {
    const path = getFunctionName(ref as never)
    if (path.endsWith(":startInline") && fake.startGate) await fake.startGate
    const response = await fetch(`${fake.url}/api/mutation`, {
      method: "POST",
      headers: { "Content-Type": "application/json", Authorization: `Bearer ${fake.mutationToken}` },
      body: JSON.stringify({ path, args: [args] }),
    })
    const answer = (await response.json()) as { status: string; value: unknown; errorMessage?: string }
    if (answer.status !== "success") throw new Error(answer.errorMessage)
    return answer.value
  },
}))
vi.mock("../user", () => ({ useCurrentUser: () => fake.user }))
vi.mock("./AiProvider", () => ({ useAi: () => fake.ai }))
vi.mock("./models", () => ({ useModels: () => ({ modelId: "standin-model" }) }))
vi.mock("../../editor/EditorProvider", () => ({
  useEditor: () => ({ getView: (path: string) => fake.views.get(path) ?? null, isDocumentEmpty: () => fake.empty }),
}))
vi.mock("../../workspace/WindowsProvider", () => ({ useWindows: () => ({ openFile: (path: string, name: string) => fake.openFile(path, name) }) }))
vi.mock("../../shell/notification", () => ({
  useNotification: () => ({ showNotification: (type: string, title: string, options: unknown) => fake.notifications.push([type, title, options]) }),
}))

const { useInlineAi } = await import("./inlineAi")
const { getInlineRun, getCreationRun, removeInlineRun, setInlineRun } = await import("./runs")
const { reviewView } = await import("./testing")
const { unreadableEntryText } = await import("./entryWriter")

const { doc, p } = b
const root = "/home/writer/Essay"
const draft = `${root}/Drafts/Essay.vellor`
const words = (text: string) => ({ type: "text", align: "left", content: [{ marks: [], text }] })

let standIn: StandIn
let disk: FakeDisk
let stores: FakeStores
let previousHost: FileOperationsHost
let clearedContexts: number

beforeAll(async () => {
  standIn = (await startBackendStandIn()) as StandIn
  fake.url = standIn.url
  fake.mutationToken = standIn.issueTokens(standIn.ensureUser("ada@example.com")._id).token
})
afterAll(() => standIn.close())

beforeEach(() => {
  standIn.state.calls.length = 0
  standIn.state.inlineEvents = []
  fake.user = { _id: "users_1" }
  fake.token = fake.mutationToken
  fake.startGate = null
  fake.notifications = []
  fake.views = new Map()
  fake.empty = false
  clearedContexts = 0
  fake.ai = aiValue()
  disk = createFakeDisk()
  disk.folder(`${root}/Drafts`)
  disk.folder(`${root}/Notes`)
  stores = installFakeStores({ "file-explorer.json": { "root-path": root } }, disk.commands)
  previousHost = setFileOperationsHost({ getRootPath: async () => root })
  // A document opened in a tab gets its editor at once, as the real tab does once it has loaded.
  fake.openFile = (path) => {
    const view = reviewView(doc(p()))
    fake.views.set(path, view)
    setEditorView(path, view)
  }
  vi.spyOn(console, "error").mockImplementation(() => {})
  vi.spyOn(console, "warn").mockImplementation(() => {})
})
afterEach(() => {
  for (const [path, view] of fake.views) {
    setEditorView(path, null)
    view.destroy()
  }
  setFileOperationsHost(previousHost)
  stores.uninstall()
  forgetStores()
  vi.restoreAllMocks()
})

function aiValue(contexts: readonly AiContext[] = [], currentFile: { path: string; title: string } | null = { path: draft, title: "Essay" }) {
  return {
    contexts,
    composerContexts: contexts,
    currentFile,
    thinkingEffort: "medium",
    clearContexts: () => void (clearedContexts += 1),
    noteAiFileWrites: () => {},
  }
}

function openDraft(start: Node = doc(p("First words"), p("Second words"))): EditorView {
  const view = reviewView(start)
  trackEditorFocus(view)
  fake.views.set(draft, view)
  return view
}

function calls(name: string) {
  return standIn.state.calls.filter((call) => call.name === name).map((call) => call.args)
}

const inlineBody = () => calls("/ai/inline")[0]
const texts = (node: Node) => {
  const all: string[] = []
  node.forEach((child) => all.push(child.textContent))
  return all
}

async function send(inDocument: boolean, text: string) {
  const { result } = renderHook(() => useInlineAi(inDocument))
  let answer: boolean | undefined
  await act(async () => {
    answer = await result.current.send(text)
  })
  return answer
}

describe("an inline request in a document", () => {
  it("sends what the model sees and turns the scripted edits into suggestions", async () => {
    const view = openDraft()
    // The passage was quoted from node 0, but the text has since moved to node 1.
    fake.ai = aiValue([{ id: "selection:x", kind: "selection", label: "Essay", path: draft, text: "Second words", nodeRange: { from: 0, to: 0 } }])
    standIn.state.inlineEvents = [
      { type: "edit", index: 0, start: 1, deleteCount: 1, expect: "Second", nodes: [words("Better words")] },
      { type: "edits", edits: [{ start: 1, deleteCount: 1, expect: "Second", nodes: [words("Better words")] }] },
    ]
    expect(await send(true, "  Improve the second line  ")).toBe(true)

    expect(calls("ai/inlineMode/mutations:startInline")).toEqual([{ model: "standin-model", thinkingEffort: "medium" }])
    const body = inlineBody()
    expect(body).toMatchObject({
      instruction: "Improve the second line",
      attachments: "",
      nodeCount: 2,
      documentName: "Essay",
      documentFolder: "Drafts",
      selection: "Second words",
      selectedNodes: { from: 1, to: 1 },
      projectLayout: "Open folder: Essay\n  Drafts/\n  Notes/",
    })
    expect(body.assistantMessageId).toMatch(/^messages_/)
    expect(body).not.toHaveProperty("caretNode")
    expect(body.document).toContain("Second words")
    expect(clearedContexts).toBe(1)

    expect(texts(view.state.doc)).toEqual(["First words", "Second words", "Better words"])
    expect(collectSuggestionGroups(view.state.doc)).toHaveLength(1)
    expect(getInlineRun(draft)).toBeNull()
    expect(fake.notifications).toEqual([])
  })

  it("ends the run with the edits received when the stream stops before its final list", async () => {
    const view = openDraft()
    standIn.state.inlineEvents = [
      { type: "edit", index: 0, start: 0, deleteCount: 0, expect: "", nodes: [words("Opening")] },
      { raw: `data: ${JSON.stringify({ type: "edits", edits: [] })}\n` }, // its closing blank line never comes
    ]
    expect(await send(true, "Add an opening")).toBe(true)
    expect(texts(view.state.doc)).toEqual(["Opening", "First words", "Second words"])
    expect(getInlineRun(draft)).toBeNull()
    expect(fake.notifications).toEqual([["error", "The answer was cut off", { subtitle: "What arrived stays as suggestions to review." }]])

    // The document is free for the next request.
    standIn.state.inlineEvents = [{ type: "edits", edits: [] }]
    expect(await send(true, "Again")).toBe(true)
    expect(calls("/ai/inline")).toHaveLength(2)
  })

  it("reports refusals, server errors after further events, and a refused token", async () => {
    const view = openDraft()
    const refused = { start: 5, cell: null, find: "nowhere", replace: [] }
    standIn.state.inlineEvents = [{ type: "edits", edits: [{ start: 0, cell: null, find: "First", replace: [{ marks: [], text: "1st" }] }, refused] }]
    expect(await send(true, "Fix it")).toBe(true)
    expect(fake.notifications).toEqual([["error", "Part of that edit didn't fit", { subtitle: "there is no node 5 — the document has 2" }]])
    // An answer none of whose edits went in says so.
    fake.notifications = []
    standIn.state.inlineEvents = [{ type: "edits", edits: [refused, { ...refused, start: 6 }] }]
    expect(await send(true, "Fix it")).toBe(true)
    expect(fake.notifications).toEqual([["error", "That edit didn't fit", { subtitle: "there is no node 5 — the document has 2; there is no node 6 — the document has 2" }]])

    fake.notifications = []
    standIn.state.inlineEvents = [
      { type: "error", message: "The model is busy" },
      { type: "edit", index: 0, start: 0, deleteCount: 0, expect: "", nodes: [words("Kept")] },
    ]
    expect(await send(true, "Fix it")).toBe(false)
    expect(fake.notifications).toEqual([["error", "Couldn't make that change", { subtitle: "The model is busy" }]])
    expect(texts(view.state.doc)[0]).toBe("Kept")

    fake.notifications = []
    fake.token = "expired"
    expect(await send(true, "Fix it")).toBe(false)
    expect(fake.notifications).toEqual([["error", "Couldn't make that change", { subtitle: "Unauthorized" }]])
    expect(getInlineRun(draft)).toBeNull()
  })

  it("keeps what arrived before a stop, and tells the backend of the stop without reporting a failure", async () => {
    const view = openDraft(doc(p()))
    fake.empty = true
    standIn.state.inlineEvents = [
      { type: "edit", index: 0, start: 0, deleteCount: 1, expect: "", nodes: [words("Drawn")] },
      { pauseMs: 10_000 },
      { type: "edits", edits: [] },
    ]
    const { result } = renderHook(() => useInlineAi(true))
    let sent!: Promise<boolean>
    act(() => {
      sent = result.current.send("Write it")
    })
    await vi.waitFor(() => expect(texts(view.state.doc)).toContain("Drawn"))
    expect(result.current).toMatchObject({ isStreaming: true, startedEmpty: true })
    act(() => result.current.stop())
    await act(async () => expect(await sent).toBe(true))

    expect(result.current.isStreaming).toBe(false)
    expect(texts(view.state.doc)).toContain("Drawn")
    const messageId = inlineBody().assistantMessageId
    await vi.waitFor(() => expect(calls("ai/inlineMode/mutations:stopInline")).toEqual([{ messageId }]))
    expect(fake.notifications).toEqual([])
  })

  it("still stops the backend's run when stopped before it had answered", async () => {
    openDraft()
    let open!: () => void
    fake.startGate = new Promise((resolve) => (open = resolve))
    const { result } = renderHook(() => useInlineAi(true))
    let sent!: Promise<boolean>
    act(() => {
      sent = result.current.send("Write it")
    })
    await vi.waitFor(() => expect(getInlineRun(draft)).not.toBeNull())
    act(() => getInlineRun(draft)!.stop())
    open()
    await act(async () => expect(await sent).toBe(true))
    await vi.waitFor(() => expect(calls("ai/inlineMode/mutations:stopInline")).toHaveLength(1))
    const [started] = standIn.state.calls.filter((call) => call.name.endsWith(":startInline"))
    expect(started).toBeDefined()
    expect(calls("/ai/inline")).toEqual([])
  })

  it.each([
    ["signed out", () => void (fake.user = null), ["error", "You're signed out", { subtitle: "Login to edit with the assistant." }]],
    ["no document is current", () => void (fake.ai = aiValue([], null)), ["error", "No document to edit", { subtitle: "Open a document and try again." }]],
    ["the document has no editor", () => void fake.views.delete(draft), ["error", "No document to edit", { subtitle: "Open a document and try again." }]],
    ["a run is registered", () => setInlineRun(draft, { stop: () => {}, startedEmpty: false }), null],
  ])("does nothing when %s", async (_name, arrange, notice) => {
    openDraft()
    arrange()
    try {
      expect(await send(true, "Fix it")).toBe(false)
    } finally {
      removeInlineRun(draft, getInlineRun(draft)!)
    }
    expect(fake.notifications).toEqual(notice ? [notice] : [])
    expect(standIn.state.calls).toEqual([])
  })

  it("sends the caret's node only once the editor has had the focus, and an empty send does nothing", async () => {
    const view = openDraft()
    standIn.state.inlineEvents = [{ type: "edits", edits: [] }]
    expect(await send(true, "   ")).toBe(false)
    await send(true, "First")
    view.dom.dispatchEvent(new FocusEvent("focus"))
    await send(true, "Second")
    const [before, after] = calls("/ai/inline")
    expect(before).not.toHaveProperty("caretNode")
    expect(after).toHaveProperty("caretNode", 0)
  })
})

describe("an inline request that creates documents and folders", () => {
  it("creates the entries in order, under free names, and reports those refused by the path rules", async () => {
    const plan = [words("Plan of the book")]
    standIn.state.inlineEvents = [
      { type: "entry", index: 0, path: "Plan", kind: "file", content: plan.slice(0, 0) },
      { type: "entry", index: 0, path: "Plan", kind: "file", content: plan },
      { type: "entry", index: 1, path: "Plan", kind: "file", content: [words("Second plan")] },
      { type: "entry", index: 2, path: "../Outside", kind: "file", content: [] },
      { type: "entry", index: 3, path: "Notes", kind: "folder", content: [] },
      { type: "entry", index: 4, path: "Chapters/One", kind: "file", content: [words("One")] },
    ]
    expect(await send(false, "A plan twice")).toBe(true)

    expect(disk.tree(root)).toEqual(expect.arrayContaining(["/home/writer/Essay/Plan.vellor", "/home/writer/Essay/Plan 2.vellor", "/home/writer/Essay/Chapters/One.vellor"]))
    expect(disk.has("/home/writer/Outside.vellor")).toBe(false)
    expect(texts(fake.views.get(`${root}/Plan.vellor`)!.state.doc)).toContain("Plan of the book")
    expect(texts(fake.views.get(`${root}/Plan 2.vellor`)!.state.doc)).toContain("Second plan")
    expect(fake.notifications).toEqual([["error", "Something couldn't be created", { subtitle: '../Outside: Path must not contain "..".' }]])
    expect(inlineBody()).not.toHaveProperty("document")
    expect(getCreationRun()).toBeNull()
    expect(getInlineRun(`${root}/Plan.vellor`)).toBeNull()
  })

  it("reports an unreadable entry of the final list and a document whose editor never came", async () => {
    fake.openFile = () => {}
    standIn.state.inlineEvents = [
      { type: "entry", index: 0, path: "Late", kind: "file", content: [] },
      { type: "entries", entries: [{ path: "Late", kind: "file", content: [] }, { path: 5, kind: "file" }] },
    ]
    vi.useFakeTimers({ shouldAdvanceTime: true })
    try {
      const { result } = renderHook(() => useInlineAi(false))
      let sent!: Promise<boolean>
      act(() => {
        sent = result.current.send("Two things")
      })
      await vi.waitFor(() => expect(disk.has(`${root}/Late.vellor`)).toBe(true))
      await act(async () => {
        await vi.advanceTimersByTimeAsync(3100)
      })
      await act(async () => expect(await sent).toBe(false))
    } finally {
      vi.useRealTimers()
    }
    expect(fake.notifications).toEqual([["error", "2 things couldn't be created", { subtitle: `Couldn't open Late. · ${unreadableEntryText}` }]])
  })

  it.each([
    ["nothing", [], false, ["error", "Nothing was created", { subtitle: "Describe the document or folders you want." }]],
    ["only a folder that exists", [{ type: "entry", index: 0, path: "Notes", kind: "folder", content: [] }], false, ["error", "Nothing was created", { subtitle: "Describe the document or folders you want." }]],
    ["one folder", [{ type: "entries", entries: [{ path: "Ideas", kind: "folder", content: [] }] }], true, ["success", "Created Ideas", {}]],
    [
      "two folders",
      [
        { type: "entry", index: 0, path: "Ideas", kind: "folder", content: [] },
        { type: "entry", index: 1, path: "Ideas/Old", kind: "folder", content: [] },
      ],
      true,
      ["success", "Created 2 folders", { subtitle: "Ideas, Old" }],
    ],
  ])("creating %s is reported", async (_name, events, taken, notice) => {
    standIn.state.inlineEvents = events
    expect(await send(false, "Make something")).toBe(taken)
    expect(fake.notifications).toEqual([notice])
  })

  it("needs an open folder", async () => {
    stores.uninstall()
    stores = installFakeStores({}, disk.commands)
    forgetStores()
    expect(await send(false, "Make something")).toBe(false)
    expect(fake.notifications).toEqual([["error", "No folder open", { subtitle: "Open a folder to create a document in." }]])
  })
})
