/**
 * Measuring the rendered document for the planner: the break candidates in document order, the geometry of
 * each node (cached per node object and width), and the positioned candidates in spacer-free layout
 * coordinates. Runs on the page's script thread in slices of a few milliseconds.
 */
import type { Node } from "prosemirror-model"
import type { EditorView } from "prosemirror-view"
import type { BreakOffsetMap, BreakPlacement, PositionedCandidate } from "./breaks"
import { layoutTolerancePx } from "./pageGeometry"

/** Node types a page never breaks inside (unless one is taller than a page). */
export const keepTogetherTypes: ReadonlySet<string> = new Set([
  "blockquote",
  "code_block",
  "horizontal_rule",
  "image",
  "table_cell",
  "table_row",
])

const listItemTypes: ReadonlySet<string> = new Set(["list_item", "task_item"])

/** A node where a page may end. */
export interface BreakCandidate {
  readonly node: Node
  readonly pos: number
  readonly keepTogether: boolean
  /** Table rows: where a break before this row goes. */
  readonly breakPos?: number
  readonly breakPlacement?: "block" | "table-row"
  readonly tableColumnCount?: number
  /** The top-level node the candidate lies in, and its index and position. */
  readonly top?: { readonly node: Node; readonly index: number; readonly pos: number }
  /** Textblocks: the position before the list item whose first child it is (see `anchorOf`). */
  readonly listItemPos?: number
  /** Textblocks: whether a list item encloses it. */
  readonly inListItem?: boolean
}

export interface LineGeometry {
  readonly topOffset: number
  readonly bottomOffset: number
  /** −1 until needed (see `linesOf`). */
  readonly textOffset: number
}

/**
 * What links a node's geometry to the node measured next to it, and the vertical gap between them. One
 * node object may stand at several positions (a command that inserts the same node twice), so a link
 * holds only for the two positions it was measured at.
 */
interface NeighbourLink {
  readonly node: Node
  readonly nodePos: number
  readonly ownPos: number
  readonly gap: number
}

/** A node's measured geometry, with spacers taken out. */
export interface NodeGeometry {
  readonly revision: number
  readonly width: number
  readonly height: number
  /** Keep-together nodes; NaN until a planner needs it (where the node may not fit its page). */
  blockAnchorOffset: number
  /**
   * Empty for keep-together nodes. Null for a textblock whose lines were not needed yet: a planner measures
   * them only for a textblock that reaches a page's edge.
   */
  lines: readonly LineGeometry[] | null
  previous: NeighbourLink | null
  next: NeighbourLink | null
}

export interface GeometryCache {
  readonly layoutRevision: number
  /** A different revision drops every entry. */
  setRevision(revision: number): void
  /** The entry of that node object when measured under the current revision at a width within 0.5 px. */
  get(node: Node, width: number): NodeGeometry | undefined
  set(node: Node, geometry: NodeGeometry): void
  /** Drops the entries of the nodes around `pos` whose geometry an edit there may have changed. */
  invalidateAround(doc: Node, pos: number): void
  destroy(): void
}

export function createGeometryCache(): GeometryCache {
  let entries = new WeakMap<Node, NodeGeometry>()
  let revision = 0
  const dropAround = (node: Node) => {
    entries.delete(node)
    if (node.isTextblock || keepTogetherTypes.has(node.type.name) || node.childCount === 0) return
    dropAround(node.firstChild!)
    if (node.childCount > 1) dropAround(node.lastChild!)
  }
  return {
    get layoutRevision() {
      return revision
    },
    setRevision(next) {
      if (next === revision) return
      revision = next
      entries = new WeakMap()
    },
    get(node, width) {
      const entry = entries.get(node)
      if (!entry || entry.revision !== revision || Math.abs(entry.width - width) > layoutTolerancePx) return undefined
      return entry
    },
    set(node, geometry) {
      entries.set(node, geometry)
    },
    invalidateAround(doc, pos) {
      if (doc.content.size === 0) return
      const resolved = doc.resolve(Math.max(0, Math.min(pos, doc.content.size)))
      for (let depth = 0; depth <= resolved.depth; depth++) {
        const node = resolved.node(depth)
        entries.delete(node)
        const index = resolved.index(depth)
        for (let around = index - 1; around <= index + 1; around++) {
          const child = around >= 0 && around < node.childCount ? node.child(around) : null
          if (child) dropAround(child)
        }
      }
    },
    destroy() {
      entries = new WeakMap()
    },
  }
}

