/**
 * `StreamingEditApplier`: the model's edits drawn into an open document as suggestions while they stream
 * in. Replace edits open one at a time in ascending index; the open one is redrawn as more of it arrives
 * (revealed at a pace, its newest text fading in), then closed. Mark and text edits wait for the end.
 *
 * Model indexes count the visible nodes of the document as it was when the applier was created; every
 * closed edit's growth (its nodes minus those it consumed) shifts the nodes after it.
 */
import { Fragment, type Node } from "prosemirror-model"
import { closeHistory } from "prosemirror-history"
import type { Transaction } from "prosemirror-state"
import { ReplaceStep } from "prosemirror-transform"
import type { EditorView } from "prosemirror-view"
import { markProgramEdit } from "../../editor/editorActivity"
import { documentSchema, isDeletedBlock, isInsertedBlock, keptChildIndexes, newSuggestionId, visibleText, withBlockSuggestion } from "../../document"
import { aiNodesToBlocks, keepTableLayout } from "./aiBuild"
import { applyInlineAiEdit, expectMatches } from "./inlineEdit"
import { partialTarget, revealUnits, RevealPace } from "./reveal"
import { fadeLength, setFade, shrinkFade, streamingFadeKey } from "../../editor/plugins/streamingFade"
import { isReplaceEdit, type AiEdit, type MarkEdit, type ReplaceEdit, type TextEdit } from "./vocabulary"

export interface ApplierOutcome {
  readonly applied: number
  readonly refused: readonly string[]
}

/** The applier's clock and ticks; tests give their own so that pacing runs without waiting. */
export interface ApplierScheduler {
  now(): number
  /** Calls back on the next animation frame; answers a cancel. */
  requestFrame(callback: () => void): () => void
  setTimer(callback: () => void, ms: number): () => void
}

export interface StreamingApplierOptions {
  readonly scheduler?: ApplierScheduler
  /** Whether to reveal at a pace; by default only with motion allowed, the page visible and the editor displayed. */
  readonly shouldPace?: () => boolean
  /** Told when a draw took longer than `maxDrawMs`; the applier then ends with what it has drawn. */
  readonly onSlowDraw?: () => void
}

/** The longest a single draw may take before the applier stops drawing (the page is frozen meanwhile). */
export const maxDrawMs = 1500

export const browserScheduler: ApplierScheduler = {
  now: () => performance.now(),
  requestFrame: (callback) => {
    const frame = requestAnimationFrame(() => callback())
    return () => cancelAnimationFrame(frame)
  },
  setTimer: (callback, ms) => {
    const timer = setTimeout(callback, ms)
    return () => clearTimeout(timer)
  },
}

const timerTickMs = 150
const firstTickMs = 16
const longestTickMs = 100
const fadeStep = 40
const fadeStepMs = 240
const followMargin = 220

function displayedPacing(view: EditorView): () => boolean {
  return () => {
    if (typeof window === "undefined" || typeof document === "undefined") return false
    if (window.matchMedia?.("(prefers-reduced-motion: reduce)").matches) return false
    if (document.visibilityState !== "visible") return false
    return view.dom.isConnected && view.dom.getClientRects().length > 0
  }
}

interface ClosedEdit {
  readonly start: number
  readonly deleteCount: number
  readonly growth: number
}

interface OpenEdit {
  readonly index: number
  readonly start: number
  readonly deleteCount: number
  readonly suggestionId: string
  readonly insertAt: number
  ownedNodes: number
  readonly consumed: number
  readonly originals: readonly Node[]
  target: unknown[]
  total: number
  shown: number
  drawn: number
  stale: boolean
  fade: number
}

type StepResult = "continue" | "wait"

// The live nodes an opened edit strikes (in document order) and the group it strikes them into.
interface Strike {
  readonly nodes: readonly number[]
  readonly suggestionId: string
}

function isEmptyTextBlock(node: Node | null | undefined): boolean {
  return !!node && node.isTextblock && node.content.size === 0 && !isDeletedBlock(node)
}

function positionOf(doc: Node, index: number): number {
  let pos = 0
  for (let i = 0; i < index && i < doc.childCount; i++) pos += doc.child(i).nodeSize
  return pos
}

/**
 * Replaces `from`–`to` with `content`, touching only the span where they differ, widened to whole nodes at
 * the depth both ends share; the whole range when that narrower step does not fit. Answers the new end.
 */
