/**
 * The assistant's streamed requests: one POST to the backend's HTTP actions whose answer is a stream of
 * server-sent events, and the inline request with its events.
 */
import { backendDeploymentUrl } from "../backend"
import { parseAiEdit, parseAiEntries, type AiEdit, type AiEntry, type AiNode, type AiRun } from "./vocabulary"

/** A failed stream; its message is the text shown to the user. */
export class AiStreamError extends Error {
  constructor(message: string) {
    super(message)
    this.name = "AiStreamError"
  }
}

// The hosted backend serves queries and mutations under one domain suffix and HTTP actions under another;
// any other deployment (the local stand-in) serves both at its one address.
const querySuffix = ".convex.cloud"
const httpActionsSuffix = ".convex.site"

/** The HTTP-actions host of a deployment address. */
export function httpActionsUrl(deployment: string = backendDeploymentUrl()): string {
  const address = deployment.replace(/\/+$/, "")
  return address.endsWith(querySuffix) ? `${address.slice(0, -querySuffix.length)}${httpActionsSuffix}` : address
}

export interface AiStreamRequest {
  readonly body: unknown
  readonly token: string
  readonly signal?: AbortSignal
  /** The text raised for an "error" event without a message. */
  readonly failureText: string
  /** The deployment address; the program's own by default. */
  readonly deployment?: string
  /** The most bytes the answer may take; past it the request stops with `answerTooLongText`. */
  readonly maxBytes?: number
}

/** The most an answer may take (4 MiB): a longer one is stopped, keeping what arrived. */
export const maxAnswerBytes = 4 * 1024 * 1024

export const answerTooLongText = "The answer grew too long and was stopped. What arrived is kept."

export type AiStreamEvent = Readonly<Record<string, unknown>> & { readonly type?: unknown }

function isRecord(value: unknown): value is Record<string, unknown> {
  return typeof value === "object" && value !== null && !Array.isArray(value)
}

async function failureOf(response: Response): Promise<AiStreamError> {
  let text = `Request failed (${response.status})`
  try {
    const json: unknown = await response.json()
    if (isRecord(json) && typeof json.error === "string") text = json.error
  } catch {
    // Not JSON: the status says it.
  }
  return new AiStreamError(text)
}

/** The payload of one event's text: its first "data:" line as a JSON object, or null. */
function payloadOf(frame: string): AiStreamEvent | null {
  const line = frame.split("\n").find((candidate) => candidate.startsWith("data:"))
  if (line === undefined) return null
  try {
    const value: unknown = JSON.parse(line.slice("data:".length).trim())
    return isRecord(value) ? value : null
  } catch {
    return null
  }
}

/**
 * Sends the request and hands every event to `onEvent` in order; resolves when the body ends. An "error"
 * event is held until then and raised as an `AiStreamError`; an abort raises the platform's "AbortError".
 */
export async function postAiStream(path: string, request: AiStreamRequest, onEvent: (event: AiStreamEvent) => void): Promise<void> {
  const response = await fetch(`${httpActionsUrl(request.deployment)}${path}`, {
    method: "POST",
    headers: { "Content-Type": "application/json", Authorization: `Bearer ${request.token}` },
    body: JSON.stringify(request.body),
    signal: request.signal,
  })
  if (!response.ok || !response.body) throw await failureOf(response)
  const reader = response.body.getReader()
  const decoder = new TextDecoder("utf-8")
  let buffer = ""
  let errorMessage: string | null = null
  let received = 0
  const limit = request.maxBytes ?? maxAnswerBytes
  try {
    for (;;) {
      const { done, value } = await reader.read()
      if (done) break
      received += value.byteLength
      if (received > limit) {
        await reader.cancel().catch(() => {})
        throw new AiStreamError(answerTooLongText)
      }
      buffer += decoder.decode(value, { stream: true })
      for (let end = buffer.indexOf("\n\n"); end !== -1; end = buffer.indexOf("\n\n")) {
        const payload = payloadOf(buffer.slice(0, end))
        buffer = buffer.slice(end + 2)
        if (!payload) continue
        if (payload.type === "error") {
          errorMessage = typeof payload.message === "string" && payload.message !== "" ? payload.message : request.failureText
          continue
        }
        onEvent(payload)
      }
    }
  } finally {
    reader.releaseLock()
  }
  if (errorMessage !== null) throw new AiStreamError(errorMessage)
}

