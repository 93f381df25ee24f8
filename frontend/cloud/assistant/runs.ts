/**
 * The running inline requests: one per document path, and one creation slot for the empty state's
 * request. Every change builds a new map and tells every listener, so subscribers compare by identity;
 * a removal only takes away the run it names, so a late clean-up never removes a newer run.
 */
export interface InlineRun {
  stop(): void
  /** Whether the request began on an empty document. */
  readonly startedEmpty: boolean
}

type Listener = () => void

let runs: ReadonlyMap<string, InlineRun> = new Map()
const runListeners = new Set<Listener>()
let creationRun: InlineRun | null = null
const creationListeners = new Set<Listener>()

function notify(listeners: ReadonlySet<Listener>): void {
  for (const listener of [...listeners]) listener()
}

export function inlineRuns(): ReadonlyMap<string, InlineRun> {
  return runs
}

export function setInlineRun(path: string, run: InlineRun): void {
  const next = new Map(runs)
  next.set(path, run)
  runs = next
  notify(runListeners)
}

export function removeInlineRun(path: string, run: InlineRun): void {
  if (runs.get(path) !== run) return
  const next = new Map(runs)
  next.delete(path)
  runs = next
  notify(runListeners)
}

export function getInlineRun(path: string): InlineRun | null {
  return runs.get(path) ?? null
}

export function stopInlineRun(path: string): void {
  runs.get(path)?.stop()
}

export function onInlineRunsChange(listener: Listener): () => void {
  runListeners.add(listener)
  return () => runListeners.delete(listener)
}

export function setCreationRun(run: InlineRun): void {
  creationRun = run
  notify(creationListeners)
}

export function clearCreationRun(run: InlineRun): void {
  if (creationRun !== run) return
  creationRun = null
  notify(creationListeners)
}

export function getCreationRun(): InlineRun | null {
  return creationRun
}

export function onCreationRunChange(listener: Listener): () => void {
  creationListeners.add(listener)
  return () => creationListeners.delete(listener)
}
