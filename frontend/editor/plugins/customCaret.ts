/**
 * The editor's drawn caret: the engine's own caret is made transparent and a caret element of the frame's
 * kind is drawn at the selection, one render per animation frame after anything that can move it.
 */
import { Plugin, PluginKey, TextSelection } from "prosemirror-state"
import type { EditorView } from "prosemirror-view"

export const customCaretKey = new PluginKey("customCaret")

/** How long a moved caret stays solid before it blinks again, in ms: less than its visible half. */
const solidAfterMove = 500

/** The caret's height for a font size: the frame's rule, 16 px when the size is unknown. */
export function caretHeight(fontSize: number): number {
  return Math.round((Number.isFinite(fontSize) && fontSize > 0 ? fontSize : 16) * 1.25)
}

class CustomCaretView {
  private readonly caret = document.createElement("div")
  private frame = 0
  private composing = false
  private shownAt = ""
  private movedAt = 0
  private blinkTimer = 0

  constructor(private readonly view: EditorView) {
    this.caret.className = "custom-caret"
    this.caret.setAttribute("aria-hidden", "true")
    this.caret.style.display = "none"
    view.dom.parentElement?.append(this.caret)
    view.dom.addEventListener("focus", this.schedule)
    view.dom.addEventListener("blur", this.schedule)
    view.dom.addEventListener("compositionstart", this.compositionStart)
    view.dom.addEventListener("compositionend", this.compositionEnd)
    window.addEventListener("resize", this.schedule)
    this.schedule()
  }

  private readonly compositionStart = () => {
    this.composing = true
    this.schedule()
  }

  private readonly compositionEnd = () => {
    this.composing = false
    this.schedule()
  }

  readonly schedule = () => {
    if (this.frame) cancelAnimationFrame(this.frame)
    this.frame = requestAnimationFrame(() => {
      this.frame = 0
      this.render()
    })
  }

  private hide() {
    this.caret.style.display = "none"
    this.view.dom.style.caretColor = ""
    this.shownAt = ""
  }

  // A moved caret shows at once and blinks again from there. Restarting the blink on every keystroke
  // costs the engine a frame's worth of work in a long document, so the caret stays solid while it keeps
  // moving and its blink resumes in the phase it would have had, restarted at the last move.
  private restartBlink() {
    const { caret } = this
    this.movedAt = performance.now()
    if (!this.blinkTimer) caret.style.animation = "none"
    else clearTimeout(this.blinkTimer)
    this.blinkTimer = window.setTimeout(this.resumeBlink, solidAfterMove)
  }

  private readonly resumeBlink = () => {
    this.blinkTimer = 0
    this.caret.style.animation = ""
    this.caret.style.animationDelay = `${-Math.round(performance.now() - this.movedAt)}ms`
  }

  private render() {
    const { view, caret } = this
    const container = view.dom.parentElement
    const { selection } = view.state
    if (!container || !view.hasFocus() || this.composing || !(selection instanceof TextSelection) || !selection.empty) return this.hide()
    let coords: { left: number; top: number; bottom: number }
    try {
      coords = view.coordsAtPos(selection.head)
    } catch {
      return this.hide()
    }
    const at = view.domAtPos(selection.head)
    const element = at.node instanceof Element ? at.node : at.node.parentElement
    const fontSize = element ? parseFloat(getComputedStyle(element).fontSize) : Number.NaN
    const height = caretHeight(fontSize)
    const box = container.getBoundingClientRect()
    const top = (coords.top + coords.bottom) / 2 - height / 2 - box.top + container.scrollTop
    const left = coords.left - box.left + container.scrollLeft
    // Only what changed is written: each write of the caret's style makes the engine do more work in
    // the frame, and in a long document that work grows with the document.
    if (view.dom.style.caretColor !== "transparent") view.dom.style.caretColor = "transparent"
    if (caret.style.display !== "block") caret.style.display = "block"
    if (caret.style.height !== `${height}px`) caret.style.height = `${height}px`
    const key = `${left},${top},${height}`
    if (key !== this.shownAt) {
      // Placed by a transform in a layer of its own, so that moving it repaints none of the text.
      caret.style.transform = `translate(${left}px, ${top}px)`
      this.restartBlink()
      this.shownAt = key
    }
  }

  update() {
    this.schedule()
  }

  destroy() {
    if (this.frame) cancelAnimationFrame(this.frame)
    clearTimeout(this.blinkTimer)
    const { view } = this
    view.dom.removeEventListener("focus", this.schedule)
    view.dom.removeEventListener("blur", this.schedule)
    view.dom.removeEventListener("compositionstart", this.compositionStart)
    view.dom.removeEventListener("compositionend", this.compositionEnd)
    window.removeEventListener("resize", this.schedule)
    view.dom.style.caretColor = ""
    this.caret.remove()
  }
}

export function customCaretPlugin(): Plugin {
  return new Plugin({ key: customCaretKey, view: (view) => new CustomCaretView(view) })
}
