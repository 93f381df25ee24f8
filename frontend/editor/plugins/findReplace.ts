/**
 * Find and replace: case-insensitive plain-text matches within runs of adjacent text nodes, highlighted,
 * with one active match that the find bar steps through and replaces.
 */
import { Fragment, Mark, type Node } from "prosemirror-model"
import { Plugin, PluginKey, TextSelection, type EditorState, type Transaction } from "prosemirror-state"
import { Mapping, ReplaceStep, StepMap } from "prosemirror-transform"
import { Decoration, DecorationSet, type EditorView } from "prosemirror-view"
import { changedSpan } from "../../document/changedSpan"
import { createDecorationSet } from "../decorationSet"

export interface FindMatch {
  readonly from: number
  readonly to: number
}

export interface FindState {
  readonly query: string
  readonly activeIndex: number
  readonly matches: readonly FindMatch[]
}

export type FindMeta = { readonly type: "clear" } | { readonly type: "set-query"; readonly query: string } | { readonly type: "set-active-index"; readonly activeIndex: number }

export const findReplaceKey = new PluginKey<FindState>("findReplace")

/** Opens the find bar of the active editor (window event). */
export const findReplaceOpenEvent = "vellor:find-replace-open"

/** Dispatched on the editor's element, not bubbling, with the find state whenever it changes. */
export const findReplaceUpdateEvent = "vellor:find-replace-update"

export const emptyFindState: FindState = { query: "", activeIndex: 0, matches: [] }

const ascii = /^[\u0000-\u007f]*$/

/**
 * A string lower-cased one code point at a time, with each folded code unit's source range: lower-casing
 * can lengthen a character ("İ" becomes two units), and matches must map back without drifting.
 */
export interface FoldedText {
  readonly text: string
  /** For each folded unit, the offset of the source character it came from; null when nothing moved. */
  readonly starts: Int32Array | null
  readonly ends: Int32Array | null
}

export function foldCase(text: string): FoldedText {
  if (ascii.test(text)) return { text: text.toLowerCase(), starts: null, ends: null }
  let folded = ""
  const starts: number[] = []
  const ends: number[] = []
  let moved = false
  for (let offset = 0; offset < text.length; ) {
    const codePoint = text.codePointAt(offset)!
    const width = codePoint > 0xffff ? 2 : 1
    const lower = text.slice(offset, offset + width).toLocaleLowerCase()
    if (lower.length !== width) moved = true
    for (let unit = 0; unit < lower.length; unit += 1) {
      starts.push(offset)
      ends.push(offset + width)
    }
    folded += lower
    offset += width
  }
  return moved ? { text: folded, starts: Int32Array.from(starts), ends: Int32Array.from(ends) } : { text: folded, starts: null, ends: null }
}

/** The query as matching compares it. */
export function foldQuery(query: string): string {
  return foldCase(query).text
}

/** A document's folded runs in document order, with the position each starts at. */
interface DocumentIndex {
  readonly positions: Int32Array
  readonly runs: readonly FoldedText[]
}

// The index of the last documents searched, and the last one indexed: nodes never change, so typing a
// query folds nothing again, and the index of a changed document takes over the runs outside the
// top-level nodes the change made, folding only those. Runs are searched one by one rather than joined
// into one text: joining a long document's text costs more than the calls it saves.
const documentIndexes = new WeakMap<Node, DocumentIndex>()
let lastIndexed: { readonly doc: Node; readonly index: DocumentIndex } | null = null

// Adjacent text nodes have no positions between them, so a run's offsets are positions from its start.
function foldBlock(block: Node, contentStart: number, positions: number[], runs: FoldedText[]): void {
  const only = block.childCount === 1 ? block.firstChild! : null
  if (only?.isText) {
    positions.push(contentStart)
    runs.push(foldCase(only.text!))
    return
  }
  let text = ""
  let offset = 0
  const flush = () => {
    if (text === "") return
    positions.push(contentStart + offset)
    runs.push(foldCase(text))
    text = ""
  }
  block.forEach((child, childOffset) => {
    if (!child.isText) return flush()
    if (text === "") offset = childOffset
    text += child.text!
  })
  flush()
}

