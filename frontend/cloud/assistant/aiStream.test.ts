// The streaming client over real HTTP against the local stand-in's "/ai/inline" route, which writes every
// frame in two pieces, so events are always joined across chunks.
import { afterAll, beforeAll, beforeEach, describe, expect, it, vi } from "vitest"
// @ts-expect-error: a plain module of the test tools, without types
import { startBackendStandIn } from "../../../tests/backend_standin/standin.mjs"
import { AiStreamError, answerTooLongText, httpActionsUrl, maxAnswerBytes, postAiStream, requestInlineEdit, type InlineRequest } from "./aiStream"

interface StandIn {
  url: string
  close(): Promise<void>
  state: { inlineEvents: unknown[]; calls: { kind: string; name: string; args: unknown }[] }
  ensureUser(email: string): { _id: string }
  issueTokens(userId: string): { token: string }
}

let standIn: StandIn
let token: string
beforeAll(async () => {
  standIn = (await startBackendStandIn()) as StandIn
  token = standIn.issueTokens(standIn.ensureUser("ada@example.com")._id).token
})
afterAll(() => standIn.close())
beforeEach(() => {
  standIn.state.calls.length = 0
})

const frame = (payload: unknown) => ({ raw: `data: ${JSON.stringify(payload)}\n\n` })

function collect(overrides: Partial<InlineRequest> = {}) {
  const seen: [string, unknown][] = []
  const request: InlineRequest = {
    token,
    deployment: standIn.url,
    assistantMessageId: "messages_1",
    instruction: "Tighten it",
    attachments: "",
    onEdit: (edit) => seen.push(["edit", edit]),
    onEdits: (edits) => seen.push(["edits", edits]),
    onEntry: (entry) => seen.push(["entry", entry]),
    onEntries: (entries) => seen.push(["entries", entries]),
    ...overrides,
  }
  return { seen, done: requestInlineEdit(request) }
}

describe("httpActionsUrl", () => {
  it.each([
    ["https://vellora.convex.cloud", "https://vellora.convex.site"],
    ["https://vellora.convex.cloud/", "https://vellora.convex.site"],
    ["http://127.0.0.1:4100", "http://127.0.0.1:4100"],
    ["http://127.0.0.1:4100///", "http://127.0.0.1:4100"],
  ])("%s serves its HTTP actions at %s", (deployment, expected) => {
    expect(httpActionsUrl(deployment)).toBe(expected)
  })
})

