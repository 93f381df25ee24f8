/**
 * The pagination plugin: page breaks kept in plugin state and drawn as spacer widgets, measured in time
 * slices after every change, and the status event the page sheets follow.
 */
import type { Node } from "prosemirror-model"
import { NodeSelection, Plugin, PluginKey, Selection, type EditorState, type Transaction } from "prosemirror-state"
import { Decoration, DecorationSet, type EditorView } from "prosemirror-view"
import {
  breakIndexAtOrAfter,
  breakListsEqual,
  createBreakOffsetMap,
  firstChangedPos,
  isRunOverBreak,
  pageBoundsAfter,
  PageLayoutPlanner,
  type PageBreak,
} from "./breaks"
import { createGeometryCache, createMeasureState, measureSlice, type MeasureState } from "./measure"
import { layoutTolerancePx, pageMetrics } from "./pageGeometry"

export type PaginationStatus = "disabled" | "measuring" | "ready"

export interface PaginationState {
  readonly enabled: boolean
  readonly status: PaginationStatus
  /** The first position whose layout is unknown, or null. */
  readonly dirtyFrom: number | null
  /** Ascending by position. */
  readonly breaks: readonly PageBreak[]
  /** Raised whenever all measured geometry becomes invalid. */
  readonly layoutRevision: number
  readonly decorations: DecorationSet
  /** Whether `breaks` come from a finished measurement. */
  readonly hasLayout: boolean
}

export type PaginationMeta =
  | { readonly type: "set-enabled"; readonly enabled: boolean }
  | { readonly type: "invalidate-layout" }
  | { readonly type: "apply-layout"; readonly breaks: readonly PageBreak[] }

/** What "vellor:pagination-update" carries. */
export interface PaginationUpdate {
  readonly pageCount: number
  readonly status: PaginationStatus
}

export const paginationUpdateEvent = "vellor:pagination-update"

export const paginationKey = new PluginKey<PaginationState>("pagination")

/** Milliseconds of measuring before a run yields to the browser. */
const sliceBudgetMs = 7
const idleTimeoutMs = 100

const initialState: PaginationState = {
  enabled: false,
  status: "disabled",
  dirtyFrom: null,
  breaks: [],
  layoutRevision: 0,
  decorations: DecorationSet.empty,
  hasLayout: false,
}

/** The pages a state shows: one more than its breaks once it has a layout, else 1. */
export function pageCountOf(state: PaginationState): number {
  return state.hasLayout ? state.breaks.length + 1 : 1
}

function spacerWidget(item: PageBreak): Decoration {
  const columns = item.tableColumnCount ?? 0
  const key = `page-break:${item.placement}:${item.pos}:${item.spacerHeight}:${columns}`
  return Decoration.widget(
    item.pos,
    () => {
      if (item.placement === "table-row") {
        const row = document.createElement("tr")
        row.className = "pm-page-break pm-page-break--table-row"
        row.contentEditable = "false"
        row.setAttribute("aria-hidden", "true")
        row.style.height = `${item.spacerHeight}px`
        const cell = document.createElement("td")
        cell.colSpan = Math.max(1, columns)
        cell.style.height = `${item.spacerHeight}px`
        row.append(cell)
        return row
      }
      const spacer = document.createElement("span")
      spacer.className = `pm-page-break pm-page-break--${item.placement}`
      spacer.contentEditable = "false"
      spacer.setAttribute("aria-hidden", "true")
      spacer.style.marginBottom = `${item.spacerHeight}px`
      return spacer
    },
    { side: -1, key, pageBreak: true, ignoreSelection: true },
  )
}

/** The spacer widgets of the breaks that lie within the document. */
export function buildSpacerDecorations(doc: Node, breaks: readonly PageBreak[]): DecorationSet {
  const size = doc.content.size
  return DecorationSet.create(doc, breaks.filter((item) => item.pos >= 0 && item.pos <= size).map(spacerWidget))
}

/**
 * The first position a transaction changed: from its step maps, or, where the maps give no range (mark
 * and attribute steps have empty maps), from the first difference of the old and the new content.
 */
