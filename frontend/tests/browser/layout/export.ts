// An export-like page for the typography comparison: `?kind=pdf` shows HTML inside the page-view classes
// as the PDF export page does; `?kind=html` puts it in `doc-export`'s column as the exported HTML page does.
import { applyPageCssVariables } from "../../../editor/pagination"
import { loadFonts } from "./styles"
import { typographyOf } from "./typographyProbe"

const kind = new URLSearchParams(location.search).get("kind") ?? "pdf"
applyPageCssVariables()
if (kind === "html") document.documentElement.classList.add("doc-export")

declare global {
  interface Window {
    exportSurface: { show(html: string): Promise<Record<string, Record<string, string> | null>> }
  }
}

window.exportSurface = {
  /** Shows the HTML (a page surface, or the document's own HTML) and answers its typography. */
  async show(html) {
    // The exported HTML page scrolls as a whole, unlike the application's window.
    document.body.style.overflow = "visible"
    const wrapper = document.createElement("div")
    if (kind === "html") {
      wrapper.className = "doc-content"
      wrapper.innerHTML = html
    } else {
      wrapper.className = "pm-editor pm-editor--page-view"
      wrapper.innerHTML = html
    }
    document.body.replaceChildren(wrapper)
    await loadFonts()
    const content = kind === "html" ? wrapper : wrapper.querySelector(".doc-content")
    if (!content) throw new Error("The surface has no doc-content element")
    return typographyOf(content)
  },
}
document.documentElement.dataset.layout = "ready"