describe("the inline request against the stand-in", () => {
  it("sends the body with the token and leaves out the fields without a value", async () => {
    standIn.state.inlineEvents = []
    await collect({ projectLayout: undefined, documentFolder: "", caretNode: 0 }).done
    const call = standIn.state.calls.find((c) => c.name === "/ai/inline")!
    expect(call.args).toEqual({ assistantMessageId: "messages_1", instruction: "Tighten it", attachments: "", documentFolder: "", caretNode: 0 })
  })

  it("parses frames split across chunks, ignores what is not an event, and drops the unterminated rest", async () => {
    standIn.state.inlineEvents = [
      { raw: ": a comment line\n\n" },
      { raw: "event: edit\nid: 3\n\n" }, // no data line
      { raw: "data: [1, 2]\n\n" }, // not an object
      { raw: "data: {not json\n\n" },
      { raw: 'event: x\ndata:{"type":"unknown"}\ndata: {"type":"edit"}\n\n' }, // the first data line counts
      { type: "edit", index: 0, start: 1, deleteCount: 1, expect: "Old", nodes: [{ type: "paragraph" }] },
      { type: "edit", index: 1, start: 2, find: "word", replace: [{ marks: [], text: "term" }], cell: { row: -1, col: 0 } },
      { type: "edit", index: 2, start: 2, find: "word", remove: "yes", mark: { type: "bold" }, cell: { row: 0, col: 1 } },
      { type: "edit", index: 3, start: 4 }, // a replace edit with its defaults
      { type: "edit", start: 4 }, // no index: dropped
      { type: "entry", index: 0, path: "Notes/Plan", kind: "file" },
      { type: "entry", index: 1, path: "", kind: "file" }, // no path: dropped
      { type: "entry", index: 2, path: "x", kind: "link" }, // unknown kind: dropped
      { type: "entries", entries: [{ path: "Notes/Plan", kind: "file", content: [] }, { path: "/etc/x", kind: "file", content: [] }] },
      { type: "edits", edits: [{ start: 1, deleteCount: 1, expect: "Old", nodes: [] }, { start: "two" }, { start: 3, deleteCount: 0, expect: "", nodes: [] }] }, // a slot kept where one fails
      { raw: `data: ${JSON.stringify({ type: "edit", index: 9, start: 0 })}\n` }, // no closing blank line
    ]
    const { seen, done } = collect()
    await done
    expect(seen).toEqual([
      ["edit", { index: 0, start: 1, deleteCount: 1, expect: "Old", nodes: [{ type: "paragraph" }] }],
      ["edit", { index: 1, start: 2, cell: null, find: "word", replace: [{ marks: [], text: "term" }] }],
      ["edit", { index: 2, start: 2, cell: { row: 0, col: 1 }, find: "word", remove: false, mark: { type: "bold" } }],
      ["edit", { index: 3, start: 4, deleteCount: 0, expect: "", nodes: [] }],
      ["entry", { index: 0, path: "Notes/Plan", kind: "file", content: [] }],
      ["entries", [{ path: "Notes/Plan", kind: "file", content: [] }, null]],
      ["edits", [{ start: 1, deleteCount: 1, expect: "Old", nodes: [] }, null, { start: 3, deleteCount: 0, expect: "", nodes: [] }]],
    ])
  })

  it("handles the events after an error, then fails with the error's message", async () => {
    standIn.state.inlineEvents = [
      { type: "edit", index: 0, start: 0 },
      { type: "error", message: "The model is busy" },
      { type: "edits", edits: [] },
    ]
    const { seen, done } = collect()
    await expect(done).rejects.toEqual(new AiStreamError("The model is busy"))
    expect(seen.map(([kind]) => kind)).toEqual(["edit", "edits"])

    standIn.state.inlineEvents = [{ type: "error" }]
    await expect(collect().done).rejects.toThrow("Something went wrong with that request.")
  })

  it("reports a refused request by the server's error text, or by its status", async () => {
    const refused = collect({ token: "not-a-token" })
    await expect(refused.done).rejects.toEqual(new AiStreamError("Unauthorized"))
    expect(standIn.state.calls).toEqual([])

    const fetchSpy = vi.spyOn(globalThis, "fetch").mockResolvedValueOnce(new Response("<html>Bad gateway</html>", { status: 502 }))
    try {
      await expect(postAiStream("/ai/inline", { body: {}, token, failureText: "x", deployment: standIn.url }, () => {})).rejects.toEqual(
        new AiStreamError("Request failed (502)"),
      )
    } finally {
      fetchSpy.mockRestore()
    }
  })

  it("ends with the events received when the stream is cut short, and raises an abort when stopped", async () => {
    standIn.state.inlineEvents = [frame({ type: "edit", index: 0, start: 0 }), { raw: 'data: {"type":"ed' }]
    const cut = collect()
    await cut.done
    expect(cut.seen).toHaveLength(1)

    standIn.state.inlineEvents = [{ type: "edit", index: 0, start: 0 }, { pauseMs: 10_000 }, { type: "edits", edits: [] }]
    const controller = new AbortController()
    const started = Date.now()
    const stopped = collect({ signal: controller.signal, onEdit: () => controller.abort() })
    await expect(stopped.done).rejects.toMatchObject({ name: "AbortError" })
    expect(Date.now() - started).toBeLessThan(5000)
    expect(stopped.seen).toEqual([])
  })

  it("stops an answer that grows past its size, keeping the events before, and bounds answers to 4 MiB", async () => {
    const edit = (index: number) => ({ type: "edit", index, start: index, deleteCount: 0, expect: "", nodes: [{ type: "text", content: [{ marks: [], text: "x".repeat(400) }] }] })
    standIn.state.inlineEvents = [edit(0), edit(1), { pauseMs: 200 }, edit(2), edit(3), { type: "edits", edits: [] }]
    const long = collect({ maxBytes: 1200 })
    await expect(long.done).rejects.toEqual(new AiStreamError(answerTooLongText))
    expect(long.seen.map(([kind]) => kind)).toEqual(["edit", "edit"])
    expect(maxAnswerBytes).toBe(4 * 1024 * 1024)
  })
})
