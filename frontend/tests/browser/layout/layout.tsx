// The layout harness: the main page's stylesheets and Inter, and one editor view with the document schema,
// the table plugins, the editor's scroll anchoring and the pagination plugin inside the editor's surface. Browser tests and the
// pagination benchmark drive it through `window.layout`. Query: `fixture` (see fixtures.ts), `view`
// ("page" or "pageless"), `plugins` ("pagination" or "none").
import { DOMSerializer } from "prosemirror-model"
import { EditorState, TextSelection, type Transaction } from "prosemirror-state"
import { columnResizing, tableEditing } from "prosemirror-tables"
import { EditorView } from "prosemirror-view"
import { useState } from "react"
import { flushSync } from "react-dom"
import { createRoot } from "react-dom/client"
import { documentSchema } from "../../../document"
import { scrollAnchorPlugin } from "../../../editor/plugins/scrollAnchor"
import {
  applyPageCssVariables,
  createBreakOffsetMap,
  createGeometryCache,
  createMeasureState,
  EditorSurface,
  measureSlice,
  PageLayoutPlanner,
  pageMetrics,
  pageCountOf,
  paginationKey,
  paginationPlugin,
  setPaginationEnabled,
  stripEditorChrome,
  waitForPagination,
  type PaginationMeta,
} from "../../../editor/pagination"
import { fixture } from "./fixtures"
import { loadFonts } from "./styles"
import { typographyOf } from "./typographyProbe"

const query = new URLSearchParams(location.search)
const withPagination = query.get("plugins") !== "none"
let setPageView: (pageView: boolean) => void = () => {}
let view: EditorView | null = null
/** Each transaction's meta type and when it was applied, for the timing of runs. */
const applied: { type: string; at: number }[] = []

function Harness({ initialPageView, mountRef }: { initialPageView: boolean; mountRef: (element: HTMLDivElement | null) => void }) {
  const [pageView, setPage] = useState(initialPageView)
  setPageView = (value) => flushSync(() => setPage(value))
  return <EditorSurface isPageView={pageView} mountRef={mountRef} />
}

function pluginState() {
  const state = view && paginationKey.getState(view.state)
  if (!state) return null
  return {
    enabled: state.enabled,
    status: state.status,
    hasLayout: state.hasLayout,
    dirtyFrom: state.dirtyFrom,
    layoutRevision: state.layoutRevision,
    breaks: state.breaks.map((item) => ({ ...item })),
    pageCount: pageCountOf(state),
  }
}

function editor(): EditorView {
  if (!view) throw new Error("The harness has no editor yet")
  return view
}

async function imagesLoaded(): Promise<void> {
  await Promise.all(
    Array.from(editor().dom.querySelectorAll("img")).map((image) => (image.complete ? image.decode().catch(() => {}) : new Promise((done) => image.addEventListener("load", done, { once: true })))),
  )
}

// The planner lets a candidate reach 0.5 px past the text area, and a spacer rounded to 0.5 px may place
// the content after it 0.25 px off; the sheets themselves are laid out in the engine's sub-pixel units.
const textAreaTolerance = 1

/**
 * Checks that every text line and every element that must not break lies inside one sheet's text area
 * (elements taller than a text area, and the text inside them, excepted), and counts pages and sheets.
 */