export function changedFrom(tr: Transaction): number | null {
  const fromMaps = firstChangedPos(tr.mapping.maps)
  if (fromMaps !== null || !tr.docChanged) return fromMaps
  return tr.before.content.findDiffStart(tr.doc.content)
}

// Whether some step inserted content exactly where a block or table-row break stood: its widget (side −1)
// stays before the insertion while the break moves after it, so the widgets are built again.
function insertedAtBlockBreak(tr: Transaction, breaks: readonly PageBreak[]): boolean {
  let positions = breaks.filter((item) => item.placement !== "inline").map((item) => item.pos)
  for (const map of tr.mapping.maps) {
    let hit = false
    map.forEach((oldStart, _oldEnd, newStart, newEnd) => {
      if (newEnd > newStart && positions.includes(oldStart)) hit = true
    })
    if (hit) return true
    positions = positions.map((pos) => map.map(pos, 1))
  }
  return false
}

function mapDocChange(tr: Transaction, value: PaginationState): PaginationState {
  const breaks = value.breaks.map((item) => ({ ...item, pos: tr.mapping.map(item.pos, item.placement === "inline" ? -1 : 1) }))
  const mappedDirty = value.dirtyFrom === null ? null : tr.mapping.map(value.dirtyFrom, -1)
  const changed = changedFrom(tr)
  const dirtyFrom = mappedDirty === null ? changed : changed === null ? mappedDirty : Math.min(mappedDirty, changed)
  const status: PaginationStatus = value.enabled && !value.hasLayout ? "measuring" : value.status
  let decorations = DecorationSet.empty
  if (value.enabled) {
    if (insertedAtBlockBreak(tr, value.breaks)) {
      decorations = buildSpacerDecorations(tr.doc, breaks)
    } else {
      decorations = value.decorations.map(tr.mapping, tr.doc)
      const size = tr.doc.content.size
      const missing = breaks.filter((item) => item.pos >= 0 && item.pos <= size && decorations.find(item.pos, item.pos, (spec) => spec.pageBreak === true).length === 0)
      if (missing.length > 0) decorations = decorations.add(tr.doc, missing.map(spacerWidget))
    }
  }
  return { ...value, breaks, dirtyFrom, status, decorations }
}

/** The plugin state after one transaction. */
export function reducePaginationState(tr: Transaction, value: PaginationState, newState: EditorState): PaginationState {
  const meta = tr.getMeta(paginationKey) as PaginationMeta | undefined
  if (meta?.type === "set-enabled") {
    if (meta.enabled === value.enabled) return value
    if (!meta.enabled) return { ...value, enabled: false, status: "disabled", decorations: DecorationSet.empty }
    if (value.hasLayout && value.dirtyFrom === null) {
      return { ...value, enabled: true, status: "ready", decorations: buildSpacerDecorations(newState.doc, value.breaks) }
    }
    return {
      ...value,
      enabled: true,
      status: "measuring",
      dirtyFrom: value.dirtyFrom ?? 0,
      decorations: value.hasLayout ? buildSpacerDecorations(newState.doc, value.breaks) : DecorationSet.empty,
    }
  }
  if (meta?.type === "invalidate-layout") {
    return {
      ...value,
      status: value.enabled ? "measuring" : "disabled",
      dirtyFrom: 0,
      layoutRevision: value.layoutRevision + 1,
      decorations: DecorationSet.empty,
      hasLayout: false,
    }
  }
  if (meta?.type === "apply-layout") {
    const keep = value.hasLayout && breakListsEqual(value.breaks, meta.breaks)
    return {
      ...value,
      status: "ready",
      dirtyFrom: null,
      breaks: meta.breaks,
      hasLayout: true,
      decorations: keep ? value.decorations : value.enabled ? buildSpacerDecorations(newState.doc, meta.breaks) : DecorationSet.empty,
    }
  }
  if (tr.docChanged) return mapDocChange(tr, value)
  return value
}

function dispatchMeta(view: EditorView, meta: PaginationMeta, tr: Transaction = view.state.tr): void {
  view.dispatch(tr.setMeta(paginationKey, meta).setMeta("addToHistory", false))
}

