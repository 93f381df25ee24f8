// The editor harness: one editor view with the editor's own plugin list (`createEditorPlugins`) inside the
// editor's surface, a bare view of the same schema without any plugin, or a plain `contenteditable` element
// holding the same document's HTML with no script at all, for the typing tests and bench/editor. Query:
// `fixture` (see ../layout/fixtures.ts), `view` ("page" or "pageless"), `plugins` ("ours", the default,
// "bare" or "plain").
import { DOMSerializer } from "prosemirror-model"
import { EditorState, TextSelection } from "prosemirror-state"
import { EditorView } from "prosemirror-view"
import { flushSync } from "react-dom"
import { createRoot } from "react-dom/client"
import { encodeDocumentJson } from "../../../document"
import { createEditorPlugins } from "../../../editor/editorPlugins"
import { scrollingAncestor } from "../../../editor/plugins/marginSelection"
import { applyPageCssVariables, EditorSurface, pageCountOf, paginationKey, setPaginationEnabled, waitForPagination } from "../../../editor/pagination"
import { fixture } from "../layout/fixtures"
import { loadFonts } from "../layout/styles"
import { installKeyProbe, type KeyTiming } from "./keyProbe"

const query = new URLSearchParams(location.search)
const plain = query.get("plugins") === "plain"
const bare = query.get("plugins") === "bare" || plain
const pageView = query.get("view") !== "pageless" && !plain
const openedLinks: string[] = []
let view: EditorView | null = null
let plainElement: HTMLElement | null = null

function editor(): EditorView {
  if (!view) throw new Error("The harness has no editor yet")
  return view
}

const nextFrame = () => new Promise<number>((resolve) => requestAnimationFrame(resolve))
// A message posted from an animation frame is delivered after that frame has been painted.
const afterPaint = () =>
  new Promise<void>((resolve) =>
    requestAnimationFrame(() => {
      const channel = new MessageChannel()
      channel.port1.onmessage = () => resolve()
      channel.port2.postMessage(null)
    }),
  )

function rectOf(element: Element | null) {
  if (!element || (element as HTMLElement).style.display === "none") return null
  const { left, top, width, height } = element.getBoundingClientRect()
  return { left, top, width, height }
}

const keyProbe = installKeyProbe()

