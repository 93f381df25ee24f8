// The page of the hidden "pdf-export" window: it takes the document that the running export holds,
// shows it as the editor's page view shows it, waits for its fonts and images and reports back once.
// The native side then prints the page and destroys the window.
import "../index.css"
import "./pdfExport.css"
import { applyPageCssVariables } from "../../editor/pagination/pageGeometry"
import { invoke } from "../../framework"
import { alignSpacersToPrintedSheets } from "./printedSheets"

interface PdfExportDocument {
  html: string
}

export async function renderPdfExportPage(): Promise<void> {
  let error: string | null = null
  try {
    applyPageCssVariables()
    const { html } = await invoke<PdfExportDocument>("take_pdf_export_document")
    const wrapper = document.createElement("div")
    wrapper.className = "pm-editor pm-editor--page-view"
    wrapper.innerHTML = html
    alignSpacersToPrintedSheets(wrapper)
    document.body.append(wrapper)
    // Lays the document out now, so the fonts it uses start loading.
    void wrapper.offsetHeight
    await document.fonts.ready
    // An image that cannot be decoded is left out of the print, not a failure.
    await Promise.all(Array.from(document.images, (image) => image.decode().catch(() => undefined)))
  } catch (failure) {
    error = failure instanceof Error ? failure.message : String(failure)
  }
  await invoke("pdf_export_document_rendered", { error }).catch(() => undefined)
}

void renderPdfExportPage()