/**
 * Turns the page view's pagination on or off. Enabling while a divider is node-selected first moves the
 * selection after it (the divider's selection outline would otherwise straddle a page break).
 */
export function setPaginationEnabled(view: EditorView, enabled: boolean): void {
  const current = paginationKey.getState(view.state)
  if (!current || current.enabled === enabled) return
  const tr = view.state.tr
  const selection = tr.selection
  if (enabled && selection instanceof NodeSelection && selection.node.type.name === "horizontal_rule") {
    tr.setSelection(Selection.near(tr.doc.resolve(selection.to), 1))
  }
  dispatchMeta(view, { type: "set-enabled", enabled }, tr)
}

interface Run {
  readonly generation: number
  readonly doc: Node
  readonly revision: number
  readonly measure: MeasureState
  readonly planner: PageLayoutPlanner
}

const hasIdleCallback = typeof requestIdleCallback === "function"

class PaginationView {
  private readonly view: EditorView
  private readonly cache = createGeometryCache()
  private generation = 0
  private run: Run | null = null
  private frame: number | null = null
  private idle: number | null = null
  private timer: ReturnType<typeof setTimeout> | null = null
  private destroyed = false
  private published: PaginationUpdate = { pageCount: 1, status: "disabled" }
  private measuredWidth: number | null = null
  private readonly resizeObserver: ResizeObserver

  constructor(view: EditorView) {
    this.view = view
    this.resizeObserver = new ResizeObserver((entries) => this.resized(entries))
    this.resizeObserver.observe(view.dom)
    view.dom.addEventListener("load", this.imageLoaded, true)
    void document.fonts?.ready.then(() => this.invalidate())
    this.publish()
  }

  update(view: EditorView, previousState: EditorState): void {
    const previous = paginationKey.getState(previousState)!
    const current = paginationKey.getState(view.state)!
    if (!current.enabled && previous.enabled) this.cancel()
    if (current.enabled && view.state.doc !== previousState.doc) {
      this.cancel()
      this.schedule()
    }
    if (current.enabled && (!previous.enabled || current.layoutRevision !== previous.layoutRevision || current.dirtyFrom !== previous.dirtyFrom)) {
      this.schedule()
    }
    this.publish()
  }

  destroy(): void {
    this.destroyed = true
    this.cancel()
    this.resizeObserver.disconnect()
    this.view.dom.removeEventListener("load", this.imageLoaded, true)
    this.cache.destroy()
  }

  private state(): PaginationState {
    return paginationKey.getState(this.view.state)!
  }

  // The width compared is the one the layout was measured at, not the last one seen: the pageless view is
  // narrower, and going back to pages must not throw away a layout that still holds.
  private resized(entries: readonly ResizeObserverEntry[]): void {
    const width = entries.at(-1)?.contentRect.width
    if (width === undefined || this.destroyed || !this.state().enabled) return
    if (this.measuredWidth === null) {
      this.measuredWidth = width
      return
    }
    if (Math.abs(width - this.measuredWidth) < layoutTolerancePx) return
    this.measuredWidth = width
    this.invalidate()
  }

  private readonly imageLoaded = (event: Event) => {
    const target = event.target
    if (target instanceof HTMLImageElement && target.closest(".pm-image-wrapper")) this.invalidate()
  }

  private invalidate(): void {
    if (this.destroyed) return
    this.cancel()
    dispatchMeta(this.view, { type: "invalidate-layout" })
  }

  private cancel(): void {
    this.generation++
    this.run = null
    if (this.frame !== null) cancelAnimationFrame(this.frame)
    if (this.idle !== null) cancelIdleCallback(this.idle)
    if (this.timer !== null) clearTimeout(this.timer)
    this.frame = this.idle = this.timer = null
  }

  private schedule(): void {
    const state = this.state()
    if (this.destroyed || !state.enabled || state.dirtyFrom === null || this.frame !== null) return
    this.frame = requestAnimationFrame(() => {
      this.frame = null
      this.start()
    })
  }

