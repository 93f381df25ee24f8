/**
 * A press in the white margins beside the text (the editor element's parent or the scroll container
 * itself) selects text as a press on the line would, and dragging near the top or bottom edge scrolls.
 */
import { TextSelection } from "prosemirror-state"
import type { EditorView } from "prosemirror-view"

const edgeBand = 32
const maxStep = 28
const stepFactor = 0.35

/** How far a scroll step goes for a pointer at `y`: negative upward, positive downward, 0 between the bands. */
export function edgeScrollStep(y: number, top: number, bottom: number): number {
  if (y < top + edgeBand) return -Math.min(maxStep, (top + edgeBand - y) * stepFactor)
  if (y > bottom - edgeBand) return Math.min(maxStep, (y - (bottom - edgeBand)) * stepFactor)
  return 0
}

function clampInto(x: number, y: number, a: DOMRect, b: DOMRect): { left: number; top: number } {
  const left = Math.max(a.left, b.left) + 1
  const right = Math.min(a.right, b.right) - 1
  const top = Math.max(a.top, b.top) + 1
  const bottom = Math.min(a.bottom, b.bottom) - 1
  return { left: Math.min(Math.max(x, left), Math.max(left, right)), top: Math.min(Math.max(y, top), Math.max(top, bottom)) }
}

/** The nearest ancestor that scrolls vertically, or null. */
export function scrollingAncestor(element: HTMLElement): HTMLElement | null {
  for (let at = element.parentElement; at; at = at.parentElement) {
    const overflow = getComputedStyle(at).overflowY
    if (overflow === "auto" || overflow === "scroll") return at
  }
  return null
}

/** Attaches margin selection to `view`; returns the detach function. */
export function attachMarginSelection(view: EditorView): () => void {
  const parent = view.dom.parentElement
  const container = view.dom.closest<HTMLElement>(".pm-editor")
  const scroller = scrollingAncestor(view.dom)
  if (!parent) return () => {}
  let anchor: number | null = null
  let pointer = { x: 0, y: 0 }
  let frame = 0

  const positionAt = (x: number, y: number): number | null => {
    const area = (scroller ?? parent).getBoundingClientRect()
    const point = clampInto(x, y, view.dom.getBoundingClientRect(), area)
    return view.posAtCoords(point)?.pos ?? null
  }
  const select = (head: number) => {
    const from = anchor ?? head
    const selection = TextSelection.between(view.state.doc.resolve(from), view.state.doc.resolve(head))
    view.dispatch(view.state.tr.setSelection(selection).setMeta("pointer", true))
  }
  const stopScrolling = () => {
    if (frame) cancelAnimationFrame(frame)
    frame = 0
  }
  const scrollStep = () => {
    frame = 0
    if (anchor === null || !scroller) return
    const box = scroller.getBoundingClientRect()
    const step = edgeScrollStep(pointer.y, box.top, box.bottom)
    if (step === 0) return
    const before = scroller.scrollTop
    scroller.scrollTop += step
    if (scroller.scrollTop === before) return
    const head = positionAt(pointer.x, pointer.y)
    if (head !== null) select(head)
    frame = requestAnimationFrame(scrollStep)
  }
  const move = (event: PointerEvent) => {
    if (anchor === null) return
    pointer = { x: event.clientX, y: event.clientY }
    const head = positionAt(pointer.x, pointer.y)
    if (head !== null) select(head)
    if (!frame) frame = requestAnimationFrame(scrollStep)
  }
  const release = () => {
    anchor = null
    stopScrolling()
    window.removeEventListener("pointermove", move)
    window.removeEventListener("pointerup", release)
  }
  const press = (event: PointerEvent) => {
    if (event.button !== 0) return
    if (event.target !== parent && event.target !== container) return
    const head = positionAt(event.clientX, event.clientY)
    if (head === null) return
    event.preventDefault()
    view.focus()
    anchor = event.shiftKey ? view.state.selection.anchor : head
    pointer = { x: event.clientX, y: event.clientY }
    select(head)
    window.addEventListener("pointermove", move)
    window.addEventListener("pointerup", release)
  }
  const targets = [parent, container].filter((element): element is HTMLElement => element !== null)
  for (const target of targets) target.addEventListener("pointerdown", press)
  return () => {
    release()
    for (const target of targets) target.removeEventListener("pointerdown", press)
  }
}