function checkLayout() {
  const dom = editor().dom
  const sheets = Array.from(document.querySelectorAll(".pm-page-sheet")).map((sheet) => sheet.getBoundingClientRect())
  const margin = Number.parseFloat(getComputedStyle(document.documentElement).getPropertyValue("--pm-page-margin-y"))
  const areas = sheets.map((sheet) => ({ top: sheet.top + margin, bottom: sheet.bottom - margin }))
  const textHeight = areas[0] ? areas[0].bottom - areas[0].top : 0
  const inside = (rect: { top: number; bottom: number }) =>
    areas.some((area) => rect.top >= area.top - textAreaTolerance && rect.bottom <= area.bottom + textAreaTolerance)
  const oversize = new Set<Element>()
  const blocks = Array.from(dom.querySelectorAll("blockquote, pre, hr, .pm-image-wrapper, tr:not(.pm-page-break)"))
  const outside: { what: string; top: number; bottom: number; text?: string }[] = []
  for (const block of blocks) {
    const rect = block.getBoundingClientRect()
    if (rect.height > textHeight + textAreaTolerance) {
      oversize.add(block)
      continue
    }
    if (rect.height > 0 && !inside(rect)) outside.push({ what: block.tagName.toLowerCase(), top: rect.top, bottom: rect.bottom })
  }
  const range = document.createRange()
  let lines = 0
  const walker = document.createTreeWalker(dom, NodeFilter.SHOW_TEXT)
  for (let text = walker.nextNode(); text; text = walker.nextNode()) {
    if (!/\S/.test(text.nodeValue ?? "")) continue
    if (Array.from(oversize).some((block) => block.contains(text))) continue
    range.selectNodeContents(text)
    for (const rect of Array.from(range.getClientRects())) {
      if (rect.width === 0 && rect.height === 0) continue
      lines++
      if (!inside(rect)) outside.push({ what: "line", top: rect.top, bottom: rect.bottom, text: (text.nodeValue ?? "").slice(0, 40) })
    }
  }
  const rowSpacers = Array.from(dom.querySelectorAll("tr.pm-page-break--table-row")).map((row) => {
    const table = row.closest("table")!
    const columns = Math.max(...Array.from(table.querySelectorAll("tr:not(.pm-page-break)")).map((other) => Array.from((other as HTMLTableRowElement).cells).reduce((sum, cell) => sum + cell.colSpan, 0)))
    return { colSpan: (row as HTMLTableRowElement).cells[0]?.colSpan ?? 0, columns }
  })
  return {
    state: pluginState(),
    sheets: sheets.length,
    spacers: dom.querySelectorAll(".pm-page-break").length,
    lines,
    oversize: oversize.size,
    outside: outside.slice(0, 10),
    outsideCount: outside.length,
    rowSpacers,
  }
}

// A paragraph among the last ones of a page, from page `page` on (up to the one the next page's break
// cuts), that gains a line when all of it is bold, bolded: its lines wrap again and the content after it
// moves down.
function boldNearPageBottom(page = 1) {
  const current = editor()
  const state = paginationKey.getState(current.state)!
  const doc = current.state.doc
  let chosen: { from: number; to: number; element: HTMLElement } | undefined
  for (const target of state.breaks.slice(page - 1)) {
    const paragraphs: { from: number; to: number; element: HTMLElement }[] = []
    doc.nodesBetween(Math.max(0, target.pos - 1500), Math.min(doc.content.size, target.pos + 2), (node, pos) => {
      if (node.type.name === "paragraph" && pos <= target.pos && node.content.size > 0) {
        paragraphs.push({ from: pos + 1, to: pos + node.nodeSize - 1, element: current.nodeDOM(pos) as HTMLElement })
      }
      return !node.isTextblock
    })
    chosen = paragraphs.reverse().find(({ element }) => lineCount(element, false) < lineCount(element, true))
    if (chosen) break
  }
  if (!chosen) throw new Error("No paragraph near a page bottom wraps to more lines in bold")
  const { from, to } = chosen
  // Where each line of the paragraph begins, as offsets into its text.
  const lineStarts = () => {
    const element = current.nodeDOM(from - 1) as HTMLElement
    const range = document.createRange()
    const starts: number[] = []
    let offset = 0
    let lastTop = -Infinity
    const walker = document.createTreeWalker(element, NodeFilter.SHOW_TEXT)
    for (let text = walker.nextNode() as Text | null; text; text = walker.nextNode() as Text | null) {
      for (let index = 0; index < text.length; index++, offset++) {
        range.setStart(text, index)
        range.setEnd(text, index + 1)
        const boxes = range.getClientRects()
        const box = boxes[boxes.length - 1]
        if (box && box.top > lastTop + 1) {
          starts.push(offset)
          lastTop = box.top
        }
      }
    }
    return starts
  }
  const linesBefore = lineStarts()
  current.dispatch(current.state.tr.addMark(from, to, documentSchema.marks.strong.create()))
  const after = paginationKey.getState(current.state)!
  return { from, to, linesBefore, linesAfter: lineStarts(), dirtyFrom: after.dirtyFrom, status: after.status }
}

