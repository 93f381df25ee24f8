// Random streams for the reader of the assistant's server-sent events: whatever the server sends and
// however the body is cut into chunks (every size from 1 to 64 bytes, and cuts inside a character), the
// events handed on and the way the request ends are those of the whole body read at once, and each event
// is a JSON object. By default a bounded run over fixed seeds; for a longer run by hand, with fresh seeds:
//   FUZZ_SECONDS=300 npx vitest run cloud/assistant/aiStream.fuzz
import { afterEach, describe, expect, it, vi } from "vitest"
import { Random } from "../../document/fuzzing"
import { postAiStream, streamedEdit, streamedEntry, type AiStreamEvent } from "./aiStream"

const seconds = Number(process.env.FUZZ_SECONDS ?? 0)
const seededInputs = 150

const pieces = [
  () => `data: ${JSON.stringify({ type: "edit", index: 0, start: 1, nodes: [] })}`,
  () => `data: ${JSON.stringify({ type: "error", message: "Tide — é ü 潮" })}`,
  () => `data: ${JSON.stringify({ type: "error" })}`,
  () => `data: ${JSON.stringify({ type: "entry", index: 2, path: "Notes/潮", kind: "file", content: "x" })}`,
  () => "data:{}",
  () => "data: [1,2]",
  () => "data: null",
  () => 'data: {"type":"edits","edits":[',
  () => "event: edit",
  () => ": keep-alive",
  () => "id: 7",
  () => "data:",
  () => "\r",
  () => "\n",
  () => "\n\n",
  () => "😀",
]

function body(random: Random): string {
  let text = ""
  const count = random.below(30)
  for (let i = 0; i < count; i++) {
    text += random.pick(pieces)()
    text += random.chance(0.7) ? "\n\n" : random.chance(0.5) ? "\n" : ""
  }
  return text
}

function chunked(bytes: Uint8Array, size: number): Uint8Array[] {
  const chunks: Uint8Array[] = []
  for (let at = 0; at < bytes.length; at += size) chunks.push(bytes.slice(at, at + size))
  return chunks
}

async function read(chunks: readonly Uint8Array[]): Promise<{ events: AiStreamEvent[]; ending: string }> {
  vi.spyOn(globalThis, "fetch").mockResolvedValueOnce(
    new Response(
      new ReadableStream<Uint8Array>({
        start(controller) {
          for (const chunk of chunks) controller.enqueue(chunk)
          controller.close()
        },
      }),
      { status: 200 },
    ),
  )
  const events: AiStreamEvent[] = []
  try {
    await postAiStream("/ai/inline", { body: {}, token: "t", failureText: "failed", deployment: "http://127.0.0.1:9" }, (event) => events.push(event))
    return { events, ending: "done" }
  } catch (error) {
    return { events, ending: `${(error as Error).name}: ${(error as Error).message}` }
  }
}

afterEach(() => vi.restoreAllMocks())

describe("fuzzing the reader of the assistant's event stream", () => {
  it(
    "gives the same events and ending for every cut of the body, and only JSON objects",
    async () => {
      const findings: string[] = []
      const firstSeed = seconds > 0 ? Date.now() : 1
      const deadline = performance.now() + seconds * 1000
      for (let seed = firstSeed; seconds > 0 ? performance.now() < deadline : seed < firstSeed + seededInputs; seed++) {
        const random = new Random(seed)
        const bytes = new TextEncoder().encode(body(random))
        const whole = await read([bytes])
        for (const event of whole.events) if (typeof event !== "object" || event === null || Array.isArray(event)) findings.push(`seed ${seed}: not an object`)
        for (const size of [1, 2, 3, 5, 7, 13, 31, 32, 33, 63, 64, random.below(64) + 1]) {
          const cut = await read(chunked(bytes, size))
          if (JSON.stringify(cut) !== JSON.stringify(whole)) findings.push(`seed ${seed}, chunks of ${size}: ${JSON.stringify(cut)} ≠ ${JSON.stringify(whole)}`)
        }
        // An empty chunk and a cut at every byte of a short body.
        if (bytes.length <= 64) {
          for (let at = 0; at <= bytes.length; at++) {
            const cut = await read([bytes.slice(0, at), new Uint8Array(), bytes.slice(at)])
            if (JSON.stringify(cut) !== JSON.stringify(whole)) findings.push(`seed ${seed}, cut at ${at}`)
          }
        }
        if (findings.length >= 5) break
      }
      expect(findings).toEqual([])
    },
    120_000 + seconds * 1000,
  )

  it("reads any payload into an edit, an entry or nothing without throwing", () => {
    const values: unknown[] = [null, 0, -1, 1.5, "", "x", [], {}, { row: 0 }, [1], true, Number.NaN]
    const random = new Random(7)
    for (let i = 0; i < 2000; i++) {
      const payload: Record<string, unknown> = {}
      for (const field of ["index", "start", "find", "replace", "cell", "mark", "remove", "deleteCount", "expect", "nodes", "path", "kind", "content"]) {
        if (random.chance(0.5)) payload[field] = random.chance(0.2) ? random.pick(["file", "folder", "a/b"]) : random.pick(values)
      }
      const edit = streamedEdit(payload)
      if (edit) expect(typeof edit.index === "number" && typeof edit.start === "number").toBe(true)
      const entry = streamedEntry(payload)
      if (entry) expect(Array.isArray(entry.content) && entry.path !== "").toBe(true)
    }
  })
})