// The runs of the textblocks among `node`'s children that start at or after `from` and before `to`.
function foldChildren(node: Node, contentStart: number, from: number, to: number, positions: number[], runs: FoldedText[]): void {
  for (let i = 0, pos = contentStart; i < node.childCount && pos < to; i += 1) {
    const child = node.child(i)
    if (pos >= from) {
      if (child.isTextblock) foldBlock(child, pos + 1, positions, runs)
      else if (!child.isLeaf) foldChildren(child, pos + 1, 0, Infinity, positions, runs)
    }
    pos += child.nodeSize
  }
}

// The first run at or after `pos`.
function firstRunFrom(positions: Int32Array, pos: number): number {
  let low = 0
  let high = positions.length
  while (low < high) {
    const middle = (low + high) >> 1
    if (positions[middle] < pos) low = middle + 1
    else high = middle
  }
  return low
}

function buildIndex(doc: Node): DocumentIndex {
  const previous = lastIndexed
  const span = previous ? changedSpan(previous.doc, doc) : null
  if (previous && !span) return previous.index
  const positions: number[] = []
  const runs: FoldedText[] = []
  if (!previous || !span) {
    foldChildren(doc, 0, 0, Infinity, positions, runs)
    return { positions: Int32Array.from(positions), runs }
  }
  foldChildren(doc, 0, span.from, span.afterTo, positions, runs)
  const old = previous.index
  const kept = firstRunFrom(old.positions, span.from)
  const after = firstRunFrom(old.positions, span.beforeTo)
  const shift = span.afterTo - span.beforeTo
  const all = new Int32Array(kept + positions.length + old.positions.length - after)
  all.set(old.positions.subarray(0, kept))
  all.set(positions, kept)
  for (let i = after, at = kept + positions.length; i < old.positions.length; i += 1, at += 1) all[at] = old.positions[i] + shift
  return { positions: all, runs: old.runs.slice(0, kept).concat(runs, old.runs.slice(after)) }
}

function indexOf(doc: Node): DocumentIndex {
  const cached = documentIndexes.get(doc)
  if (cached) return cached
  const index = buildIndex(doc)
  documentIndexes.set(doc, index)
  lastIndexed = { doc, index }
  return index
}

/** Every match of the query in the document, in document order; none for an empty query. */
export function findMatches(doc: Node, query: string): FindMatch[] {
  const matches: FindMatch[] = []
  const needle = foldQuery(query)
  if (needle === "") return matches
  const { positions, runs } = indexOf(doc)
  const length = needle.length
  for (let run = 0; run < runs.length; run += 1) {
    const { text, starts, ends } = runs[run]
    const position = positions[run]
    for (let at = text.indexOf(needle); at !== -1; at = text.indexOf(needle, at + length)) {
      if (starts) matches.push({ from: position + starts[at], to: position + ends![at + length - 1] })
      else matches.push({ from: position + at, to: position + at + length })
    }
  }
  return matches
}

function clampIndex(index: number, matches: readonly FindMatch[]): number {
  if (matches.length === 0) return 0
  return Math.min(Math.max(0, Math.trunc(index) || 0), matches.length - 1)
}

function nextFindState(tr: Transaction, value: FindState): FindState {
  const meta = tr.getMeta(findReplaceKey) as FindMeta | undefined
  if (meta?.type === "clear") return emptyFindState
  if (meta?.type === "set-query") return { query: meta.query, activeIndex: 0, matches: findMatches(tr.doc, meta.query) }
  if (meta?.type === "set-active-index") {
    const matches = tr.docChanged ? findMatches(tr.doc, value.query) : value.matches
    return followed(tr, value, { query: value.query, activeIndex: clampIndex(meta.activeIndex, matches), matches })
  }
  if (tr.docChanged && value.query !== "") {
    const matches = findMatches(tr.doc, value.query)
    return followed(tr, value, { query: value.query, activeIndex: clampIndex(value.activeIndex, matches), matches })
  }
  return value
}

// The highlights of each find state, built once: the view asks for them on every update. A state that
// follows one whose highlights were built takes them over, redrawing only the top-level nodes the
// transaction changed and the active match: building the highlights of thousands of matches afresh
// costs several times the search.
const highlights = new WeakMap<FindState, DecorationSet>()

function highlight(from: number, to: number, active: boolean): Decoration {
  return Decoration.inline(from, to, { class: active ? "pm-find-match pm-find-match-active" : "pm-find-match" })
}

function rehighlight(set: DecorationSet, doc: Node, match: FindMatch | undefined, active: boolean): DecorationSet {
  if (!match) return set
  const drawn = set.find(match.from, match.to).filter((decoration) => decoration.from === match.from && decoration.to === match.to)
  return set.remove(drawn).add(doc, [highlight(match.from, match.to, active)])
}