export function replaceNarrowly(tr: Transaction, from: number, to: number, content: Fragment): number {
  const old = tr.doc.slice(from, to).content
  const start = old.findDiffStart(content)
  if (start === null) return from + content.size
  let { a: endA, b: endB } = old.findDiffEnd(content)!
  const overlap = start - Math.min(endA, endB)
  if (overlap > 0) {
    endA += overlap
    endB += overlap
  }
  const $start = tr.doc.resolve(from + start)
  const $end = tr.doc.resolve(from + endA)
  const depth = $start.sharedDepth(from + endA)
  const wideFrom = $start.depth > depth ? $start.before(depth + 1) : $start.pos
  const wideTo = $end.depth > depth ? $end.after(depth + 1) : $end.pos
  const drawn = tr.doc.type.create(null, content)
  const newFrom = wideFrom - from
  const newTo = wideTo - from - endA + endB
  const $newFrom = drawn.resolve(newFrom)
  if ($newFrom.depth === depth && drawn.resolve(newTo).depth === depth && $newFrom.sharedDepth(newTo) >= depth) {
    const result = tr.maybeStep(new ReplaceStep(wideFrom, wideTo, drawn.slice(newFrom, newTo)))
    if (!result.failed) return from + content.size
  }
  tr.replaceWith(from, to, content)
  return from + content.size
}

export class StreamingEditApplier {
  private readonly view: EditorView
  private readonly scheduler: ApplierScheduler
  private readonly shouldPace: () => boolean
  private readonly visible: readonly number[]
  private readonly liveCount: number
  private readonly snapshotCount: number
  private shift = 0
  private readonly closed: ClosedEdit[] = []
  private nextStart = 0
  private open: OpenEdit | null = null
  private readonly seen = new Set<number>()
  private readonly queued = new Map<number, ReplaceEdit>()
  private readonly held = new Map<number, MarkEdit | TextEdit>()
  private newest = -1
  private finishing = false
  private ended = false
  private appliedCount = 0
  private readonly refusals: string[] = []
  private readonly pace = new RevealPace()
  private lastTick: number | null = null
  private nextDrawAt = 0
  private cancelPending: (() => void) | null = null
  private following = true
  private drawnEnd: number | null = null
  // The strike of the open edit, made in the transaction of its first draw: no state (none the history
  // keeps, none the document's file is written with) holds the struck nodes without their replacement.
  private pendingStrike: Strike | null = null
  // The first transaction of the answer: every later one joins its undo step.
  private firstChange: Transaction | null = null
  private readonly waiters: ((outcome: ApplierOutcome) => void)[] = []
  private readonly cleanups: (() => void)[] = []
  private readonly onSlowDraw: (() => void) | undefined
  private slow = false

  constructor(view: EditorView, options: StreamingApplierOptions = {}) {
    this.view = view
    this.onSlowDraw = options.onSlowDraw
    this.scheduler = options.scheduler ?? browserScheduler
    this.shouldPace = options.shouldPace ?? displayedPacing(view)
    this.visible = keptChildIndexes(view.state.doc)
    this.liveCount = view.state.doc.childCount
    this.snapshotCount = this.visible.length
    this.listen()
  }

  private listen(): void {
    if (typeof document !== "undefined") {
      const onVisibility = () => {
        if (!this.cancelPending) return
        this.cancelPending()
        this.cancelPending = null
        this.schedule()
      }
      document.addEventListener("visibilitychange", onVisibility)
      this.cleanups.push(() => document.removeEventListener("visibilitychange", onVisibility))
    }
    const container = this.view.dom.closest<HTMLElement>(".pm-editor")
    if (container) {
      const stop = () => {
        this.following = false
      }
      container.addEventListener("wheel", stop, { passive: true })
      container.addEventListener("touchmove", stop, { passive: true })
      this.cleanups.push(() => {
        container.removeEventListener("wheel", stop)
        container.removeEventListener("touchmove", stop)
      })
    }
  }

  get outcome(): ApplierOutcome {
    return { applied: this.appliedCount, refused: [...this.refusals] }
  }

  /** Takes one streamed edit carrying `index`, its position in the final list. */
  update(edit: AiEdit): void {
    if (this.ended || edit.index === undefined) return
    const { index } = edit
    this.newest = Math.max(this.newest, index)
    if (isReplaceEdit(edit)) {
      if (this.open?.index === index) this.retarget(this.open, edit)
      else if (!this.seen.has(index)) this.queued.set(index, edit)
    } else {
      this.held.set(index, edit)
    }
    this.wake()
  }