function tableColumnCount(row: Node): number {
  let columns = 0
  row.forEach((cell) => {
    const span = cell.attrs.colspan
    columns += typeof span === "number" && span > 0 ? span : 1
  })
  return Math.max(1, columns)
}

interface Enclosing {
  readonly top: { readonly node: Node; readonly index: number; readonly pos: number }
  /** The position before the innermost list item whose first child the node is. */
  readonly listItemPos?: number
  readonly inListItem: boolean
}

function* candidatesIn(node: Node, pos: number, start: number, enclosing: Enclosing): Generator<BreakCandidate> {
  if (pos + node.nodeSize <= start) return
  const name = node.type.name
  const { top } = enclosing
  if (name === "table") {
    let rowPos = pos + 1
    for (let index = 0; index < node.childCount; index++) {
      const row = node.child(index)
      if (rowPos + row.nodeSize > start) {
        yield {
          node: row,
          pos: rowPos,
          keepTogether: true,
          breakPos: index === 0 ? pos : rowPos,
          breakPlacement: index === 0 ? "block" : "table-row",
          tableColumnCount: tableColumnCount(row),
          top,
        }
      }
      rowPos += row.nodeSize
    }
  } else if (keepTogetherTypes.has(name)) {
    // Before the textblock case: a code block is a textblock that moves whole.
    yield { node, pos, keepTogether: true, top }
  } else if (node.isTextblock) {
    yield { node, pos, keepTogether: false, top, inListItem: enclosing.inListItem, ...(enclosing.listItemPos === undefined ? {} : { listItemPos: enclosing.listItemPos }) }
  } else {
    const listItem = listItemTypes.has(name)
    let childPos = pos + 1
    for (let index = 0; index < node.childCount; index++) {
      const child = node.child(index)
      const listItemPos = listItem && index === 0 ? pos : undefined
      yield* candidatesIn(child, childPos, start, { top, inListItem: enclosing.inListItem || listItem, ...(listItemPos === undefined ? {} : { listItemPos }) })
      childPos += child.nodeSize
    }
  }
}

/** The break candidates from `start` on: from the top-level node that contains or follows it, in order. */
export function* enumerateCandidates(doc: Node, start: number): Generator<BreakCandidate> {
  let pos = 0
  for (let child = 0; child < doc.childCount; child++) {
    const node = doc.child(child)
    // Nodes that end at or before the start are passed without descending into them.
    if (pos + node.nodeSize > start) yield* candidatesIn(node, pos, start, { top: { node, index: child, pos }, inListItem: false })
    pos += node.nodeSize
  }
}

export interface MeasureState {
  readonly view: EditorView
  readonly startPos: number
  readonly breakOffsets: BreakOffsetMap
  readonly cache: GeometryCache
  readonly budgetMs: number
  readonly iterator: Iterator<BreakCandidate>
  /** The node measured last in this run, with its layout bottom. */
  previous: { readonly node: Node; readonly pos: number; readonly geometry: NodeGeometry; readonly bottom: number } | null
  /**
   * How much lower than in the new layout the DOM shows everything after the textblocks measured so far:
   * an old inline spacer that no longer stands at a line's start ends a line early, so its textblock is
   * taller on screen than its natural lines.
   */
  forcedWrapShift: number
  /** The top-level node whose element was found last, for finding the next one from it. */
  lastTop: { readonly index: number; readonly element: Element } | null
}