// An edit at the first inline break: a letter typed at the end of its paragraph (the break still stands at
// the start of a line) or the words before it deleted (the line before it now has room). Answers how often
// the spacers' styles changed while the layout was measured again, and the layout.
async function editAtInlineBreak(edit: "type-after" | "delete-before") {
  const current = editor()
  const target = paginationKey.getState(current.state)!.breaks.find((item) => item.placement === "inline")
  if (!target) throw new Error("The layout has no inline break")
  const resolved = current.state.doc.resolve(target.pos)
  const observer = new MutationObserver(() => {})
  observer.observe(current.dom, { subtree: true, attributes: true, attributeFilter: ["style"] })
  const tr = current.state.tr
  if (edit === "type-after") {
    tr.insertText("x", resolved.end())
  } else {
    // Four words free more room than the next word needs.
    const before = /(\S+\s+){4}$/.exec(current.state.doc.textBetween(resolved.start(), target.pos))
    if (!before) throw new Error("No words before the inline break")
    tr.delete(target.pos - before[0].length, target.pos)
  }
  current.dispatch(tr)
  await waitForPagination(current)
  const records = observer.takeRecords()
  observer.disconnect()
  const spacerStyleChanges = records.filter((record) => record.target instanceof HTMLElement && record.target.classList.contains("pm-page-break--inline")).length
  return { spacerStyleChanges, state: pluginState()! }
}

/** The layout measured again from nothing, as after a change of width. */
async function relayout() {
  const current = editor()
  current.dispatch(current.state.tr.setMeta(paginationKey, { type: "invalidate-layout" } satisfies PaginationMeta).setMeta("addToHistory", false))
  await waitForPagination(current)
  return pluginState()!
}

// The lines of a copy of a paragraph, in bold or not, laid out beside the original (same width and rules).
function lineCount(paragraph: HTMLElement, bold: boolean): number {
  const copy = paragraph.cloneNode(true) as HTMLElement
  for (const spacer of Array.from(copy.querySelectorAll(".pm-page-break"))) spacer.remove()
  if (bold) {
    const strong = document.createElement("strong")
    strong.append(...Array.from(copy.childNodes))
    copy.append(strong)
  }
  const holder = document.createElement("div")
  holder.className = "ProseMirror doc-content"
  holder.style.cssText = `position: absolute; visibility: hidden; padding: 0; width: ${paragraph.getBoundingClientRect().width}px`
  holder.append(copy)
  document.body.append(holder)
  const range = document.createRange()
  range.selectNodeContents(copy)
  const count = new Set(Array.from(range.getClientRects()).filter((rect) => rect.height > 0).map((rect) => Math.round(rect.top))).size
  holder.remove()
  return count
}

// One keystroke: a letter typed at the start or the end of the document, timed from the dispatch to the
// next animation frame and, with pagination, to the layout that follows it.
async function keystroke(where: "start" | "end") {
  const current = editor()
  const doc = current.state.doc
  let target = 1
  if (where === "end") {
    doc.descendants((node, pos) => {
      if (node.type.name === "paragraph" && node.content.size > 0) target = pos + node.nodeSize - 1
      return !node.isTextblock
    })
  }
  current.dispatch(current.state.tr.setSelection(TextSelection.create(current.state.doc, target)))
  if (withPagination) await waitForPagination(current)
  let frameAt = 0
  const frame = new Promise<void>((resolve) =>
    requestAnimationFrame(() => {
      frameAt = performance.now()
      resolve()
    }),
  )
  applied.length = 0
  const began = performance.now()
  current.dispatch(current.state.tr.insertText("x"))
  current.dom.getBoundingClientRect()
  const dispatched = performance.now()
  await frame
  let laidOutAt = frameAt
  if (withPagination) {
    while (paginationKey.getState(current.state)!.dirtyFrom !== null) await new Promise((resolve) => setTimeout(resolve, 1))
    laidOutAt = applied.find((item) => item.type === "apply-layout")?.at ?? performance.now()
  }
  return { dispatchMs: dispatched - began, toFrameMs: frameAt - began, toReadyMs: laidOutAt - began, runMs: laidOutAt - frameAt }
}

// Full layout from the moment pagination is switched on, with the page view's classes already in place.
async function fullLayout() {
  const current = editor()
  setPaginationEnabled(current, false)
  current.dispatch(current.state.tr.setMeta(paginationKey, { type: "invalidate-layout" } satisfies PaginationMeta).setMeta("addToHistory", false))
  await new Promise((resolve) => requestAnimationFrame(resolve))
  applied.length = 0
  const began = performance.now()
  setPaginationEnabled(current, true)
  while (!applied.some((item) => item.type === "apply-layout")) await new Promise((resolve) => setTimeout(resolve, 1))
  const state = paginationKey.getState(current.state)!
  return { ms: applied.find((item) => item.type === "apply-layout")!.at - began, pages: pageCountOf(state) }
}