  /** Takes the final list; resolves once everything is drawn and closed (at once when not pacing). */
  finish(edits: readonly (AiEdit | null)[]): Promise<ApplierOutcome> {
    if (this.ended) return Promise.resolve(this.outcome)
    // A null slot is an edit that failed its declaration: skipped, while the others keep their indexes.
    edits.forEach((edit, index) => {
      if (edit === null) return
      if (!isReplaceEdit(edit)) this.held.set(index, edit)
      else if (this.open?.index === index) this.retarget(this.open, edit)
      else if (!this.seen.has(index)) this.queued.set(index, edit)
    })
    this.newest = Math.max(this.newest, edits.length - 1)
    this.finishing = true
    const done = new Promise<ApplierOutcome>((resolve) => this.waiters.push(resolve))
    if (this.shouldPace()) this.wake()
    else this.drainNow()
    return done
  }

  /** Draws at once every edit received, applies the held ones and ends: what arrived before a stop stays. */
  abandon(): ApplierOutcome {
    if (!this.ended) {
      this.finishing = true
      this.drainNow()
      this.end()
    }
    return this.outcome
  }

  /** Ends at once with what is drawn, drawing nothing more of what arrived (an answer too long or too slow to draw). */
  halt(): ApplierOutcome {
    this.end()
    return this.outcome
  }

  private retarget(open: OpenEdit, edit: ReplaceEdit): void {
    open.target = edit.nodes
    open.total = revealUnits(edit.nodes)
    open.stale = true
  }

  private wake(): void {
    if (this.ended || this.cancelPending) return
    this.schedule()
  }

  private schedule(): void {
    const tick = () => {
      this.cancelPending = null
      this.tick()
    }
    this.cancelPending = this.shouldPace() ? this.scheduler.requestFrame(tick) : this.scheduler.setTimer(tick, timerTickMs)
  }

  private tick(): void {
    if (this.ended) return
    if (this.view.isDestroyed) return this.end()
    const pacing = this.shouldPace()
    const now = this.scheduler.now()
    const elapsed = this.lastTick === null ? firstTickMs : Math.min(longestTickMs, Math.max(0, now - this.lastTick))
    this.lastTick = now
    let result = this.step(pacing, elapsed)
    // Not pacing, everything that has arrived is drawn in this tick.
    while (!pacing && result === "continue") result = this.step(false, elapsed)
    this.follow()
    if (result === "continue") this.schedule()
    else this.idle()
  }

  private drainNow(): void {
    if (this.cancelPending) {
      this.cancelPending()
      this.cancelPending = null
    }
    if (!this.view.isDestroyed) {
      while (this.step(false, firstTickMs) === "continue") {}
      this.follow()
    }
    this.idle()
  }

  private idle(): void {
    this.pace.rest()
    this.lastTick = null
    if (this.view.isDestroyed || (this.finishing && !this.open && this.queued.size === 0)) this.end()
  }

  // One answer is one undo step: the first change closes the history's group before it, later ones join it.
  private dispatch(tr: Transaction): void {
    if (tr.docChanged && tr.getMeta("addToHistory") !== false) {
      if (this.firstChange === null) this.firstChange = closeHistory(tr)
      else tr.setMeta("appendedTransaction", this.firstChange)
    }
    // The writer may have left the document's tab meanwhile: the edits still go into it.
    this.view.dispatch(markProgramEdit(tr))
  }

  private strike(tr: Transaction, { nodes, suggestionId }: Strike): void {
    for (const i of [...nodes].reverse()) {
      const pos = positionOf(tr.doc, i)
      const node = tr.doc.child(i)
      if (isInsertedBlock(node)) tr.delete(pos, pos + node.nodeSize)
      else tr.setNodeMarkup(pos, undefined, { ...node.attrs, suggestion: { id: suggestionId, kind: "delete" } })
    }
  }

  private step(pacing: boolean, elapsed: number): StepResult {
    const open = this.open ?? this.openNext()
    if (!open) return "wait"
    const whole = this.finishing || this.newest > open.index
    if (!pacing) open.shown = open.total
    else if (open.shown < open.total) open.shown += this.pace.advance(open.total - open.shown, whole, elapsed)
    const revealed = open.shown >= open.total ? open.total : Math.floor(open.shown)
    const due = (revealed >= 1 || whole) && (open.stale || revealed > open.drawn)
    if (due) {
      if (pacing && this.scheduler.now() < this.nextDrawAt) return "continue"
      const began = this.scheduler.now()
      this.draw(open, revealed, pacing)
      const ended = this.scheduler.now()
      this.nextDrawAt = ended + 2 * (ended - began)
      if (ended - began > maxDrawMs && !this.slow) {
        // A draw that froze the page this long is the last: the rest of the answer is not drawn.
        this.slow = true
        this.end()
        this.onSlowDraw?.()
        return "wait"
      }
    }
    if (open.drawn < open.total) return open.shown < open.total ? "continue" : "wait"
    if (!whole) return "wait"
    if (pacing && open.fade > 0) {
      open.fade -= (fadeStep * elapsed) / fadeStepMs
      if (open.fade > 0) {
        this.dispatch(shrinkFade(this.view.state.tr, Math.round(open.fade)))
        return "continue"
      }
    }
    this.close(open)
    return "continue"
  }