export function createMeasureState(view: EditorView, startPos: number, breakOffsets: BreakOffsetMap, cache: GeometryCache, budgetMs: number): MeasureState {
  return {
    view,
    startPos,
    breakOffsets,
    cache,
    budgetMs,
    iterator: enumerateCandidates(view.state.doc, startPos),
    previous: null,
    forcedWrapShift: 0,
    lastTop: null,
  }
}

export interface MeasureSlice {
  readonly candidates: PositionedCandidate[]
  readonly done: boolean
  /** The planner decided to reuse the rest of the old layout: measuring may stop. */
  readonly reused: boolean
}

/** What plans the candidates while they are measured (the page layout planner). */
export interface CandidatePlanner {
  /** Plans one candidate; true once the rest of the old layout is reused. */
  processCandidate(candidate: PositionedCandidate): boolean
  /** Whether a candidate between `top` and `bottom` could change the plan; if not, it need not be planned. */
  matters(top: number, bottom: number): boolean
}

/**
 * Measures candidates until the document ends or `budgetMs` have passed since the call began. With a
 * planner, each candidate is planned as soon as it is measured, measuring stops once the planner reuses
 * the old layout, and the lines of a textblock are measured only where the planner needs them (only a
 * textblock that reaches a page's edge can hold a break).
 */
export function measureSlice(state: MeasureState, planner?: CandidatePlanner): MeasureSlice {
  const began = performance.now()
  const candidates: PositionedCandidate[] = []
  let reused = false
  const emit = (candidate: PositionedCandidate) => {
    candidates.push(candidate)
    if (planner?.processCandidate(candidate)) reused = true
    return reused
  }
  const viewRect = state.view.dom.getBoundingClientRect()
  for (;;) {
    const next = state.iterator.next()
    if (next.done) return { candidates, done: true, reused }
    measureCandidate(state, next.value, viewRect, emit, planner)
    if (reused) return { candidates, done: false, reused }
    if (performance.now() - began >= state.budgetMs) return { candidates, done: false, reused }
  }
}

function asElement(dom: globalThis.Node | null | undefined): HTMLElement | null {
  const element = dom?.nodeType === 3 ? dom.parentElement : dom
  return element instanceof HTMLElement ? element : null
}

/**
 * The description ProseMirror's view keeps on each element it renders (`pmViewDesc`, outside its typed
 * interface): the node it shows, and its children by position.
 */
interface RenderedDesc {
  readonly node?: Node | null
  readonly border: number
  readonly nodeDOM: globalThis.Node
  descAt(pos: number): RenderedDesc | undefined
}

function descOf(element: Element | null): RenderedDesc | undefined {
  return (element as { pmViewDesc?: RenderedDesc } | null)?.pmViewDesc
}

// How many siblings (spacers and other widgets) may stand between two top-level elements.
const siblingSearchLimit = 8

// A candidate's element. `nodeDOM` counts through the top-level nodes from the document's start at every
// call, which makes a long document's layout quadratic: the element of a top-level node is looked for
// after the one found last, and a nested candidate's inside its top-level node's rendering, each checked
// against the node it must show; `nodeDOM` answers whatever that does not find.
function elementOf(state: MeasureState, candidate: BreakCandidate): HTMLElement | null {
  const { view } = state
  const top = candidate.top
  if (!top) return asElement(view.nodeDOM(candidate.pos))
  let element: Element | null = null
  if (state.lastTop?.index === top.index) element = state.lastTop.element
  else if (state.lastTop?.index === top.index - 1) {
    let sibling = state.lastTop.element.nextElementSibling
    for (let step = 0; sibling && step < siblingSearchLimit; step++, sibling = sibling.nextElementSibling) {
      if (descOf(sibling)?.node === top.node) {
        element = sibling
        break
      }
    }
  }
  if (!element || descOf(element)?.node !== top.node) element = asElement(view.nodeDOM(top.pos))
  if (!element) return null
  state.lastTop = { index: top.index, element }
  const desc = descOf(element)
  if (desc?.node !== top.node) return asElement(view.nodeDOM(candidate.pos))
  if (candidate.pos === top.pos) return asElement(desc.nodeDOM)
  const inner = desc.descAt(candidate.pos - top.pos - desc.border)
  if (inner?.node === candidate.node) return asElement(inner.nodeDOM)
  return asElement(view.nodeDOM(candidate.pos))
}

