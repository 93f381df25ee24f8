import { describe, expect, it, vi } from "vitest"
import type { EditorView } from "prosemirror-view"
import { pdfExportGuard, runPdfExport, shortenSpacer, trimPageBreakSpacers } from "./pdfExport"

describe("page-break spacers", () => {
  it("lose the gap between sheets, never below zero, and stay as they are without a number", () => {
    expect([shortenSpacer("100px"), shortenSpacer("30px"), shortenSpacer("48.5px"), shortenSpacer(""), shortenSpacer("auto")]).toEqual([
      "52px",
      "0px",
      "0.5px",
      null,
      null,
    ])
  })

  it("are trimmed on the block spacers' margins and on table rows with their first cell", () => {
    const element = document.createElement("div")
    element.innerHTML = `
      <div class="pm-page-break pm-page-break--block" style="margin-bottom: 100px"></div>
      <span class="pm-page-break pm-page-break--inline" style="margin-bottom: 30px"></span>
      <div class="pm-page-break pm-page-break--block"></div>
      <table><tbody><tr class="pm-page-break pm-page-break--table-row" style="height: 200px"><td></td><td></td></tr></tbody></table>`
    trimPageBreakSpacers(element)
    const spacers = element.querySelectorAll<HTMLElement>(".pm-page-break")
    expect(spacers[0].style.getPropertyValue("margin-bottom")).toBe("52px")
    expect(spacers[0].style.getPropertyPriority("margin-bottom")).toBe("important")
    expect(spacers[1].style.getPropertyValue("margin-bottom")).toBe("0px")
    expect(spacers[2].getAttribute("style")).toBeNull()
    const row = spacers[3]
    expect(row.style.getPropertyValue("height")).toBe("152px")
    const cells = row.querySelectorAll("td")
    expect(cells[0].style.getPropertyValue("height")).toBe("152px")
    expect(cells[0].style.getPropertyPriority("height")).toBe("important")
    expect(cells[1].style.height).toBe("")
  })
})

describe("pdfExportGuard", () => {
  it("ignores a request while one runs and clears itself after a failure", async () => {
    let finish!: () => void
    const first = vi.fn(() => new Promise<void>((resolve) => (finish = resolve)))
    const second = vi.fn(async () => {})
    const running = pdfExportGuard(first)
    await pdfExportGuard(second)
    expect(second).not.toHaveBeenCalled()
    finish()
    await running
    await expect(pdfExportGuard(async () => Promise.reject(new Error("refused")))).rejects.toThrow("refused")
    await pdfExportGuard(second)
    expect(second).toHaveBeenCalledOnce()
  })

  it("a cancelled destination dialog exports nothing", async () => {
    const exporter = vi.fn(async () => null)
    await runPdfExport({} as EditorView, async () => null, exporter)
    expect(exporter).not.toHaveBeenCalled()
  })
})
