// The export page prints its surface as one unbroken block that the engine cuts into sheets (see
// pdfExport.css). The engine cuts a sheet a whole number of CSS pixels tall, 1122 of the 1122.52 that
// the page view's sheet is, so unless the spacers give that difference back the text creeps down half a
// pixel a page and, some two hundred pages on, runs over the sheets' edges.
import { pageHeightPx } from "../../editor/pagination/pageGeometry"

/** The engine lays lengths out in 1/64 px; a spacer given in those units lands exactly. */
const layoutUnit = 1 / 64

function spacerLength(spacer: HTMLElement): { property: "height" | "margin-bottom"; value: number } | null {
  const property = spacer instanceof HTMLTableRowElement ? "height" : "margin-bottom"
  const value = Number.parseFloat(spacer.style.getPropertyValue(property))
  return Number.isFinite(value) ? { property, value } : null
}

/**
 * Shortens the page-break spacers under `root`, in document order, so that the content after the n-th
 * one starts n × (`sheetHeight` − `printedHeight`) higher: each page then begins where the engine's
 * n-th printed sheet does. A spacer too short to give its share passes the rest on to the next one.
 */
export function alignSpacersToPrintedSheets(root: ParentNode, sheetHeight = pageHeightPx, printedHeight = Math.floor(pageHeightPx)): void {
  const perSheet = sheetHeight - printedHeight
  let given = 0
  let sheet = 0
  for (const spacer of root.querySelectorAll<HTMLElement>(".pm-page-break")) {
    sheet++
    const length = spacerLength(spacer)
    if (!length) continue
    const owed = Math.ceil((sheet * perSheet - given) / layoutUnit) * layoutUnit
    const shortened = Math.max(0, length.value - owed)
    if (shortened === length.value) continue
    given += length.value - shortened
    const text = `${shortened}px`
    spacer.style.setProperty(length.property, text, "important")
    if (length.property === "height") spacer.querySelector("td")?.style.setProperty("height", text, "important")
  }
}