// The position before the list item whose first child the textblock is, so that a break before the
// item's first line takes its bullet or checkbox along; else the textblock's own position.
function anchorOf(doc: Node, candidate: BreakCandidate): number {
  const { pos } = candidate
  if (candidate.keepTogether) return pos
  if (candidate.top) return candidate.listItemPos ?? pos
  const resolved = doc.resolve(pos)
  if (resolved.depth > 0 && resolved.index() === 0 && listItemTypes.has(resolved.parent.type.name)) return resolved.before()
  return pos
}

function measureGeometry(
  state: MeasureState,
  candidate: BreakCandidate,
  element: HTMLElement,
  anchor: number,
  rect: DOMRect,
  viewRect: DOMRect,
  wantLines: boolean,
): NodeGeometry {
  const { view, breakOffsets: offsets } = state
  const { node, pos } = candidate
  const top = rect.top - viewRect.top - offsets.getOffsetAtPos(pos)
  const geometryOf = (box: DOMRect, innerOffset: number, lines: readonly LineGeometry[] | null): NodeGeometry => ({
    revision: state.cache.layoutRevision,
    width: box.width,
    height: Math.max(1, box.bottom - viewRect.top - innerOffset - top),
    blockAnchorOffset: 0,
    lines,
    previous: null,
    next: null,
  })
  const lastInside = offsets.getOffsetAtPos(Math.max(pos, pos + node.nodeSize - 1))
  if (candidate.keepTogether) {
    return { ...geometryOf(rect, lastInside, []), blockAnchorOffset: wantLines ? anchorOffsetOf(view, anchor, viewRect, offsets, top) : Number.NaN }
  }
  const spacers = Array.from(element.querySelectorAll<HTMLElement>(".pm-page-break--inline"))
  const frame: LineFrame = { view, node, pos, viewRect, offsets, top }
  if (spacers.length === 0) return geometryOf(rect, lastInside, wantLines ? linesOf(frame, element, rect, false) : null)
  // An old inline spacer ends its line where it stands. Where the line would end there anyway, the lines
  // are read as they stand; else the spacers are hidden while the textblock is measured, so that the
  // lines wrap as they will once the spacers move (hiding costs the engine a layout of the document).
  const boxes = lineBoxesOf(element, rect)
  if (spacersStartLines(view, element, spacers, boxes)) return geometryOf(rect, lastInside, linesFromBoxes(frame, boxes, false))
  for (const spacer of spacers) spacer.style.display = "none"
  try {
    // Nothing inside the textblock is displaced by a hidden spacer.
    const hiddenRect = element.getBoundingClientRect()
    return geometryOf(hiddenRect, offsets.getOffsetAtPos(pos), linesOf(frame, element, hiddenRect, true))
  } finally {
    for (const spacer of spacers) spacer.style.removeProperty("display")
  }
}

// Only a keep-together block's spacer offset comes from its anchor; a textblock's comes from its gap.
function anchorOffsetOf(view: EditorView, anchor: number, viewRect: DOMRect, offsets: BreakOffsetMap, top: number): number {
  try {
    return view.coordsAtPos(anchor, -1).top - viewRect.top - offsets.getOffsetBeforePos(anchor) - top
  } catch {
    // A position without coordinates keeps the node's own top.
    return 0
  }
}

// Whether every old inline spacer in the textblock stands where its line would begin without it: after a
// space or a hard line break, at the start of a line of the current layout, with a word after it that
// would not fit at the end of the line before. Doubtful cases answer false.
function spacersStartLines(view: EditorView, element: HTMLElement, spacers: readonly HTMLElement[], boxes: readonly LineBox[]): boolean {
  const style = getComputedStyle(element)
  if (style.textAlign === "justify") return false
  const contentWidth = element.clientWidth - (Number.parseFloat(style.paddingLeft) || 0) - (Number.parseFloat(style.paddingRight) || 0)
  return spacers.every((spacer) => spacerStartsLine(view, element, spacer, boxes, contentWidth))
}

