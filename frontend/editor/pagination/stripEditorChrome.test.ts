import { describe, expect, it } from "vitest"
import { stripEditorChrome } from "./stripEditorChrome"

describe("stripEditorChrome", () => {
  it("removes controls, editing classes and editability, and writes the live task states", () => {
    const surface = document.createElement("div")
    surface.className = "pm-editor-surface"
    surface.innerHTML = `
      <div class="ProseMirror doc-content" contenteditable="true">
        <div class="pm-page-layer"></div>
        <p class="pm-page-selection">text</p>
        <div class="pm-image-wrapper ProseMirror-selectednode"><span class="pm-image-handle"></span><div class="pm-image-actions-bar"></div><img src="a.png"></div>
        <div class="pm-image-wrapper" data-image-content="empty"><button>Add an image</button></div>
        <table><tr><td class="selectedCell"><div class="column-resize-handle"></div>cell</td></tr></table>
        <div class="pm-table-controls"></div><div class="scroll-thumb"></div>
        <ul class="pm-task-list"><li><input type="checkbox" class="done"><input type="checkbox" checked class="undone"><div contenteditable="false">x</div></li></ul>
      </div>`
    surface.querySelector<HTMLInputElement>("input.done")!.checked = true
    surface.querySelector<HTMLInputElement>("input.undone")!.checked = false
    stripEditorChrome(surface)
    const content = surface.firstElementChild!
    expect(surface.querySelectorAll(".pm-page-layer, .pm-image-handle, .pm-image-actions-bar, .column-resize-handle, .pm-table-controls, .scroll-thumb")).toHaveLength(0)
    expect(surface.querySelectorAll(".pm-image-wrapper")).toHaveLength(1)
    expect(surface.querySelectorAll(".ProseMirror-selectednode, .pm-page-selection, .selectedCell")).toHaveLength(0)
    expect(surface.querySelectorAll("[contenteditable]")).toHaveLength(0)
    expect(content.className).toBe("ProseMirror doc-content")
    expect(surface.querySelector("input.done")!.hasAttribute("checked")).toBe(true)
    expect(surface.querySelector("input.undone")!.hasAttribute("checked")).toBe(false)
    expect(surface.querySelector("td")!.textContent).toBe("cell")
  })
})