// The first match at or after `pos`.
function firstFrom(matches: readonly FindMatch[], pos: number): number {
  let low = 0
  let high = matches.length
  while (low < high) {
    const middle = (low + high) >> 1
    if (matches[middle].from < pos) low = middle + 1
    else high = middle
  }
  return low
}

function followed(tr: Transaction, previous: FindState, next: FindState): FindState {
  const set = highlights.get(previous)
  if (!set || next.matches.length === 0) return next
  let result = set
  let before: FindMatch | undefined = previous.matches[previous.activeIndex]
  const span = tr.docChanged ? changedSpan(tr.before, tr.doc) : null
  if (span) {
    // Mapped over the span as one replaced range: the highlights inside it go, those after it move.
    const map = new StepMap([span.from, span.beforeTo - span.from, span.afterTo - span.from])
    result = result.map(new Mapping([map]), tr.doc)
    const fresh: Decoration[] = []
    for (let i = firstFrom(next.matches, span.from); i < next.matches.length && next.matches[i].to <= span.afterTo; i += 1) fresh.push(highlight(next.matches[i].from, next.matches[i].to, false))
    result = result.add(tr.doc, fresh)
    before = before && (before.to <= span.from || before.from >= span.beforeTo) ? { from: map.map(before.from), to: map.map(before.to) } : undefined
  }
  result = rehighlight(result, tr.doc, before, false)
  result = rehighlight(result, tr.doc, next.matches[next.activeIndex], true)
  highlights.set(next, result)
  return next
}

function findHighlights(state: EditorState): DecorationSet | null {
  const find = findState(state)
  if (find.matches.length === 0) return null
  let set = highlights.get(find)
  if (!set) {
    set = createDecorationSet(state.doc, find.matches, (from, to, index) => highlight(from, to, index === find.activeIndex))
    highlights.set(find, set)
  }
  return set
}

export function findState(state: EditorState): FindState {
  return findReplaceKey.getState(state) ?? emptyFindState
}

export function findReplacePlugin(): Plugin<FindState> {
  return new Plugin<FindState>({
    key: findReplaceKey,
    state: {
      init: () => emptyFindState,
      apply: nextFindState,
    },
    props: {
      decorations: findHighlights,
    },
    view(view) {
      const report = (state: FindState) => view.dom.dispatchEvent(new CustomEvent(findReplaceUpdateEvent, { detail: state }))
      report(findState(view.state))
      return {
        update(view, previous) {
          const state = findState(view.state)
          if (state !== findState(previous)) report(state)
        },
      }
    },
  })
}

function scrollableAncestor(element: HTMLElement): HTMLElement | null {
  for (let node = element.parentElement; node; node = node.parentElement) {
    const { overflowY } = getComputedStyle(node)
    if ((overflowY === "auto" || overflowY === "scroll") && node.scrollHeight > node.clientHeight) return node
  }
  return null
}

// Bands at the container's edges inside which the active match is brought further in.
const edgeBand = 64
const scrollPadding = 96
// Below the find bar, which floats over the top of the editor: the space kept between it and the match.
const barGap = 8
const barPadding = 40

const findBars = new WeakMap<EditorView, HTMLElement>()

/** Names the find bar floating over `view` (null once it closes), so that the active match is kept clear of it. */
export function setFindBarElement(view: EditorView, element: HTMLElement | null): void {
  if (element) findBars.set(view, element)
  else findBars.delete(view)
}

/** Scrolls the active match into the editor's scroll container, in the next frame. */
function scrollToActiveMatch(view: EditorView): void {
  requestAnimationFrame(() => {
    if (view.isDestroyed) return
    const { matches, activeIndex } = findState(view.state)
    const match = matches[activeIndex]
    const editor = view.dom.closest<HTMLElement>(".pm-editor") ?? view.dom
    const container = scrollableAncestor(editor)
    if (!match || !container) return
    try {
      const top = view.coordsAtPos(match.from).top
      const bottom = view.coordsAtPos(match.to).bottom
      const box = container.getBoundingClientRect()
      const barBottom = findBars.get(view)?.getBoundingClientRect().bottom ?? -Infinity
      if (top < barBottom + barGap) container.scrollBy({ top: top - barBottom - barPadding })
      else if (top < box.top + edgeBand) container.scrollBy({ top: top - box.top - scrollPadding })
      else if (bottom > box.bottom - edgeBand) container.scrollBy({ top: bottom - box.bottom + scrollPadding })
    } catch {
      // A position without a layout (a hidden tab) has no coordinates to scroll to.
    }
  })
}