const wordSearchLength = 200

function spacerStartsLine(view: EditorView, element: HTMLElement, spacer: HTMLElement, boxes: readonly LineBox[], contentWidth: number): boolean {
  const walker = document.createTreeWalker(element, NodeFilter.SHOW_TEXT)
  walker.currentNode = spacer
  const after = walker.nextNode() as Text | null
  if (!after || after.length === 0) return false
  let at: number
  try {
    at = view.posAtDOM(after, 0)
  } catch {
    return false
  }
  // A spacer ends the line before it, so the text after it starts a line.
  const lineIndex = boxes.findIndex((box) => box.fragments.some((fragment) => fragment.text === after && fragment.index === 0))
  if (lineIndex < 1) return false
  const doc = view.state.doc
  const resolved = doc.resolve(at)
  const before = resolved.nodeBefore
  if (before?.type.name === "hard_break") return true
  if (!before?.isText || !/\s$/.test(before.text ?? "")) return false
  const following = doc.textBetween(at, Math.min(resolved.end(), at + wordSearchLength), "\n", "\n")
  const wordLength = following.search(/\s/)
  if (wordLength === 0 || (wordLength < 0 && at + following.length < resolved.end())) return false
  let end: { node: globalThis.Node; offset: number }
  try {
    end = view.domAtPos(at + (wordLength < 0 ? following.length : wordLength), -1)
  } catch {
    return false
  }
  const range = document.createRange()
  range.setStart(after, 0)
  range.setEnd(end.node, end.offset)
  const rects = Array.from(range.getClientRects()).filter((item) => item.width > 0)
  range.detach()
  if (rects.length === 0 || rects.some((item) => Math.abs(item.top - rects[0].top) > layoutTolerancePx)) return false
  const wordWidth = rects.reduce((sum, item) => sum + item.width, 0)
  const previous = boxes[lineIndex - 1]
  // The line before may or may not count its trailing space: only a word that misses even without it is
  // sure to wrap.
  return previous.right - previous.left + wordWidth > contentWidth + 1
}

/** A text node's part on one line. */
interface Fragment {
  readonly top: number
  readonly text: Text
  /** Which of the text node's lines. */
  readonly index: number
  /** Where in the text the line probably begins. */
  readonly guess: number
}

interface LineBox {
  left: number
  right: number
  top: number
  bottom: number
  readonly fragments: Fragment[]
}

function lineBoxesOf(element: HTMLElement, rect: DOMRect): LineBox[] {
  const boxes = textLineBoxes(element)
  if (boxes.length === 0) {
    const style = getComputedStyle(element)
    const lineHeight = Number.parseFloat(style.lineHeight) || Number.parseFloat(style.fontSize) || 16
    boxes.push({ left: rect.left, right: rect.right, top: rect.top, bottom: Math.min(rect.top + lineHeight, rect.bottom), fragments: [] })
  }
  return boxes
}

/** Whether the textblock holds an old inline spacer: then its lines are displaced inside it. */
function hasInlineSpacer(element: HTMLElement): boolean {
  return element.querySelector(".pm-page-break--inline") !== null
}

/**
 * The lines of a textblock. With `allStarts` false (a textblock without inline spacers) only the lines'
 * extents are read and each line's `textOffset` stays −1 until `resolveTextOffset` finds it: a line start
 * costs a search through the text, and only the lines where a page may end need one.
 */
/** What turns a textblock's line boxes into line geometry: the node and the coordinates' origin. */
interface LineFrame {
  readonly view: EditorView
  readonly node: Node
  readonly pos: number
  readonly viewRect: DOMRect
  readonly offsets: BreakOffsetMap
  /** The node's top, spacers taken out. */
  readonly top: number
}

function linesOf(frame: LineFrame, element: HTMLElement, rect: DOMRect, spacersHidden: boolean, allStarts = true): LineGeometry[] {
  return linesFromBoxes(frame, lineBoxesOf(element, rect), spacersHidden, allStarts)
}

