/**
 * The review of suggestions: their groups in document order, the active group, the decorations that show
 * them, and the commands that accept, reject and walk them. The window hears of every change through the
 * event "vellor:edit-review-update", so that the review bar and the assistant's status follow.
 */
import type { Node } from "prosemirror-model"
import { Plugin, PluginKey, type EditorState, type Transaction } from "prosemirror-state"
import { Decoration, DecorationSet, type EditorView } from "prosemirror-view"
import { Mapping, StepMap } from "prosemirror-transform"
import { changedSpan, documentSchema, groupSuggestionParts, resolveSuggestions, suggestionPartsBetween, type IdentifiedSuggestionPart, type SuggestionGroup, type SuggestionResolution } from "../document"

export interface ReviewEntry {
  readonly id: string
  readonly from: number
  readonly to: number
}

export interface ReviewState {
  readonly reviews: readonly ReviewEntry[]
  readonly activeId: string | null
  readonly suggestions: readonly SuggestionGroup[]
}

type ReviewMeta = { readonly type: "activate"; readonly id: string } | { readonly type: "resolved"; readonly from: number }

export const editReviewKey = new PluginKey<ReviewState>("editReview")

export const editReviewUpdateEvent = "vellor:edit-review-update"

export interface EditReviewUpdateDetail {
  readonly view: EditorView
  readonly state: ReviewState
}

const noReview: ReviewState = { reviews: [], activeId: null, suggestions: [] }

/** The review state of an editor state; empty without the plugin. */
export function reviewState(state: EditorState): ReviewState {
  return editReviewKey.getState(state) ?? noReview
}

function chooseActive(groups: readonly SuggestionGroup[], wanted: string | null, anchor: number): string | null {
  if (wanted !== null && groups.some((group) => group.id === wanted)) return wanted
  if (groups.length === 0) return null
  return (groups.find((group) => group.from >= anchor) ?? groups[groups.length - 1]).id
}

// What a review state was built from, kept beside it so that the state after a change is built from the
// span of top-level nodes the change made, the rest taken over: the document, its suggestion parts in
// document order and the decorations that show them. (A long document with many suggestions would
// otherwise be walked, and its decorations rebuilt, on every keystroke and every streamed draw.)
interface ReviewBasis {
  readonly doc: Node
  readonly parts: readonly IdentifiedSuggestionPart[]
  readonly decorations: DecorationSet
}

const bases = new WeakMap<ReviewState, ReviewBasis>()

function partDecorations(parts: readonly IdentifiedSuggestionPart[], activeId: string | null): Decoration[] {
  const decorations: Decoration[] = []
  for (const { id, part } of parts) {
    const active = id === activeId
    if ("node" in part) {
      decorations.push(Decoration.node(part.from, part.to, { class: `pm-suggestion-block pm-suggestion-block-${part.kind}${active ? " pm-suggestion-active" : ""}` }, { id }))
    } else if (active) {
      decorations.push(Decoration.inline(part.from, part.to, { class: "pm-suggestion-active" }, { id }))
    }
  }
  return decorations
}

function stateOf(doc: Node, parts: readonly IdentifiedSuggestionPart[], activeId: string | null, decorations: DecorationSet, suggestions: readonly SuggestionGroup[]): ReviewState {
  const state = { reviews: suggestions.map(({ id, from, to }) => ({ id, from, to })), activeId, suggestions }
  bases.set(state, { doc, parts, decorations })
  return state
}

function buildState(doc: Node, wanted: string | null, anchor: number): ReviewState {
  const parts = suggestionPartsBetween(doc, 0, doc.content.size)
  const suggestions = groupSuggestionParts(parts)
  const activeId = chooseActive(suggestions, wanted, anchor)
  return stateOf(doc, parts, activeId, DecorationSet.create(doc, partDecorations(parts, activeId)), suggestions)
}

