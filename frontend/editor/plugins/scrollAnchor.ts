// Keeps the visible text in place across updates in an engine without scroll anchoring (WebKit).
//
// There, the view keeps the scroll position itself: before every update it probes down the viewport with
// `elementFromPoint` every 5 px until it meets an element of the document, and after the update it puts that
// element back where it was. In a long document each probe is a hit test of every top-level block, several
// milliseconds in WebKitGTK, and the page margin above the first block alone takes a dozen probes: most of
// a keystroke's time. This plugin tells the view that the engine anchors, so that it skips its probes, and
// does the same work itself around `updateState` with a bisection of the top-level blocks by their boxes.
import { Plugin, type EditorState } from "prosemirror-state"
import type { EditorView } from "prosemirror-view"

// How far above the visible top an anchor may start, as the view's own probe allows.
const anchorSlack = 20

interface ScrollPosition {
  readonly element: Element
  readonly top: number
  readonly left: number
}

interface Anchor {
  readonly element: Element
  readonly top: number
}

/** Every ancestor of `dom` with its scroll offsets, up to the document's scrolling element. */
function scrollPositions(dom: Element): ScrollPosition[] {
  const positions: ScrollPosition[] = []
  for (let element: Element | null = dom; element; element = element.parentElement) {
    positions.push({ element, top: element.scrollTop, left: element.scrollLeft })
  }
  return positions
}

/**
 * The first top-level element of the document that starts at most 20 px above the visible top and within
 * the window; null when none does. Blocks lie one below the other, so their tops can be bisected.
 */
export function findScrollAnchor(dom: Element): Anchor | null {
  const box = dom.getBoundingClientRect()
  const visibleTop = Math.max(0, box.top)
  const blocks = dom.children
  let low = 0
  let high = blocks.length
  while (low < high) {
    const middle = (low + high) >> 1
    if (blocks[middle].getBoundingClientRect().top < visibleTop - anchorSlack) low = middle + 1
    else high = middle
  }
  for (let index = low; index < blocks.length; index++) {
    const rect = blocks[index].getBoundingClientRect()
    if (rect.top >= Math.min(window.innerHeight, box.bottom)) return null
    // An element without a box (hidden, or a zero-sized widget) says nothing about where the text is.
    if (rect.height > 0) return { element: blocks[index], top: rect.top }
  }
  return null
}

function restore(positions: readonly ScrollPosition[], anchor: Anchor | null): void {
  const moved = anchor?.element.isConnected ? anchor.element.getBoundingClientRect().top - anchor.top : 0
  for (const { element, top, left } of positions) {
    if (element.scrollTop !== top + moved) element.scrollTop = top + moved
    if (element.scrollLeft !== left) element.scrollLeft = left
  }
}

// The view counts the requests to scroll to the selection in each state; a higher count means this update
// scrolls, which it does itself.
const scrollRequests = (state: EditorState) => (state as unknown as { scrollToSelection?: number }).scrollToSelection

/** Whether the view keeps the scroll position itself in this update: neither scrolling to the selection nor resetting. */
function keepsPosition(previous: EditorState, next: EditorState): boolean {
  const before = scrollRequests(previous)
  const after = scrollRequests(next)
  if (before === undefined || after === undefined || after > before) return false
  return !(previous.plugins !== next.plugins && !previous.doc.eq(next.doc))
}

/** Whether the engine anchors scrolling itself, in which case the view does nothing here either. */
const engineAnchorsScroll = (dom: HTMLElement) => dom.style.overflowAnchor != null

/** Installs the replacement on `view`; answers how to take it off again. */
function anchorScrolling(view: EditorView): () => void {
  const style = view.dom.style
  const previous = Object.getOwnPropertyDescriptor(style, "overflowAnchor")
  Object.defineProperty(style, "overflowAnchor", { value: "", configurable: true, writable: true })
  view.updateState = (state: EditorState) => {
    const keep = keepsPosition(view.state, state)
    const positions = keep ? scrollPositions(view.dom) : []
    const anchor = keep ? findScrollAnchor(view.dom) : null
    Object.getPrototypeOf(view).updateState.call(view, state)
    if (keep) restore(positions, anchor)
  }
  return () => {
    delete (view as { updateState?: unknown }).updateState
    if (previous) Object.defineProperty(style, "overflowAnchor", previous)
    else delete (style as { overflowAnchor?: unknown }).overflowAnchor
  }
}

export function scrollAnchorPlugin(): Plugin {
  return new Plugin({
    view(view) {
      if (engineAnchorsScroll(view.dom)) return {}
      return { destroy: anchorScrolling(view) }
    },
  })
}