function linesFromBoxes(frame: LineFrame, boxes: readonly LineBox[], spacersHidden: boolean, allStarts = true): LineGeometry[] {
  const { view, node, pos, viewRect, offsets, top } = frame
  const range = document.createRange()
  const lines = boxes.map((box) => {
    if (!allStarts) {
      const shift = viewRect.top + offsets.getOffsetAtPos(pos)
      return { topOffset: box.top - shift - top, bottomOffset: box.bottom - shift - top, textOffset: -1 }
    }
    const textOffset = textOffsetOf(view, range, box, node, pos)
    const shift = viewRect.top + (spacersHidden ? offsets.getOffsetAtPos(pos) : offsets.getOffsetAtPos(pos + textOffset))
    return { topOffset: box.top - shift - top, bottomOffset: box.bottom - shift - top, textOffset }
  })
  range.detach()
  return lines
}

// The offset of a line's first position from the textblock's position, clamped into the node; its first
// inner position when the line's text has no position.
function textOffsetOf(view: EditorView, range: Range, box: LineBox, node: Node, pos: number): number {
  let first: number | null = null
  for (const fragment of box.fragments) {
    const offset = fragment.index === 0 ? 0 : firstOffsetOnLine(range, fragment.text, fragment.top, 0, fragment.guess)
    try {
      const at = view.posAtDOM(fragment.text, offset)
      if (first === null || at < first) first = at
    } catch {
      // A text node outside the document's own content.
    }
  }
  return Math.max(0, Math.min((first ?? pos + 1) - pos, Math.max(0, node.nodeSize - 1)))
}

/**
 * Finds the start of a line measured without it, from the textblock as it stands (the same node at the same
 * width: the same lines, whatever old spacers stand in it now).
 */
function resolveTextOffset(view: EditorView, node: Node, pos: number, element: HTMLElement, rect: DOMRect, lines: readonly LineGeometry[], index: number): void {
  const boxes = lineBoxesOf(element, rect)
  let box = boxes[index]
  if (boxes.length !== lines.length) {
    // Lines cut differently now (should not happen): the box nearest to where the line stood.
    const wanted = rect.top + lines[index].topOffset
    box = boxes.reduce((best, item) => (Math.abs(item.top - wanted) < Math.abs(best.top - wanted) ? item : best))
  }
  const range = document.createRange()
  ;(lines[index] as { textOffset: number }).textOffset = textOffsetOf(view, range, box, node, pos)
  range.detach()
}

// The visual lines of a textblock from its text nodes' client rectangles, each with the text nodes that
// stand on it, from which its first document position is found when needed. The position comes from the
// text itself rather than from a hit test at the line's left edge: hit tests only answer inside the
// viewport, and most lines of a long document lie outside it (in Chromium and in WebKitGTK alike).
function textLineBoxes(element: HTMLElement): LineBox[] {
  const range = document.createRange()
  const pieces: { left: number; right: number; top: number; bottom: number; fragment: Fragment }[] = []
  const walker = document.createTreeWalker(element, NodeFilter.SHOW_TEXT)
  for (let text = walker.nextNode() as Text | null; text; text = walker.nextNode() as Text | null) {
    if (!/\S/.test(text.data)) continue
    range.selectNodeContents(text)
    const rects = Array.from(range.getClientRects()).filter((item) => item.width > 0 || item.height > 0)
    const total = rects.reduce((sum, item) => sum + item.width, 0)
    let widthBefore = 0
    rects.forEach((item, index) => {
      // Characters are about equally wide, so the share of the width before a fragment is a close guess.
      const guess = total > 0 ? Math.round((text.length * widthBefore) / total) : 0
      widthBefore += item.width
      pieces.push({ left: item.left, right: item.right, top: item.top, bottom: item.bottom, fragment: { top: item.top, text, index, guess } })
    })
  }
  range.detach()
  pieces.sort((a, b) => a.top - b.top || a.left - b.left)
  const lines: LineBox[] = []
  for (const piece of pieces) {
    const line = lines.at(-1)
    if (!line || Math.abs(piece.top - line.top) > layoutTolerancePx) {
      lines.push({ left: piece.left, right: piece.right, top: piece.top, bottom: piece.bottom, fragments: [piece.fragment] })
      continue
    }
    line.left = Math.min(line.left, piece.left)
    line.right = Math.max(line.right, piece.right)
    line.top = Math.min(line.top, piece.top)
    line.bottom = Math.max(line.bottom, piece.bottom)
    line.fragments.push(piece.fragment)
  }
  return lines
}