/** One streamed edit as the inline stream's "edit" event carries it, or null without a numeric `index` and `start`. */
export function streamedEdit(value: Readonly<Record<string, unknown>>): AiEdit | null {
  const { index, start } = value
  if (typeof index !== "number" || typeof start !== "number") return null
  if (typeof value.find === "string") {
    const cell = cellOf(value.cell)
    if (Array.isArray(value.replace)) return { index, start, cell, find: value.find, replace: value.replace as AiRun[] }
    return { index, start, cell, find: value.find, remove: value.remove === true, mark: value.mark as never }
  }
  return {
    index,
    start,
    deleteCount: typeof value.deleteCount === "number" ? value.deleteCount : 0,
    expect: typeof value.expect === "string" ? value.expect : "",
    nodes: Array.isArray(value.nodes) ? (value.nodes as AiNode[]) : [],
  }
}

function cellOf(value: unknown): { row: number; col: number } | null {
  if (!isRecord(value)) return null
  const { row, col } = value
  const isIndex = (n: unknown): n is number => typeof n === "number" && Number.isInteger(n) && n >= 0
  return isIndex(row) && isIndex(col) ? { row, col } : null
}

/** One streamed entry, or null without a numeric `index`, a non-empty `path` and a kind "file" or "folder". */
export function streamedEntry(value: Readonly<Record<string, unknown>>): StreamedEntry | null {
  const { index, path, kind } = value
  if (typeof index !== "number" || typeof path !== "string" || path === "" || (kind !== "file" && kind !== "folder")) return null
  return { index, path, kind, content: Array.isArray(value.content) ? (value.content as AiNode[]) : [] }
}

export interface StreamedEntry {
  readonly index: number
  readonly path: string
  readonly kind: "file" | "folder"
  readonly content: readonly AiNode[]
}

/** The body of "/ai/inline"; fields without a value are left out when sent. */
export interface InlineRequestBody {
  readonly assistantMessageId: string
  readonly instruction: string
  readonly projectLayout?: string
  readonly attachments: string
  readonly document?: string
  readonly nodeCount?: number
  readonly documentName?: string
  readonly documentFolder?: string
  readonly selection?: string
  readonly selectedNodes?: { readonly from: number; readonly to: number }
  readonly caretNode?: number
}

export interface InlineRequest extends InlineRequestBody {
  readonly token: string
  readonly signal?: AbortSignal
  readonly deployment?: string
  readonly maxBytes?: number
  onEdit(edit: AiEdit): void
  /** The final list, one slot per element (null where it fails), so positions stay the edits' indexes. */
  onEdits(edits: (AiEdit | null)[]): void
  onEntry(entry: StreamedEntry): void
  onEntries(entries: (AiEntry | null)[]): void
}

export const inlineFailureText = "Something went wrong with that request."

/** Streams an inline request, handing each event to its handler; other event types are ignored. */
export function requestInlineEdit(request: InlineRequest): Promise<void> {
  const { token, signal, deployment, maxBytes, onEdit, onEdits, onEntry, onEntries, ...fields } = request
  const body = Object.fromEntries(Object.entries(fields).filter(([, value]) => value !== undefined && value !== null))
  return postAiStream("/ai/inline", { body, token, signal, deployment, maxBytes, failureText: inlineFailureText }, (event) => {
    switch (event.type) {
      case "edit": {
        const edit = streamedEdit(event)
        if (edit) onEdit(edit)
        return
      }
      case "edits":
        onEdits(Array.isArray(event.edits) ? event.edits.map(parseAiEdit) : [])
        return
      case "entry": {
        const entry = streamedEntry(event)
        if (entry) onEntry(entry)
        return
      }
      case "entries":
        onEntries(parseAiEntries(event.entries))
        return
      default:
        return
    }
  })
}