export function setFindQuery(view: EditorView, query: string): void {
  view.dispatch(view.state.tr.setMeta(findReplaceKey, { type: "set-query", query }))
  scrollToActiveMatch(view)
}

export function setFindActiveIndex(view: EditorView, activeIndex: number): void {
  view.dispatch(view.state.tr.setMeta(findReplaceKey, { type: "set-active-index", activeIndex }))
  scrollToActiveMatch(view)
}

export function stepFindMatch(view: EditorView, step: 1 | -1): void {
  const { matches, activeIndex } = findState(view.state)
  if (matches.length === 0) return
  setFindActiveIndex(view, (activeIndex + step + matches.length) % matches.length)
}

export function clearFind(view: EditorView): void {
  view.dispatch(view.state.tr.setMeta(findReplaceKey, { type: "clear" }))
}

// Every step of a transaction copies the document's top-level nodes, and the transaction keeps each step's
// document: a step per match costs matches times blocks in time and in memory, more than a long document
// can spare. So the document with every match replaced is built once, block by block, and reached in a
// few steps, each replacing the span of a group of nearby matches with the built document's content
// there; the steps are as many as copying the top-level nodes about 260,000 times in all allows. A step
// maps its span as one replaced range. The matches are grouped across the narrowest gaps, so the mapping
// stays exact outside those spans, and is exact match by match when there are no more matches than steps.
const copiedNodesBudget = 1 << 18
const maxReplaceSteps = 128

function replaceStepCount(doc: Node): number {
  return Math.max(1, Math.min(maxReplaceSteps, Math.floor(copiedNodesBudget / doc.childCount)))
}

// The last of the ascending `offsets` at or before `offset`.
function lastAtOrBefore(offsets: readonly number[], offset: number): number {
  let low = 0
  let high = offsets.length - 1
  while (low < high) {
    const middle = (low + high + 1) >> 1
    if (offsets[middle] <= offset) low = middle
    else high = middle - 1
  }
  return low
}

// The textblock with matches [first, end) in it replaced, node for node as replacing them one at a time
// from the last leaves it. Each replacement takes the marks of the text where its match starts, less the
// marks that do not extend past their end (inclusive: false) which the node then following it lacks; when
// the next match starts right there, that node is the next match's replacement.
function replacedTextblock(block: Node, contentStart: number, matches: readonly FindMatch[], first: number, end: number, text: string): Node {
  const offsets: number[] = []
  block.forEach((_child, offset) => offsets.push(offset))
  const marksAt = (pos: number): readonly Mark[] | null => (pos - contentStart < block.content.size ? block.child(lastAtOrBefore(offsets, pos - contentStart)).marks : null)
  const replacementMarks: (readonly Mark[])[] = []
  if (text !== "") {
    for (let index = end - 1; index >= first; index -= 1) {
      const { from, to } = matches[index]
      const marks = marksAt(from)!
      if (!marks.some((mark) => mark.type.spec.inclusive === false)) {
        replacementMarks[index - first] = marks
        continue
      }
      const following = index + 1 < end && matches[index + 1].from === to ? replacementMarks[index + 1 - first] : marksAt(to)
      replacementMarks[index - first] = marks.filter((mark) => mark.type.spec.inclusive !== false || (following !== null && mark.isInSet(following)))
    }
  }
  // Text with equal marks is joined into one node, as the library joins it, but without a node made for
  // each piece first: every text node made interns its whole text.
  const children: Node[] = []
  let pendingText = ""
  let pendingMarks: readonly Mark[] = Mark.none
  let pendingNode: Node | null = null
  const flush = () => {
    if (pendingText !== "") children.push(pendingNode ?? block.type.schema.text(pendingText, pendingMarks))
    pendingText = ""
  }
  const add = (piece: string, marks: readonly Mark[], node: Node | null) => {
    if (pendingText !== "" && Mark.sameSet(pendingMarks, marks)) {
      pendingText += piece
      pendingNode = null
      return
    }
    flush()
    pendingText = piece
    pendingMarks = marks
    pendingNode = node
  }
  let index = first
  let at = contentStart
  block.forEach((child, offset) => {
    const start = contentStart + offset
    const stop = start + child.nodeSize
    if (!child.isText) {
      // Matches hold only text.
      flush()
      children.push(child)
      at = stop
      return
    }
    while (at < stop) {
      if (index === end || matches[index].from >= stop) {
        add(at === start ? child.text! : child.text!.slice(at - start), child.marks, at === start ? child : null)
        at = stop
      } else {
        if (matches[index].from > at) add(child.text!.slice(at - start, matches[index].from - start), child.marks, null)
        if (text !== "") add(text, replacementMarks[index - first], null)
        at = matches[index].to
        index += 1
      }
    }
  })
  flush()
  return block.copy(Fragment.fromArray(children))
}

