import { EditorState, TextSelection } from "prosemirror-state"
import { EditorView } from "prosemirror-view"
import { afterEach, describe, expect, it } from "vitest"
import { setEditorView } from "../document"
import { b } from "../document/testing"
import { installFakeShell } from "../framework/testing"
import { importImageFile, insertImage, storeImageBytes } from "./images"

const { doc, p } = b
const cleanups: (() => void)[] = []
afterEach(() => {
  for (const cleanup of cleanups.splice(0)) cleanup()
})

function viewOf(path: string): EditorView {
  const node = doc(p("text"))
  const view = new EditorView(document.createElement("div"), { state: EditorState.create({ doc: node, selection: TextSelection.create(node, 5) }) })
  setEditorView(path, view)
  cleanups.push(() => {
    setEditorView(path, null)
    view.destroy()
  })
  return view
}

const key = "0123456789abcdef0123456789abcdef"
const bytes = new Uint8Array([1, 2, 3])

describe("storing and importing pictures", () => {
  it("a .vellor document stores the bytes with add_document_asset and shows them through their address", async () => {
    const shell = installFakeShell({ add_document_asset: () => ({ key, name: `${"b".repeat(64)}.jpg` }), document_key: () => key })
    cleanups.push(() => shell.uninstall())
    const view = viewOf("/notes/A b.vellor")
    const src = await storeImageBytes(view, bytes, "image/jpeg", "photo")
    const call = shell.calls.find((entry) => entry.command === "add_document_asset")!
    expect(Array.from(call.args as Uint8Array)).toEqual([1, 2, 3])
    expect(call.options.headers).toEqual({ "vellor-document": "%2Fnotes%2FA%20b.vellor", "vellor-extension": "jpg" })
    expect(src).toMatch(new RegExp(`^vellora-asset://localhost/${key}%2F`))
  })

  it("a Markdown document embeds a data URL; a non-image path is refused", async () => {
    const shell = installFakeShell()
    cleanups.push(() => shell.uninstall())
    const view = viewOf("/notes/a.md")
    expect(await storeImageBytes(view, bytes, "image/png", "x.png")).toBe("data:image/png;base64,AQID")
    expect(shell.calls.some((entry) => entry.command === "add_document_asset")).toBe(false)
    await expect(importImageFile(view, "/notes/readme.txt")).rejects.toThrow("Unsupported image type: /notes/readme.txt")
  })

  it("an image inserted at the end of a paragraph goes after it, with a paragraph after it", () => {
    const view = viewOf("/notes/b.md")
    insertImage(view, "data:image/png;base64,AQID", "x.png")
    const names: string[] = []
    view.state.doc.forEach((node) => names.push(node.type.name))
    expect(names).toEqual(["paragraph", "image", "paragraph"])
    expect(view.state.doc.firstChild!.textContent).toBe("text")
  })
})