  private liveIndex(modelIndex: number): number {
    return (modelIndex < this.snapshotCount ? this.visible[modelIndex] : this.liveCount) + this.shift
  }

  private openNext(): OpenEdit | null {
    while (this.queued.size > 0) {
      const index = Math.min(...this.queued.keys())
      const edit = this.queued.get(index)!
      this.queued.delete(index)
      this.seen.add(index)
      const refusal = this.place(index, edit)
      if (refusal !== null) this.refusals.push(refusal)
      else return this.open
    }
    return null
  }

  private refusalOf(edit: ReplaceEdit, deleteCount: number): string | null {
    const { start } = edit
    const count = this.snapshotCount
    if (start > count) return `there is no node ${start} — the document has ${count}`
    if (start + deleteCount > count) return `nodes ${start}-${start + deleteCount - 1} run past the end of the document`
    if (start < this.nextStart) return `edit at node ${start} arrived after one at node ${this.nextStart} and would overlap it`
    if (deleteCount !== 0 && edit.expect !== "") {
      const node = this.view.state.doc.maybeChild(this.liveIndex(start))
      if (!node) return `there is no node ${start} to change`
      if (!expectMatches(edit.expect, visibleText(node))) return `node ${start} has changed since it was read`
    }
    return null
  }

  // Opens an edit: decides which live nodes it replaces and how, and strikes those it may not overwrite.
  private place(index: number, edit: ReplaceEdit): string | null {
    const effectiveDelete = this.snapshotCount === 0 ? 0 : edit.deleteCount
    const refusal = this.refusalOf(edit, effectiveDelete)
    if (refusal !== null) return refusal
    const doc = this.view.state.doc
    let start = edit.start
    let deleteCount = effectiveDelete
    let replaced: number[] = []
    let tookOver = false
    if (effectiveDelete === 0) {
      const at = this.liveIndex(start)
      if (isEmptyTextBlock(doc.maybeChild(at))) {
        replaced = [at]
        tookOver = true
      } else if (start > this.nextStart && at > 0 && isEmptyTextBlock(doc.maybeChild(at - 1))) {
        // The node before, unless the previous edit ends right here (its own output or its last node).
        replaced = [at - 1]
        tookOver = true
        start -= 1
      }
      if (tookOver) deleteCount = 1
    } else {
      for (let i = 0; i < effectiveDelete; i++) replaced.push(this.liveIndex(start + i))
    }
    const nodes = replaced.map((i) => doc.child(i))
    const fresh = nodes.every((node) => isEmptyTextBlock(node) || isInsertedBlock(node))
    const contiguous = replaced.every((i, k) => k === 0 || i === replaced[k - 1] + 1)
    const insertIds = new Set(nodes.filter(isInsertedBlock).map((node) => (node.attrs.suggestion as { id: string }).id))
    const suggestionId = replaced.length > 0 && fresh && insertIds.size === 1 ? [...insertIds][0] : newSuggestionId()
    let insertAt: number
    let ownedNodes = 0
    let consumed = 0
    if (replaced.length > 0 && (tookOver || (fresh && contiguous))) {
      insertAt = replaced[0]
      ownedNodes = consumed = replaced.length
    } else if (replaced.length > 0) {
      consumed = nodes.filter(isInsertedBlock).length
      this.pendingStrike = { nodes: replaced, suggestionId }
      insertAt = replaced[replaced.length - 1] + 1 - consumed
    } else {
      insertAt = this.liveIndex(start)
      while (insertAt > 0 && isDeletedBlock(doc.child(insertAt - 1))) insertAt -= 1
    }
    this.open = {
      index,
      start,
      deleteCount,
      suggestionId,
      insertAt,
      ownedNodes,
      consumed,
      originals: nodes,
      target: edit.nodes,
      total: revealUnits(edit.nodes),
      shown: 0,
      drawn: -1,
      stale: false,
      fade: fadeLength,
    }
    return null
  }