// Redraws the groups that became or stopped being the active one.
function reactivate(set: DecorationSet, doc: Node, suggestions: readonly SuggestionGroup[], before: string | null, after: string | null): DecorationSet {
  if (before === after) return set
  for (const id of [before, after]) {
    const group = id === null ? undefined : suggestions.find((candidate) => candidate.id === id)
    if (!group) continue
    set = set.remove(set.find(group.from, group.to, (spec: { id?: string }) => spec.id === id))
    set = set.add(doc, partDecorations(group.parts.map((part) => ({ id: group.id, part })), after))
  }
  return set
}

function changedState(previous: ReviewState, tr: Transaction, wanted: string | null, anchor: number): ReviewState {
  const basis = bases.get(previous)
  if (!basis || basis.doc !== tr.before) return buildState(tr.doc, wanted, anchor)
  const span = changedSpan(basis.doc, tr.doc)
  let parts = basis.parts
  let decorations = basis.decorations
  let fresh: IdentifiedSuggestionPart[] = []
  if (span) {
    const shift = span.afterTo - span.beforeTo
    fresh = suggestionPartsBetween(tr.doc, span.from, span.afterTo)
    const kept: IdentifiedSuggestionPart[] = []
    for (const entry of basis.parts) if (entry.part.from < span.from) kept.push(entry)
    kept.push(...fresh)
    for (const entry of basis.parts) {
      if (entry.part.from < span.beforeTo) continue
      kept.push(shift === 0 ? entry : { id: entry.id, part: { ...entry.part, from: entry.part.from + shift, to: entry.part.to + shift } })
    }
    parts = kept
    // Mapped over the span as one replaced range: the decorations inside it go, those after it move.
    decorations = decorations.map(new Mapping([new StepMap([span.from, span.beforeTo - span.from, span.afterTo - span.from])]), tr.doc)
  }
  const suggestions = groupSuggestionParts(parts)
  const activeId = chooseActive(suggestions, wanted, anchor)
  decorations = decorations.add(tr.doc, partDecorations(fresh, activeId))
  decorations = reactivate(decorations, tr.doc, suggestions, previous.activeId, activeId)
  return stateOf(tr.doc, parts, activeId, decorations, suggestions)
}

function applyReview(tr: Transaction, previous: ReviewState): ReviewState {
  const meta = tr.getMeta(editReviewKey) as ReviewMeta | undefined
  if (!tr.docChanged && !meta) return previous
  const activated = meta?.type === "activate" ? meta.id : null
  const previousStart = previous.reviews.find((review) => review.id === previous.activeId)?.from
  const anchor = meta?.type === "resolved" ? meta.from : previousStart === undefined ? 0 : tr.mapping.map(previousStart, -1)
  if (!tr.docChanged) {
    if (!activated || !previous.suggestions.some((group) => group.id === activated)) return previous
    const basis = bases.get(previous)
    if (!basis) return { ...previous, activeId: activated }
    const decorations = reactivate(basis.decorations, basis.doc, previous.suggestions, previous.activeId, activated)
    return stateOf(basis.doc, basis.parts, activated, decorations, previous.suggestions)
  }
  return changedState(previous, tr, activated ?? previous.activeId, anchor)
}

function decorations(state: EditorState): DecorationSet {
  const review = reviewState(state)
  const basis = bases.get(review)
  if (basis) return basis.decorations
  const parts = suggestionPartsBetween(state.doc, 0, state.doc.content.size)
  return DecorationSet.create(state.doc, partDecorations(parts, review.activeId))
}

function announce(view: EditorView): void {
  if (typeof window === "undefined") return
  const detail: EditReviewUpdateDetail = { view, state: reviewState(view.state) }
  window.dispatchEvent(new CustomEvent(editReviewUpdateEvent, { detail }))
}

