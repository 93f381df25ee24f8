import { Slice } from "prosemirror-model"
import { EditorState, TextSelection } from "prosemirror-state"
import { EditorView } from "prosemirror-view"
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest"
import { setEditorView } from "../document"
import { b } from "../document/testing"
import { installFakeShell, type FakeShell } from "../framework/testing"
import type { TreeNode } from "../shell/treeNode"
import { pasteIntoEditor } from "./useEditorView"

const { doc, p } = b
const documentPath = "/notes/Trip.md"
let view: EditorView
let shell: FakeShell

beforeEach(() => {
  shell = installFakeShell({ "plugin:fs|read_file": () => new Uint8Array([1, 2, 3]) })
  const node = doc(p("text"))
  view = new EditorView(document.body.appendChild(document.createElement("div")), { state: EditorState.create({ doc: node, selection: TextSelection.create(node, 5) }) })
  setEditorView(documentPath, view)
})
afterEach(() => {
  setEditorView(documentPath, null)
  view.destroy()
  shell.uninstall()
  document.body.innerHTML = ""
  vi.restoreAllMocks()
})

// A paste event carrying data of the given types, or none at all.
function pasteOf(types: readonly string[]): ClipboardEvent {
  const clipboardData = { types, files: [] as File[], items: [], getData: (type: string) => (types.includes(type) ? "x" : "") }
  return { clipboardData } as unknown as ClipboardEvent
}
const images = () => {
  const found: unknown[] = []
  view.state.doc.descendants((node) => void (node.type.name === "image" && found.push(node.attrs.alt)))
  return found
}
const copied = (path: string, isDirectory = false): TreeNode => ({ path, name: path.split("/").pop()!, isDirectory })
const settle = () => new Promise((resolve) => setTimeout(resolve, 10))

describe("pasting the explorer's copied entry", () => {
  it.each([
    { desc: "an image file with no clipboard text", types: ["application/x-other"], node: copied("/p/Cover.PNG"), taken: true, inserted: ["Cover.PNG"] },
    { desc: "an image file under clipboard text, which wins", types: ["text/plain"], node: copied("/p/cover.png"), taken: false, inserted: [] },
    { desc: "a document", types: ["application/x-other"], node: copied("/p/notes.vellor"), taken: false, inserted: [] },
    { desc: "a folder named like an image", types: ["application/x-other"], node: copied("/p/shots.png", true), taken: false, inserted: [] },
    { desc: "nothing copied", types: ["application/x-other"], node: null, taken: false, inserted: [] },
  ])("$desc", async ({ types, node, taken, inserted }) => {
    expect(pasteIntoEditor(view, pasteOf(types), Slice.empty, node)).toBe(taken)
    await settle()
    expect(images()).toEqual(inserted)
  })

  it("follows an empty paste whose clipboard holds no picture", async () => {
    Object.defineProperty(navigator, "clipboard", { configurable: true, value: { read: async () => [] } })
    try {
      expect(pasteIntoEditor(view, pasteOf([]), Slice.empty, copied("/p/cover.png"))).toBe(true)
      await vi.waitFor(() => expect(images()).toEqual(["cover.png"]))
    } finally {
      Reflect.deleteProperty(navigator, "clipboard")
    }
  })

  it("reports an image that cannot be read and leaves the document unchanged", async () => {
    shell.on("plugin:fs|read_file", () => {
      throw new Error("Permission denied")
    })
    const warned = vi.spyOn(console, "warn").mockImplementation(() => {})
    expect(pasteIntoEditor(view, pasteOf(["application/x-other"]), Slice.empty, copied("/p/locked.png"))).toBe(true)
    await vi.waitFor(() => expect(warned).toHaveBeenCalledWith('Failed to paste image "/p/locked.png":', "Permission denied"))
    expect(images()).toEqual([])
  })
})
