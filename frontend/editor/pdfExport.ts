// The PDF export of the main page: the document is laid out off screen as A4 pages by a second editor
// view with every suggestion rejected, a clean copy of its page surface is taken, and the native side
// prints that copy into the chosen file.
import { EditorState } from "prosemirror-state"
import { tableEditing } from "prosemirror-tables"
import { EditorView } from "prosemirror-view"
import { rejectAllSuggestions } from "../document"
import { invoke } from "../framework"
import { nextFrame, pageGapPx, paginationPlugin, setPaginationEnabled, stripEditorChrome, waitForPagination } from "./pagination"
import "./pdfExport.css"

export type PdfExporter = (html: string, destination: string) => Promise<unknown>

/** The off-screen page surface: a detached deep copy, and the clean-up of the view it came from. */
export interface PdfSurfaceHandle {
  surface: HTMLElement
  destroy: () => void
}

let pdfExportRunning = false

/** Runs `task` unless a PDF export of this page is already running, in which case nothing happens. */
export async function pdfExportGuard(task: () => Promise<void>): Promise<void> {
  if (pdfExportRunning) return
  pdfExportRunning = true
  try {
    await task()
  } finally {
    pdfExportRunning = false
  }
}

/** The native export: resolves when the file is written, rejects with the native message. */
export function exportDocumentToPdf(html: string, destination: string): Promise<unknown> {
  return invoke("export_document_to_pdf", { html, destination })
}

/** Asks for the destination and exports there; a cancelled dialog ends it quietly. */
export async function runPdfExport(
  view: EditorView,
  askDestination: () => Promise<string | null | undefined>,
  exporter: PdfExporter = exportDocumentToPdf,
): Promise<void> {
  const destination = await askDestination()
  if (!destination) return
  await exportViewToPdf(view, destination, exporter)
}

export async function exportViewToPdf(view: EditorView, destination: string, exporter: PdfExporter = exportDocumentToPdf): Promise<void> {
  const handle = await renderPdfSurface(view)
  try {
    preparePdfSurface(handle.surface)
    await exporter(handle.surface.outerHTML, destination)
  } finally {
    handle.destroy()
  }
}

export function createPdfMeasureRoot(): { root: HTMLElement; mount: HTMLElement } {
  const root = document.createElement("div")
  root.className = "pm-editor pm-editor--page-view pm-editor--pdf-measure"
  root.setAttribute("aria-hidden", "true")
  const mount = document.createElement("div")
  mount.className = "pm-editor-surface"
  root.append(mount)
  return { root, mount }
}

export async function waitForFrames(): Promise<void> {
  await nextFrame()
  await nextFrame()
}

/** Every image under `element` decoded; one that cannot be decoded counts as done. */
export async function waitForImages(element: Element): Promise<void> {
  await Promise.all(Array.from(element.querySelectorAll("img"), (image) => image.decode().catch(() => undefined)))
}

/** The live view's document laid out off screen as pages, with every suggestion rejected. */
export async function renderPdfSurface(view: EditorView): Promise<PdfSurfaceHandle> {
  const { root, mount } = createPdfMeasureRoot()
  document.body.append(root)
  let measureView: EditorView | null = null
  const destroy = () => {
    measureView?.destroy()
    measureView = null
    root.remove()
  }
  try {
    const state = EditorState.create({
      schema: view.state.schema,
      doc: rejectAllSuggestions(view.state.doc),
      plugins: [tableEditing({ allowTableNodeSelection: false }), paginationPlugin()],
    })
    const offscreen: EditorView = new EditorView(mount, {
      state,
      attributes: { class: "doc-content" },
      // The pagination plugin delivers its measurements through transactions of its own.
      dispatchTransaction: (transaction) => offscreen.updateState(offscreen.state.apply(transaction)),
    })
    measureView = offscreen
    setPaginationEnabled(offscreen, true)
    await waitForFrames()
    await document.fonts.ready
    await waitForImages(root)
    await waitForPagination(offscreen)
    const surface = root.querySelector<HTMLElement>(".pm-editor-surface")
    if (!surface) throw new Error("The PDF export surface is unavailable.")
    return { surface: surface.cloneNode(true) as HTMLElement, destroy }
  } catch (error) {
    destroy()
    throw error
  }
}

/** Removes the editor's controls and takes the gap between sheets out of every page-break spacer. */
export function preparePdfSurface(element: HTMLElement): void {
  stripEditorChrome(element)
  trimPageBreakSpacers(element)
}

/** A spacer length less the page gap, never below zero; null when it does not start with a number. */
export function shortenSpacer(length: string): string | null {
  const value = Number.parseFloat(length)
  if (!Number.isFinite(value)) return null
  return `${Math.max(0, value - pageGapPx)}px`
}

export function trimPageBreakSpacers(element: Element): void {
  for (const spacer of element.querySelectorAll<HTMLElement>(".pm-page-break")) {
    if (spacer instanceof HTMLTableRowElement && spacer.classList.contains("pm-page-break--table-row")) {
      const height = shortenSpacer(spacer.style.height)
      if (height === null) continue
      spacer.style.setProperty("height", height, "important")
      spacer.querySelector("td")?.style.setProperty("height", height, "important")
    } else {
      const margin = shortenSpacer(spacer.style.marginBottom)
      if (margin !== null) spacer.style.setProperty("margin-bottom", margin, "important")
    }
  }
}