  private start(): void {
    if (this.destroyed) return
    if (this.idle !== null) cancelIdleCallback(this.idle)
    if (this.timer !== null) clearTimeout(this.timer)
    this.idle = this.timer = null
    const state = this.state()
    if (!state.enabled || state.dirtyFrom === null) return
    const generation = ++this.generation
    const doc = this.view.state.doc
    this.cache.setRevision(state.layoutRevision)
    this.cache.invalidateAround(doc, state.dirtyFrom)
    if (this.measuredWidth === null) this.measuredWidth = this.view.dom.getBoundingClientRect().width - horizontalPadding(this.view.dom)
    const oldBreaks = state.hasLayout ? state.breaks : []
    let preserved = state.hasLayout ? breakIndexAtOrAfter(oldBreaks, state.dirtyFrom) : 0
    // A run resumes where a page begins with its first candidate, never inside a block that runs over pages.
    while (preserved > 0 && isRunOverBreak(oldBreaks[preserved - 1])) preserved--
    const preservedBreaks = oldBreaks.slice(0, preserved)
    const startPos = preservedBreaks.at(-1)?.pos ?? 0
    const offsets = createBreakOffsetMap(oldBreaks)
    const frame = pageBoundsAfter(preservedBreaks, offsets, pageMetrics)
    this.run = {
      generation,
      doc,
      revision: state.layoutRevision,
      measure: createMeasureState(this.view, startPos, offsets, this.cache, sliceBudgetMs),
      planner: new PageLayoutPlanner({ metrics: pageMetrics, oldBreaks, preservedBreaks, ...frame }),
    }
    this.step(this.run)
  }

  private step(run: Run): void {
    this.idle = this.timer = null
    if (this.destroyed || run !== this.run || run.generation !== this.generation) return
    const { done, reused } = measureSlice(run.measure, run.planner)
    if (done || reused) return this.finish(run)
    const next = () => this.step(run)
    if (this.state().hasLayout) {
      // WebKitGTK has no idle callbacks: there the next slice waits for a zero-delay timer.
      if (hasIdleCallback) this.idle = requestIdleCallback(next, { timeout: idleTimeoutMs })
      else this.timer = setTimeout(next, 0)
    } else {
      this.frame = requestAnimationFrame(() => {
        this.frame = null
        next()
      })
    }
  }

  private finish(run: Run): void {
    const state = this.state()
    this.run = null
    if (this.destroyed || run.generation !== this.generation || !state.enabled || state.layoutRevision !== run.revision || this.view.state.doc !== run.doc) return
    const result = run.planner.result
    dispatchMeta(this.view, { type: "apply-layout", breaks: breakListsEqual(result, state.breaks) ? state.breaks : result })
  }

  private publish(): void {
    if (this.destroyed) return
    const state = this.state()
    const update: PaginationUpdate = { pageCount: pageCountOf(state), status: state.status }
    if (update.pageCount === this.published.pageCount && update.status === this.published.status) return
    this.published = update
    this.view.dom.dispatchEvent(new CustomEvent<PaginationUpdate>(paginationUpdateEvent, { bubbles: true, detail: update }))
  }
}

function horizontalPadding(element: HTMLElement): number {
  const style = getComputedStyle(element)
  return (Number.parseFloat(style.paddingLeft) || 0) + (Number.parseFloat(style.paddingRight) || 0)
}

/** The pagination plugin; the last plugin of an editor. */
export function paginationPlugin(): Plugin<PaginationState> {
  return new Plugin<PaginationState>({
    key: paginationKey,
    state: {
      init: () => initialState,
      apply: (tr, value, _oldState, newState) => reducePaginationState(tr, value, newState),
    },
    props: {
      decorations(state) {
        const value = paginationKey.getState(state)!
        const { selection } = state
        if (!value.enabled || selection.empty) return value.decorations
        return value.decorations.add(state.doc, [Decoration.inline(selection.from, selection.to, { class: "pm-page-selection" })])
      },
    },
    view: (view) => new PaginationView(view),
  })
}