// The first character of `text` (from `from` on) that stands on the line starting at `lineTop`: the
// first whose box's middle lies below that top (box tops differ a little between engines and fonts), and
// never a space, which hangs at the end of the line before in wrapped white space. The search gallops
// out from `guess`, then halves the bracket it found.
function firstOffsetOnLine(range: Range, text: Text, lineTop: number, from: number, guess: number): number {
  const last = text.length - 1
  const onLine = (offset: number) => {
    range.setStart(text, offset)
    range.setEnd(text, offset + 1)
    // At a wrap, WebKitGTK also reports an empty box at the end of the line before: the last box is the
    // character's own.
    const boxes = range.getClientRects()
    const box = boxes[boxes.length - 1] ?? range.getBoundingClientRect()
    return (box.top + box.bottom) / 2 >= lineTop
  }
  let low: number
  let high: number
  const start = Math.max(from, Math.min(guess, last))
  if (onLine(start)) {
    high = start
    let step = 1
    low = start - step
    while (low > from && onLine(low)) {
      high = low
      step *= 2
      low = high - step
    }
    low = Math.max(from, low)
  } else {
    low = start + 1
    let step = 1
    high = Math.min(last + 1, low + step)
    while (high <= last && !onLine(high)) {
      low = high + 1
      step *= 2
      high = Math.min(last + 1, low + step)
    }
  }
  // Invariant: every offset below `low` lies on an earlier line, `high` (when ≤ last) on this one or later.
  while (low < high) {
    const middle = (low + high) >>> 1
    if (onLine(middle)) high = middle
    else low = middle + 1
  }
  while (low < last && /\s/.test(text.data[low])) low++
  return Math.min(low, Math.max(0, last))
}