  // Not pacing, nothing fades: the edit is whole on the page at once.
  private draw(open: OpenEdit, units: number, fading: boolean): void {
    open.drawn = units
    open.stale = false
    try {
      const target = units >= open.total ? open.target : partialTarget(open.target, units)
      const suggestion = { id: open.suggestionId, kind: "insert" as const }
      let built = keepTableLayout(open.originals, aiNodesToBlocks(target)).map((node) => withBlockSuggestion(node, suggestion))
      const tr = this.view.state.tr
      // The struck nodes wait for the first words of their replacement (all of it when that is nothing).
      const strike = this.pendingStrike
      if (strike && units < open.total && built.every((node) => node.isTextblock && node.content.size === 0)) return
      if (strike) this.strike(tr, strike)
      if (built.length === 0 && open.ownedNodes > 0 && open.ownedNodes === tr.doc.childCount) built = [documentSchema.nodes.paragraph.create()]
      const from = positionOf(tr.doc, open.insertAt)
      const to = positionOf(tr.doc, open.insertAt + open.ownedNodes)
      const end = replaceNarrowly(tr, from, to, Fragment.fromArray(built))
      open.ownedNodes = built.length
      this.pendingStrike = null
      if (!tr.docChanged) return
      this.dispatch(fading ? setFade(tr, { from, to: end }) : tr)
      this.drawnEnd = end
    } catch (error) {
      // The strike waits for the next draw.
      console.warn("Couldn't apply a streamed edit:", error)
    }
  }

  private close(open: OpenEdit): void {
    // An edit none of whose draws went through still strikes what it replaces.
    if (this.pendingStrike) {
      const tr = this.view.state.tr
      this.strike(tr, this.pendingStrike)
      this.pendingStrike = null
      this.dispatch(tr)
    }
    const growth = open.ownedNodes - open.consumed
    this.shift += growth
    this.closed.push({ start: open.start, deleteCount: open.deleteCount, growth })
    this.nextStart = open.start + open.deleteCount
    this.appliedCount += 1
    this.open = null
    if (streamingFadeKey.getState(this.view.state)) this.dispatch(shrinkFade(this.view.state.tr, 0))
  }

  // Keeps the end of what was drawn 220 px above the bottom of the editor's scroll container.
  private follow(): void {
    const end = this.drawnEnd
    this.drawnEnd = null
    if (end === null || !this.following || this.view.isDestroyed) return
    const container = this.view.dom.closest<HTMLElement>(".pm-editor")
    if (!container) return
    try {
      const bottom = this.view.coordsAtPos(Math.min(end, this.view.state.doc.content.size)).bottom
      const limit = container.getBoundingClientRect().bottom - followMargin
      if (bottom > limit) container.scrollTop += bottom - limit
    } catch {
      // No layout to measure (a hidden view).
    }
  }

  private end(): void {
    if (this.ended) return
    this.ended = true
    this.cancelPending?.()
    this.cancelPending = null
    for (const cleanup of this.cleanups) cleanup()
    if (!this.view.isDestroyed) {
      this.applyHeld()
      // The writer's next change is a step of its own.
      if (this.firstChange) this.view.dispatch(markProgramEdit(closeHistory(this.view.state.tr)))
    }
    const outcome = this.outcome
    for (const resolve of this.waiters.splice(0)) resolve(outcome)
  }

  // The mark and text edits, in ascending index, on the nodes they name once the closed edits' growth is counted.
  private applyHeld(): void {
    for (const index of [...this.held.keys()].sort((a, b) => a - b)) {
      const edit = this.held.get(index)!
      if (edit.start > this.snapshotCount) {
        this.refusals.push(`there is no node ${edit.start} — the document has ${this.snapshotCount}`)
        continue
      }
      const growth = this.closed.filter((closed) => closed.start + closed.deleteCount <= edit.start).reduce((sum, closed) => sum + closed.growth, 0)
      const live = (edit.start < this.snapshotCount ? this.visible[edit.start] : this.liveCount) + growth
      const node = this.view.state.doc.maybeChild(live)
      const suggestionId = node && isInsertedBlock(node) ? null : newSuggestionId()
      const refusal = applyInlineAiEdit(this.view, edit, live, { suggestionId, dispatch: (tr) => this.dispatch(tr) })
      if (refusal === undefined) this.appliedCount += 1
      else this.refusals.push(refusal)
    }
    this.held.clear()
  }
}