const harness = {
  /** The document's blocks as text, the selection, and where the drawn caret and the engine's caret are. */
  async state() {
    // A key the engine handles itself (an arrow) reaches the editor's state through the engine's
    // selectionchange event, and the caret follows in the frame after that.
    await new Promise((resolve) => setTimeout(resolve, 50))
    await nextFrame()
    await nextFrame()
    const current = editor()
    const { from, to, empty } = current.state.selection
    const head = current.coordsAtPos(current.state.selection.head)
    const blocks: { type: string; text: string; marks: string[] }[] = []
    current.state.doc.forEach((block) => {
      const marks = new Set<string>()
      block.descendants((node) => void node.marks.forEach((mark) => marks.add(mark.type.name)))
      blocks.push({ type: block.type.name, text: block.textContent, marks: [...marks] })
    })
    return {
      blocks,
      selection: { from, to, empty, text: current.state.doc.textBetween(from, to, "\n") },
      focused: current.hasFocus(),
      caret: rectOf(current.dom.parentElement?.querySelector(".custom-caret") ?? null),
      head: { left: head.left, top: head.top, bottom: head.bottom },
      caretColor: getComputedStyle(current.dom).caretColor,
      openedLinks: [...openedLinks],
    }
  },
  /**
   * Puts the cursor at the start of the first text or the end of the last (every kind types into the same
   * block, so that the peers do the same work) and waits for a paint; the next key pressed is then timed
   * by `keyTiming`.
   */
  async armKey(where: "start" | "end") {
    if (plainElement) {
      plainElement.focus()
      const walker = document.createTreeWalker(plainElement, NodeFilter.SHOW_TEXT, (node) => (node.nodeValue ? NodeFilter.FILTER_ACCEPT : NodeFilter.FILTER_SKIP))
      let text: Node | null = walker.nextNode()
      if (where === "end") for (let next = text; next; next = walker.nextNode()) text = next
      if (!text) throw new Error("The page holds no text")
      window.getSelection()!.collapse(text, where === "start" ? 0 : text.nodeValue!.length)
    } else {
      const current = editor()
      current.focus()
      const { doc } = current.state
      let at = -1
      doc.descendants((node, pos) => {
        if (!node.isTextblock || !node.content.size || (where === "start" && at >= 0)) return !node.isTextblock
        at = where === "start" ? pos + 1 : pos + node.nodeSize - 1
        return false
      })
      if (at < 0) throw new Error("The document holds no text")
      current.dispatch(current.state.tr.setSelection(TextSelection.create(doc, at)).scrollIntoView())
    }
    await afterPaint()
    await afterPaint()
    keyTimings.push(keyProbe.arm())
  },
  /** The text of the block the cursor is in, to check that every kind typed into the same block. */
  typedBlock(): string {
    if (plainElement) {
      const node = window.getSelection()?.anchorNode ?? null
      const block = (node instanceof Element ? node : node?.parentElement)?.closest("p, h1, h2, h3, h4, h5, h6, li, pre, td, th")
      return block?.textContent ?? ""
    }
    return editor().state.selection.$head.parent.textContent
  },
  /** The timing of the key pressed after `armKey`. */
  keyTiming(): Promise<KeyTiming> {
    return keyTimings.shift() ?? Promise.reject(new Error("No key was armed"))
  },
  /**
   * What writing the document's draft costs the page: encoding it as `document.json`, alone and with the
   * parse and second stringify that rewriting its image sources used to add (median of five, ms).
   */
  draftEncoding() {
    const doc = editor().state.doc
    const time = (work: () => void) => {
      const runs: number[] = []
      for (let run = 0; run < 5; run++) {
        const began = performance.now()
        work()
        runs.push(performance.now() - began)
      }
      return runs.sort((a, b) => a - b)[2]
    }
    let size = 0
    return {
      encode: time(() => void (size = encodeDocumentJson(doc).length)),
      encodeParseStringify: time(() => void JSON.stringify(JSON.parse(encodeDocumentJson(doc)))),
      bytes: size,
      idleCallbacks: typeof requestIdleCallback === "function",
    }
  },
  /** The editor's view, for experiments from the driver. */
  view: () => editor(),
  /** The page count of the pagination, once laid out (0 without pagination). */
  pageCount() {
    const state = view && paginationKey.getState(view.state)
    return state?.enabled ? pageCountOf(state) : 0
  },
  /** Focuses the editor with the cursor at the document's end. */
  focusEnd() {
    const current = editor()
    current.focus()
    current.dispatch(current.state.tr.setSelection(TextSelection.atEnd(current.state.doc)))
  },
  /** Waits for the images and, in page view with our plugins, for the pages to be laid out. */
  async ready() {
    await Promise.all(Array.from((plainElement ?? editor().dom).querySelectorAll("img")).map((image) => image.decode().catch(() => {})))
    if (!bare && pageView) await waitForPagination(editor(), 60_000)
  },
  /** The time to the next paint when nothing changed: the engine's own cost of a frame of this page. */
  async idleFrame() {
    await afterPaint()
    const began = performance.now()
    await afterPaint()
    return performance.now() - began
  },
  /**
   * Scrolls the editor to the middle, inserts 60 paragraphs (more than a page) at the document's start, and
   * answers where the first block that was in view stood before and after, and how often the view probed
   * the page with `elementFromPoint` meanwhile. With `scrollIntoView`, the editor is focused and the
   * transaction puts the cursor at the start and asks to scroll to it.
   */
  async insertAboveView(scrollIntoView: boolean) {
    const current = editor()
    const scroller = scrollingAncestor(current.dom) ?? (document.scrollingElement as HTMLElement)
    if (scrollIntoView) current.focus()
    scroller.scrollTop = scroller.scrollHeight * 0.4
    await afterPaint()
    await afterPaint()
    const visibleTop = scroller.getBoundingClientRect().top
    const block = Array.from(current.dom.children).find((child) => child.getBoundingClientRect().top >= visibleTop)
    if (!block) throw new Error("No block is in view")
    const before = block.getBoundingClientRect().top
    const scrollTopBefore = scroller.scrollTop
    const probe = Document.prototype.elementFromPoint
    let probes = 0
    Document.prototype.elementFromPoint = function (x: number, y: number) {
      probes += 1
      return probe.call(this, x, y)
    }
    try {
      const { schema } = current.state
      const inserted = Array.from({ length: 60 }, (_, index) => schema.nodes.paragraph.create(null, schema.text(`Inserted above the view, ${index + 1}.`)))
      const tr = current.state.tr.insert(0, inserted)
      if (scrollIntoView) tr.setSelection(TextSelection.atStart(tr.doc)).scrollIntoView()
      current.dispatch(tr)
    } finally {
      Document.prototype.elementFromPoint = probe
    }
    if (!bare && pageView) await waitForPagination(current, 60_000)
    await afterPaint()
    return { before, after: block.getBoundingClientRect().top, probes, scrollTopBefore, scrollTopAfter: scroller.scrollTop }
  },
  /**
   * One letter typed at the start or the end, as the view's text input applies it, and the time to the
   * paint that shows it; the letter is undone by a second transaction afterwards, outside the timing.
   */
  async keystroke(where: "start" | "end") {
    const current = editor()
    const selection = where === "start" ? TextSelection.atStart(current.state.doc) : TextSelection.atEnd(current.state.doc)
    current.dispatch(current.state.tr.setSelection(selection))
    await afterPaint()
    const began = performance.now()
    current.dispatch(current.state.tr.insertText("a"))
    await afterPaint()
    const painted = performance.now() - began
    const at = current.state.selection.from
    current.dispatch(current.state.tr.delete(at - 1, at))
    await afterPaint()
    return painted
  },
}

const keyTimings: Promise<KeyTiming>[] = []

declare global {
  interface Window {
    editorHarness: typeof harness
  }
}
window.editorHarness = harness

async function mount() {
  applyPageCssVariables()
  await loadFonts()
  const doc = fixture(query.get("fixture") ?? "empty")
  const root = document.getElementById("root")!
  let mountElement: HTMLDivElement | null = null
  flushSync(() => createRoot(root).render(<EditorSurface isPageView={pageView} mountRef={(element) => void (mountElement = element)} />))
  if (!mountElement) throw new Error("The editor surface did not mount")
  if (plain) {
    const element = document.createElement("div")
    element.className = "ProseMirror doc-content"
    element.contentEditable = "true"
    element.appendChild(DOMSerializer.fromSchema(doc.type.schema).serializeFragment(doc.content))
    ;(mountElement as HTMLDivElement).appendChild(element)
    plainElement = element
    return
  }
  const plugins = bare
    ? []
    : createEditorPlugins({
        openLink: (href) => {
          openedLinks.push(href)
          return true
        },
      })
  view = new EditorView(mountElement, { state: EditorState.create({ doc, plugins }), attributes: { class: "doc-content" } })
  if (!bare && pageView) setPaginationEnabled(view, true)
}

mount().then(
  () => (document.documentElement.dataset.editor = "ready"),
  (error) => {
    console.error(error)
    document.documentElement.dataset.editor = `failed: ${error instanceof Error ? error.message : String(error)}`
  },
)