// The work of a full layout without its time slices: every candidate measured and planned in one go with
// an empty geometry cache, and the same with every line measured, planned afterwards.
function measureOnce() {
  const current = editor()
  const planner = () => new PageLayoutPlanner({ metrics: pageMetrics, oldBreaks: [], preservedBreaks: [], pageStart: pageMetrics.contentTop, pageBottom: pageMetrics.contentBottom })
  const measure = () => createMeasureState(current, 0, createBreakOffsetMap([]), createGeometryCache(), Number.POSITIVE_INFINITY)
  let began = performance.now()
  const planned = planner()
  const { candidates } = measureSlice(measure(), planned)
  const plannedMs = performance.now() - began
  began = performance.now()
  const everyLine = measureSlice(measure()).candidates
  const measuredMs = performance.now() - began
  const afterwards = planner()
  for (const candidate of everyLine) afterwards.processCandidate(candidate)
  return {
    ms: plannedMs,
    candidates: candidates.length,
    pages: planned.result.length + 1,
    everyLineMs: measuredMs,
    everyLineCandidates: everyLine.length,
    sameBreaks: JSON.stringify(afterwards.result) === JSON.stringify(planned.result),
  }
}

async function mount() {
  applyPageCssVariables()
  await loadFonts()
  const doc = fixture(query.get("fixture") ?? "paragraphs-3")
  const pageView = query.get("view") !== "pageless"
  const root = document.getElementById("root")!
  let mountElement: HTMLDivElement | null = null
  flushSync(() => createRoot(root).render(<Harness initialPageView={pageView} mountRef={(element) => (mountElement = element)} />))
  if (!mountElement) throw new Error("The editor surface did not mount")
  const plugins = [columnResizing(), tableEditing(), scrollAnchorPlugin(), ...(withPagination ? [paginationPlugin()] : [])]
  view = new EditorView(mountElement, {
    state: EditorState.create({ doc, plugins }),
    attributes: { class: "doc-content" },
    dispatchTransaction(tr: Transaction) {
      const meta = tr.getMeta(paginationKey) as PaginationMeta | undefined
      view!.updateState(view!.state.apply(tr))
      applied.push({ type: meta?.type ?? (tr.docChanged ? "edit" : "other"), at: performance.now() })
    },
  })
  if (withPagination && pageView) setPaginationEnabled(view, true)
}

declare global {
  interface Window {
    layout: typeof layout
  }
}

const layout = {
  state: pluginState,
  checkLayout,
  boldNearPageBottom,
  editAtInlineBreak,
  relayout,
  keystroke,
  fullLayout,
  measureOnce,
  /** Waits for images, then for a layout that stays ready for two frames. */
  async ready() {
    await imagesLoaded()
    await waitForPagination(editor(), 60_000)
    return pluginState()
  },
  /** Switches between the page view and the pageless view, as the editor's view toggle does. */
  setPageView(pageView: boolean) {
    setPageView(pageView)
    setPaginationEnabled(editor(), pageView)
    return { ...pluginState(), sheets: document.querySelectorAll(".pm-page-sheet").length, spacers: editor().dom.querySelectorAll(".pm-page-break").length }
  },
  async frames(count: number) {
    for (let index = 0; index < count; index++) await new Promise((resolve) => requestAnimationFrame(resolve))
  },
  typography: () => typographyOf(editor().dom),
  /** The page surface cleaned for export, as the PDF export sends it. */
  surfaceHtml() {
    const surface = editor().dom.closest(".pm-editor-surface")!.cloneNode(true) as HTMLElement
    stripEditorChrome(surface)
    return surface.outerHTML
  },
  /** The document's own HTML, as the schema writes it. */
  documentHtml() {
    const holder = document.createElement("div")
    holder.append(DOMSerializer.fromSchema(documentSchema).serializeFragment(editor().state.doc.content))
    return holder.innerHTML
  },
}
window.layout = layout

mount().then(
  () => (document.documentElement.dataset.layout = "ready"),
  (error: unknown) => {
    console.error(error)
    document.documentElement.dataset.layout = "failed"
  },
)
