/** Cleaning a copy of the editor surface for export: no controls, no editing state, live task states. */

const chromeSelectors = [
  ".pm-page-layer",
  ".pm-image-handle",
  ".pm-image-actions-bar",
  ".pm-image-wrapper[data-image-content='empty']",
  ".column-resize-handle",
  ".pm-table-controls",
  ".scroll-thumb",
].join(", ")

const editingClasses = ["ProseMirror-selectednode", "pm-page-selection", "selectedCell"]

/**
 * Removes the editor's controls and empty image placeholders inside `element`, the selection classes and
 * every `contenteditable` attribute, and writes each checkbox's current state into its `checked`
 * attribute, so that the HTML carries the task states.
 */
export function stripEditorChrome(element: Element): void {
  for (const chrome of Array.from(element.querySelectorAll(chromeSelectors))) chrome.remove()
  for (const name of editingClasses) {
    for (const marked of Array.from(element.getElementsByClassName(name))) marked.classList.remove(name)
    if (element.classList.contains(name)) element.classList.remove(name)
  }
  for (const editable of [element, ...Array.from(element.querySelectorAll("[contenteditable]"))]) editable.removeAttribute("contenteditable")
  for (const box of Array.from(element.querySelectorAll<HTMLInputElement>("input[type='checkbox']"))) box.toggleAttribute("checked", box.checked)
}
