import { describe, expect, it } from "vitest"
import { alignSpacersToPrintedSheets } from "./printedSheets"

function surface(spacers: string[]): HTMLElement {
  const element = document.createElement("div")
  element.innerHTML = `<div class="pm-editor-surface"><div class="ProseMirror doc-content">${spacers.join("<p>text</p>")}</div></div>`
  return element
}
const block = (px: string) => `<span class="pm-page-break pm-page-break--block" style="margin-bottom: ${px} !important;"></span>`
const row = (px: string) => `<table><tbody><tr class="pm-page-break pm-page-break--table-row" style="height: ${px} !important;"><td style="height: ${px} !important;"></td></tr></tbody></table>`
const lengths = (element: HTMLElement) =>
  Array.from(element.querySelectorAll<HTMLElement>(".pm-page-break"), (spacer) =>
    spacer instanceof HTMLTableRowElement ? `${spacer.style.height}/${spacer.querySelector("td")!.style.height}` : spacer.style.marginBottom,
  )

describe("alignSpacersToPrintedSheets", () => {
  it("takes the printed sheet's shortfall from every spacer, in steps the engine lays out exactly", () => {
    const element = surface([block("100px"), block("100px"), block("100px"), block("100px")])
    alignSpacersToPrintedSheets(element, 1000.4, 1000)
    // The n-th spacer's content starts n × 0.4 px higher, rounded up to 1/64 px without adding up.
    expect(lengths(element)).toEqual(["99.59375px", "99.59375px", "99.609375px", "99.59375px"])
    const given = lengths(element).reduce((sum, length) => sum + 100 - Number.parseFloat(length), 0)
    expect(given).toBeCloseTo(1.6, 1)
  })

  it("shortens a table-row spacer's row and cell alike", () => {
    const element = surface([row("200px")])
    alignSpacersToPrintedSheets(element, 1000.5, 1000)
    expect(lengths(element)).toEqual(["199.5px/199.5px"])
  })

  it("passes the share of a spacer that has none to give on to the next one", () => {
    const element = surface([block("0px"), block("0.25px"), block("100px")])
    alignSpacersToPrintedSheets(element, 1000.5, 1000)
    expect(lengths(element)).toEqual(["0px", "0px", "98.75px"])
  })

  it("leaves spacers alone where the printed sheet is the page view's", () => {
    const element = surface([block("92.5px"), row("100px")])
    alignSpacersToPrintedSheets(element, 1000, 1000)
    expect(lengths(element)).toEqual(["92.5px", "100px/100px"])
  })
})
