/**
 * The assistant's status of each document, for the explorer's rows: "editing" while an inline run is
 * registered for it, "reviewing" while its editor holds suggestions; "editing" wins.
 */
import { useSyncExternalStore } from "react"
import { inlineRuns, onInlineRunsChange } from "./runs"

export type AiDocumentStatus = "editing" | "reviewing"

let reviewing: ReadonlySet<string> = new Set()
let statusMap: ReadonlyMap<string, AiDocumentStatus> = new Map()
const listeners = new Set<() => void>()

function rebuild(): void {
  const next = new Map<string, AiDocumentStatus>()
  for (const path of reviewing) next.set(path, "reviewing")
  for (const path of inlineRuns().keys()) next.set(path, "editing")
  statusMap = next
  for (const listener of [...listeners]) listener()
}

onInlineRunsChange(rebuild)

/** Records whether the editor of `path` holds pending suggestions. */
export function reportPendingReviews(path: string, pending: boolean): void {
  if (reviewing.has(path) === pending) return
  const next = new Set(reviewing)
  if (pending) next.add(path)
  else next.delete(path)
  reviewing = next
  rebuild()
}

/** Forgets every pending review (a change of project). */
export function clearPendingReviews(): void {
  if (reviewing.size === 0) return
  reviewing = new Set()
  rebuild()
}

export function aiDocumentStatusMap(): ReadonlyMap<string, AiDocumentStatus> {
  return statusMap
}

export function onAiDocumentStatusChange(listener: () => void): () => void {
  listeners.add(listener)
  return () => listeners.delete(listener)
}

/** The status map, following every change. */
export function useAiDocumentStatusMap(): ReadonlyMap<string, AiDocumentStatus> {
  return useSyncExternalStore(onAiDocumentStatusChange, aiDocumentStatusMap)
}

/** One document's status, or null: what an explorer row shows. */
export function useAiDocumentStatus(path: string): AiDocumentStatus | null {
  return useSyncExternalStore(onAiDocumentStatusChange, () => statusMap.get(path) ?? null)
}