export function editReviewPlugin(): Plugin<ReviewState> {
  return new Plugin<ReviewState>({
    key: editReviewKey,
    state: {
      init: (_config, state) => buildState(state.doc, null, 0),
      apply: (tr, previous) => applyReview(tr, previous),
    },
    props: { decorations },
    view(view) {
      announce(view)
      // The view is still being built: whoever keeps it (the review bar reads it through a ref) cannot
      // match it yet, so a document opened with suggestions is told again once the view is in place.
      queueMicrotask(() => {
        if (!view.isDestroyed) announce(view)
      })
      return {
        update(updated, previousState) {
          if (reviewState(updated.state) !== reviewState(previousState)) announce(updated)
        },
      }
    },
  })
}

function scrollContainer(view: EditorView): HTMLElement | null {
  return view.dom.closest<HTMLElement>(".pm-editor")
}

const scrollMargin = 64
const scrollPlace = 96

/** On the next frame, brings the active group at least 64 px inside the editor's scroll container. */
function scrollToActive(view: EditorView): void {
  const run = () => {
    const review = reviewState(view.state)
    const active = review.reviews.find((entry) => entry.id === review.activeId)
    const container = scrollContainer(view)
    if (!active || !container || view.isDestroyed) return
    try {
      const top = view.coordsAtPos(Math.min(active.from + 1, view.state.doc.content.size)).top
      const box = container.getBoundingClientRect()
      if (top - box.top < scrollMargin) container.scrollTop -= box.top + scrollPlace - top
      else if (box.bottom - top < scrollMargin) container.scrollTop += top - (box.bottom - scrollPlace)
    } catch {
      // No layout (a hidden view): nothing to scroll.
    }
  }
  if (typeof requestAnimationFrame === "function") requestAnimationFrame(run)
}

// Resolving every top-level node away would leave a document without blocks, which the schema forbids:
// the document then becomes one empty paragraph.
function resolveGroups(state: EditorState, groups: readonly SuggestionGroup[], mode: SuggestionResolution): Transaction {
  const removedKind = mode === "accept" ? "delete" : "insert"
  const removedTop = new Set<number>()
  for (const group of groups) {
    for (const part of group.parts) if ("node" in part && part.kind === removedKind && state.doc.resolve(part.from).depth === 0) removedTop.add(part.from)
  }
  const tr = state.tr
  if (removedTop.size === state.doc.childCount) tr.replaceWith(0, state.doc.content.size, documentSchema.nodes.paragraph.create())
  else resolveSuggestions(tr, groups, mode)
  return tr.setMeta(editReviewKey, { type: "resolved", from: Math.min(...groups.map((group) => group.from)) } satisfies ReviewMeta)
}

function resolve(view: EditorView, which: "active" | "all", mode: SuggestionResolution): boolean {
  const review = reviewState(view.state)
  const groups = which === "all" ? review.suggestions : review.suggestions.filter((group) => group.id === review.activeId)
  if (groups.length === 0) return false
  view.dispatch(resolveGroups(view.state, groups, mode))
  scrollToActive(view)
  return true
}

export const acceptActiveReview = (view: EditorView): boolean => resolve(view, "active", "accept")
export const rejectActiveReview = (view: EditorView): boolean => resolve(view, "active", "reject")
export const acceptAllReviews = (view: EditorView): boolean => resolve(view, "all", "accept")
export const rejectAllReviews = (view: EditorView): boolean => resolve(view, "all", "reject")

/** Makes a group active, in a transaction kept out of the history, and scrolls to it. */
export function activateReview(view: EditorView, id: string): boolean {
  if (!reviewState(view.state).reviews.some((review) => review.id === id)) return false
  view.dispatch(view.state.tr.setMeta(editReviewKey, { type: "activate", id } satisfies ReviewMeta).setMeta("addToHistory", false))
  scrollToActive(view)
  return true
}

/** Activates the next (1) or previous (-1) group in document order, wrapping around at both ends. */
export function goToReview(view: EditorView, step: 1 | -1): boolean {
  const { reviews, activeId } = reviewState(view.state)
  if (reviews.length === 0) return false
  const current = reviews.findIndex((review) => review.id === activeId)
  const next = current < 0 ? (step === 1 ? 0 : reviews.length - 1) : (current + step + reviews.length) % reviews.length
  return activateReview(view, reviews[next].id)
}
