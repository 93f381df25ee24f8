import { describe, expect, it } from "vitest"
import { exportStylesheet } from "./exportStylesheet"

describe("exportStylesheet", () => {
  it("holds the theme, the palette classes, the Inter faces and the document typography", () => {
    expect(exportStylesheet.match(/@font-face/g)?.length).toBe(49)
    expect(exportStylesheet).toMatch(/--color-red-400:\s*#f87171/)
    for (const selector of [".text-red-400", ".bg-yellow-200", ".border-blue-800", ".text-main", ".border-main", ".doc-content", ".doc-export"])
      expect(exportStylesheet).toContain(selector)
  })

  it("draws the document's own blocks as the editor does: aligned pictures, to-do boxes, table wrappers", () => {
    for (const selector of ['.pm-image-wrapper[data-align="right"]', '.pm-image-wrapper[data-align="left"]', ".pm-image-wrap img", ".pm-task-checkbox-control", ".pm-table-scroll"])
      expect(exportStylesheet).toContain(selector)
    // The editor's controls stay out of the page.
    for (const selector of [".pm-image-handle", ".pm-image-actions-bar", ".pm-find-match"]) expect(exportStylesheet).not.toContain(selector)
  })
})