// `node`, whose content starts at `contentStart`, with matches [first, end) in it replaced; its children
// without a match stay the same objects, so that what compares documents node by node sees only the change.
function replacedNode(node: Node, contentStart: number, matches: readonly FindMatch[], first: number, end: number, text: string): Node {
  if (node.isTextblock) return replacedTextblock(node, contentStart, matches, first, end, text)
  const children: Node[] = []
  let index = first
  node.forEach((child, offset) => {
    const start = contentStart + offset
    let past = index
    while (past < end && matches[past].from < start + child.nodeSize) past += 1
    children.push(past === index ? child : replacedNode(child, start + 1, matches, index, past, text))
    index = past
  })
  return node.copy(Fragment.fromArray(children))
}

// Where each group ends (the index after its last match) when the matches are split into at most `count`
// groups at the widest gaps between them.
function groupEnds(matches: readonly FindMatch[], count: number): number[] {
  const ends: number[] = []
  if (matches.length <= count) {
    for (let index = 1; index <= matches.length; index += 1) ends.push(index)
    return ends
  }
  const gaps = new Int32Array(matches.length - 1)
  for (let index = 0; index < gaps.length; index += 1) gaps[index] = matches[index + 1].from - matches[index].to
  const cuts = count - 1
  const narrowest = cuts === 0 ? Infinity : gaps.slice().sort()[gaps.length - cuts]
  let ties = cuts
  for (const gap of gaps) if (gap > narrowest) ties -= 1
  for (let index = 0; index < gaps.length; index += 1) {
    if (gaps[index] > narrowest || (gaps[index] === narrowest && ties-- > 0)) ends.push(index + 1)
  }
  ends.push(matches.length)
  return ends
}

/** Adds to `tr` the steps that replace each of `matches` (those of `tr.doc`, in document order) by `text`. */
function replaceMatches(tr: Transaction, matches: readonly FindMatch[], text: string): void {
  const replaced = replacedNode(tr.doc, 0, matches, 0, matches.length, text)
  const steps: ReplaceStep[] = []
  let first = 0
  let shift = 0
  for (const end of groupEnds(matches, replaceStepCount(tr.doc))) {
    const from = matches[first].from
    const to = matches[end - 1].to
    const shiftBefore = shift
    for (; first < end; first += 1) shift += text.length - (matches[first].to - matches[first].from)
    steps.push(new ReplaceStep(from, to, replaced.slice(from + shiftBefore, to + shift)))
  }
  // From the last, so that each step's span is where the matches were found.
  for (let index = steps.length - 1; index >= 0; index -= 1) tr.step(steps[index])
}

/** Replaces the active match; the match after it becomes the active one. */
export function replaceCurrentMatch(view: EditorView, text: string): void {
  const { matches, activeIndex } = findState(view.state)
  const match = matches[activeIndex]
  if (!match) return
  const tr = view.state.tr
  replaceMatches(tr, [match], text)
  view.dispatch(tr.setMeta(findReplaceKey, { type: "set-active-index", activeIndex }))
  scrollToActiveMatch(view)
}

/** Replaces every match in one transaction, so one undo brings them all back. */
export function replaceAllMatches(view: EditorView, text: string): void {
  const { matches } = findState(view.state)
  if (matches.length === 0) return
  const tr = view.state.tr
  replaceMatches(tr, matches, text)
  const first = Math.min(matches[0].from, tr.doc.content.size)
  tr.setSelection(TextSelection.near(tr.doc.resolve(first)))
  view.dispatch(tr.setMeta(findReplaceKey, { type: "set-active-index", activeIndex: 0 }).scrollIntoView())
}