function measureCandidate(
  state: MeasureState,
  candidate: BreakCandidate,
  viewRect: DOMRect,
  emit: (candidate: PositionedCandidate) => boolean,
  planner: CandidatePlanner | undefined,
): void {
  const { view, cache } = state
  const element = elementOf(state, candidate)
  if (!element) return
  const rect = element.getBoundingClientRect()
  if (rect.width === 0 || rect.height === 0) return
  const { node, pos } = candidate
  const anchor = anchorOf(view.state.doc, candidate)
  let geometry = cache.get(node, rect.width)
  if (!geometry) {
    geometry = measureGeometry(state, candidate, element, anchor, rect, viewRect, planner === undefined)
    cache.set(node, geometry)
  }
  const { top, gapBefore } = layoutTop(state, candidate, geometry, rect, viewRect)
  state.previous = { node, pos, geometry, bottom: top + geometry.height }
  if (!candidate.keepTogether && element.querySelector(".pm-page-break--inline")) {
    const innerSpacers = state.breakOffsets.getOffsetAtPos(pos + node.nodeSize - 1) - state.breakOffsets.getOffsetAtPos(pos)
    state.forcedWrapShift += Math.max(0, rect.height - innerSpacers - geometry.height)
  }
  if (candidate.keepTogether) {
    if (pos < state.startPos) return
    // A block that fits on its page changes nothing: its anchor is not needed.
    if (planner && !planner.matters(top, top + geometry.height)) return
    const placement: BreakPlacement = candidate.breakPlacement ?? "block"
    if (placement !== "table-row" && Number.isNaN(geometry.blockAnchorOffset)) {
      geometry.blockAnchorOffset = anchorOffsetOf(view, anchor, viewRect, state.breakOffsets, rect.top - viewRect.top - state.breakOffsets.getOffsetAtPos(pos))
    }
    emit({
      pos: candidate.breakPos ?? anchor,
      top,
      bottom: top + geometry.height,
      spacerOffset: placement === "table-row" ? 0 : -geometry.blockAnchorOffset,
      keepTogether: true,
      placement,
      ...(candidate.tableColumnCount === undefined ? {} : { tableColumnCount: candidate.tableColumnCount }),
    })
    return
  }
  if (geometry.lines === null) {
    // Text boxes may stand a little outside their block (a line height below the font's own, raised text).
    if (planner && !planner.matters(top - lineOverhangPx, top + geometry.height + lineOverhangPx)) return
    if (hasInlineSpacer(element)) {
      geometry.lines = measureGeometry(state, candidate, element, anchor, rect, viewRect, true).lines
    } else {
      const elementTop = rect.top - viewRect.top - state.breakOffsets.getOffsetAtPos(pos)
      const frame: LineFrame = { view, node, pos, viewRect, offsets: state.breakOffsets, top: elementTop }
      geometry.lines = linesOf(frame, element, rect, false, planner === undefined)
    }
  }
  const lines = geometry.lines ?? []
  const inListItem = anchor !== pos || (candidate.inListItem ?? insideListItem(view.state.doc, pos))
  for (const [index, line] of lines.entries()) {
    const lineTop = top + line.topOffset
    const lineBottom = top + line.bottomOffset
    // A line that fits on its page changes nothing: its start is not needed.
    if (planner && !planner.matters(lineTop, lineBottom)) continue
    if (index > 0 && line.textOffset < 0) resolveTextOffset(view, node, pos, element, rect, lines, index)
    const breakPos = index === 0 ? anchor : pos + line.textOffset
    if (breakPos < state.startPos) continue
    const stop = emit({
      pos: breakPos,
      top: lineTop,
      bottom: lineBottom,
      spacerOffset: index === 0 && !inListItem ? Math.max(0, gapBefore) : 0,
      keepTogether: false,
      placement: index === 0 ? "block" : "inline",
    })
    if (stop) return
  }
}

/** How far a textblock's text boxes may reach beyond its own box. */
const lineOverhangPx = 16

function insideListItem(doc: Node, pos: number): boolean {
  const resolved = doc.resolve(pos)
  for (let depth = resolved.depth; depth > 0; depth--) if (listItemTypes.has(resolved.node(depth).type.name)) return true
  return false
}

// The node's top in spacer-free coordinates and its gap to the node measured before it: chained from that
// node when the two are linked at these positions (no layout read), else read from the DOM, and the gap
// recorded in both geometries.
function layoutTop(state: MeasureState, candidate: BreakCandidate, geometry: NodeGeometry, rect: DOMRect, viewRect: DOMRect): { top: number; gapBefore: number } {
  const previous = state.previous
  const { node, pos } = candidate
  const measured = () => rect.top - viewRect.top - state.breakOffsets.getOffsetAtPos(pos) - state.forcedWrapShift
  if (!previous) return { top: measured(), gapBefore: geometry.previous?.gap ?? 0 }
  const linked = (link: NeighbourLink | null, other: Node, otherPos: number, ownPos: number) =>
    link !== null && link.node === other && link.nodePos === otherPos && link.ownPos === ownPos
  const before = geometry.previous
  if (linked(before, previous.node, previous.pos, pos)) return { top: previous.bottom + before!.gap, gapBefore: before!.gap }
  const after = previous.geometry.next
  if (linked(after, node, pos, previous.pos)) return { top: previous.bottom + after!.gap, gapBefore: after!.gap }
  const top = measured()
  const gap = top - previous.bottom
  geometry.previous = { node: previous.node, nodePos: previous.pos, ownPos: pos, gap }
  previous.geometry.next = { node, nodePos: pos, ownPos: previous.pos, gap }
  return { top, gapBefore: gap }
}
