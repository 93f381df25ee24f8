// A drawn caret for plain text fields (the editor draws its own). It follows the field's caret for a
// short while after anything that can move it, one update per animation frame.

const textInputTypes = new Set(["text", "search", "url", "tel", "email", "password", "number"])
const updateWindowMs = 700
const stableFramesToStop = 3

type TextField = HTMLInputElement | HTMLTextAreaElement

/** Whether focus on this element draws the caret. */
export function isCaretTracked(element: Element | null): element is HTMLElement {
  if (element instanceof HTMLTextAreaElement) return !element.readOnly && !element.disabled
  if (element instanceof HTMLInputElement) return textInputTypes.has(element.type) && !element.readOnly && !element.disabled
  return element instanceof HTMLElement && element.isContentEditable === true && !element.closest(".ProseMirror")
}

interface CaretBox {
  readonly left: number
  /** The line's top and height; the caret is centred on it. */
  readonly lineTop: number
  readonly lineHeight: number
}

const mirroredProperties = [
  "boxSizing", "borderTopWidth", "borderRightWidth", "borderBottomWidth", "borderLeftWidth", "paddingTop", "paddingRight",
  "paddingBottom", "paddingLeft", "fontStyle", "fontVariant", "fontWeight", "fontStretch", "fontSize", "fontFamily",
  "lineHeight", "letterSpacing", "wordSpacing", "textAlign", "textTransform", "textIndent", "tabSize",
] as const

function px(value: string): number {
  const number = parseFloat(value)
  return Number.isFinite(number) ? number : 0
}

let mirror: HTMLDivElement | null = null

/** Where the caret of a text field is, measured in an off-screen copy of the field's text box. */
function fieldCaret(field: TextField, style: CSSStyleDeclaration): CaretBox | null {
  const index = field.selectionStart ?? field.value.length
  if (field.selectionEnd !== null && field.selectionEnd !== index) return null
  mirror ??= document.createElement("div")
  const copy = mirror
  copy.removeAttribute("style")
  for (const property of mirroredProperties) copy.style[property] = style[property]
  const area = field instanceof HTMLTextAreaElement
  Object.assign(copy.style, {
    position: "absolute",
    top: "0",
    left: "-9999px",
    visibility: "hidden",
    borderStyle: "solid",
    overflow: "hidden",
    width: style.width,
    whiteSpace: area ? "pre-wrap" : "pre",
    overflowWrap: area ? "break-word" : "normal",
  })
  const text = field.type === "password" ? "•".repeat(field.value.length) : field.value
  const marker = document.createElement("span")
  marker.textContent = text[index] ?? "\u200b"
  copy.replaceChildren(document.createTextNode(text.slice(0, index)), marker)
  document.body.append(copy)
  const markerLeft = marker.offsetLeft
  const markerTop = marker.offsetTop
  const markerHeight = marker.offsetHeight
  copy.remove()

  const box = field.getBoundingClientRect()
  const left = box.left + markerLeft - field.scrollLeft
  if (area) return { left, lineTop: box.top + markerTop - field.scrollTop, lineHeight: markerHeight }
  const contentTop = box.top + px(style.borderTopWidth) + px(style.paddingTop)
  const contentHeight = field.clientHeight - px(style.paddingTop) - px(style.paddingBottom)
  return { left, lineTop: contentTop, lineHeight: contentHeight }
}

function editableCaret(element: HTMLElement): CaretBox | null {
  const selection = document.getSelection()
  if (!selection || selection.rangeCount === 0 || !selection.isCollapsed || !element.contains(selection.anchorNode)) return null
  const range = selection.getRangeAt(0)
  let rect: DOMRect | undefined = range.getClientRects()[0]
  if (!rect) {
    const node = range.startContainer
    rect = (node instanceof Element ? node : node.parentElement ?? element).getBoundingClientRect()
  }
  return { left: rect.left, lineTop: rect.top, lineHeight: rect.height }
}

/** Starts drawing the caret of focused text fields. Call once, at boot. */
export function startCaretTracking(): void {
  let tracked: HTMLElement | null = null
  let nativeCaretColour = ""
  let composing = false
  let until = 0
  let frame = 0
  let lastBox = ""
  let stableFrames = 0
  let shownAt = ""
  const caret = document.createElement("div")
  caret.className = "custom-caret"
  caret.style.display = "none"
  caret.setAttribute("aria-hidden", "true")

  const hide = () => {
    caret.style.display = "none"
    shownAt = ""
  }
  const stop = () => {
    if (tracked) tracked.style.caretColor = nativeCaretColour
    tracked = null
    hide()
  }
  const track = (element: HTMLElement) => {
    if (tracked === element) return
    stop()
    tracked = element
    nativeCaretColour = element.style.caretColor
  }

  const update = () => {
    const element = tracked
    if (!element) return hide()
    if (!element.isConnected) return stop()
    if (document.activeElement !== element || composing) return hide()
    const style = getComputedStyle(element)
    const box = element instanceof HTMLInputElement || element instanceof HTMLTextAreaElement ? fieldCaret(element, style) : editableCaret(element)
    element.style.caretColor = "transparent"
    if (!box) return hide()
    const fontSize = px(style.fontSize) || 16
    const height = Math.round(fontSize * 1.25)
    const top = box.lineTop + (box.lineHeight - height) / 2
    const visible = element.getBoundingClientRect()
    if (box.lineTop + box.lineHeight < visible.top || box.lineTop > visible.bottom || box.left < visible.left - 1 || box.left > visible.right + 1) return hide()
    const at = `${box.left},${top},${height}`
    Object.assign(caret.style, { display: "block", left: `${box.left}px`, top: `${top}px`, height: `${height}px`, backgroundColor: style.color })
    if (!caret.isConnected) document.body.append(caret)
    if (at !== shownAt) {
      // Moving or reappearing restarts the blink with the caret showing.
      caret.style.animation = "none"
      void caret.offsetWidth
      caret.style.animation = ""
      shownAt = at
    }
  }

  const tick = () => {
    frame = 0
    update()
    const rect = tracked?.getBoundingClientRect()
    const box = rect ? `${rect.left},${rect.top},${rect.width},${rect.height}` : ""
    stableFrames = box === lastBox ? stableFrames + 1 : 0
    lastBox = box
    if (performance.now() < until && stableFrames < stableFramesToStop) frame = requestAnimationFrame(tick)
  }
  const schedule = () => {
    until = performance.now() + updateWindowMs
    stableFrames = 0
    lastBox = ""
    if (!frame) frame = requestAnimationFrame(tick)
  }

  document.addEventListener("focusin", (event) => {
    if (isCaretTracked(event.target as Element)) track(event.target as HTMLElement)
    else stop()
    schedule()
  })
  document.addEventListener("focusout", () => {
    stop()
    schedule()
  })
  document.addEventListener("compositionstart", () => {
    composing = true
    schedule()
  })
  document.addEventListener("compositionend", () => {
    composing = false
    schedule()
  })
  for (const name of ["selectionchange", "input", "keydown", "mouseup"]) document.addEventListener(name, schedule)
  document.addEventListener("scroll", schedule, true)
  window.addEventListener("resize", schedule)
}
