import { act } from "@testing-library/react"
import type { Node } from "prosemirror-model"
import { EditorState } from "prosemirror-state"
import { EditorView } from "prosemirror-view"
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest"
import { setEditorView } from "../document"
import { b } from "../document/testing"
import { installFakeShell, type FakeShell } from "../framework/testing"
import { dispatchDragEvent, explorerFileDragEvent, explorerFileDropEvent, nativeFileDragEvent } from "../shell/dragDrop"
import type { TreeNode } from "../shell/treeNode"
import { attachFileDrops, imagePathDropEvent } from "./fileDrops"
import { createImageNodeView } from "./imageView"

const { doc, p, img } = b
const documentPath = "/notes/Trip.md"
let view: EditorView
let shell: FakeShell
let detach: () => void
let pointed: Element | null = null

function mount(node: Node) {
  view = new EditorView(document.body.appendChild(document.createElement("div")), { state: EditorState.create({ doc: node }), nodeViews: { image: createImageNodeView } })
  setEditorView(documentPath, view)
  detach = attachFileDrops(view)
}

beforeEach(() => {
  shell = installFakeShell({ "plugin:fs|read_file": () => new Uint8Array([1, 2, 3]) })
  document.elementFromPoint = () => pointed
})
afterEach(() => {
  detach()
  setEditorView(documentPath, null)
  view.destroy()
  shell.uninstall()
  document.body.innerHTML = ""
  pointed = null
  vi.restoreAllMocks()
})

const placeholder = () => view.dom.querySelector<HTMLElement>(".pm-image-wrapper")!
const paragraph = () => view.dom.querySelector("p")!
const state = () => placeholder().getAttribute("data-editor-state")
const native = (type: "enter" | "over" | "drop", paths: string[], at: Element | null) => {
  pointed = at
  act(() => dispatchDragEvent(nativeFileDragEvent, { type, paths, clientX: 20, clientY: 30 }))
}
const entry = (path: string, isDirectory = false): TreeNode => ({ path, name: path.split("/").pop()!, isDirectory })
const images = () => {
  const found: { src: unknown; alt: unknown }[] = []
  view.state.doc.descendants((node) => void (node.type.name === "image" && found.push({ src: node.attrs.src, alt: node.attrs.alt })))
  return found
}

describe("image files dragged from outside the editor", () => {
  it("lights an empty image only while the drag carries an image and the pointer is over it", () => {
    mount(doc(p("text"), img({ src: null })))
    expect(state()).toBe("empty")
    native("enter", ["/home/u/notes.md"], placeholder())
    expect(state()).toBe("empty")
    native("enter", ["/home/u/notes.md", "/home/u/Beach.JPG"], placeholder())
    expect(state()).toBe("dragged")
    native("over", ["/home/u/notes.md", "/home/u/Beach.JPG"], paragraph())
    expect(state()).toBe("empty")
    native("over", ["/home/u/notes.md", "/home/u/Beach.JPG"], placeholder())
    act(() => dispatchDragEvent(nativeFileDragEvent, { type: "leave", paths: [] }))
    expect(state()).toBe("empty")
    const move = (nodes: TreeNode[]) => {
      pointed = placeholder()
      act(() => dispatchDragEvent(explorerFileDragEvent, { type: "move", nodes, zone: null, clientX: 20, clientY: 30 }))
    }
    move([entry("/p/Pictures.png", true), entry("/p/a.vellor")])
    expect(state()).toBe("empty")
    move([entry("/p/a.vellor"), entry("/p/cover.png")])
    expect(state()).toBe("dragged")
    act(() => dispatchDragEvent(explorerFileDragEvent, { type: "end" }))
    expect(state()).toBe("empty")
  })

  it("fills the empty image a system image is dropped on, instead of inserting another", async () => {
    mount(doc(p("text"), img({ src: null })))
    const handed = vi.fn()
    placeholder().addEventListener(imagePathDropEvent, (event) => handed((event as CustomEvent).detail))
    native("drop", ["/home/u/notes.md", "/home/u/Beach.jpg", "/home/u/other.png"], placeholder())
    expect(handed).toHaveBeenCalledWith({ path: "/home/u/Beach.jpg", alt: "Beach.jpg" })
    await vi.waitFor(() => expect(images()).toEqual([{ src: "data:image/jpeg;base64,AQID", alt: "Beach.jpg" }]))
  })

  it("inserts the first image file of a drop at the document position under the pointer, and nothing off the document", async () => {
    mount(doc(p("one"), p("two")))
    const at = vi.spyOn(view, "posAtCoords").mockReturnValue(null)
    native("drop", ["/home/u/cover.png"], paragraph())
    await act(() => new Promise((resolve) => setTimeout(resolve, 10)))
    expect(images()).toEqual([])
    at.mockReturnValue({ pos: 1, inside: -1, affinity: 0 })
    native("drop", ["/home/u/notes.md"], paragraph())
    pointed = paragraph()
    act(() => dispatchDragEvent(explorerFileDropEvent, { nodes: [entry("/p/Shots", true), entry("/p/a.md"), entry("/p/Shots/cover.png"), entry("/p/b.png")], zone: null, clientX: 5, clientY: 6 }))
    await vi.waitFor(() => expect(images()).toEqual([{ src: "data:image/png;base64,AQID", alt: "cover.png" }]))
    expect(at).toHaveBeenLastCalledWith({ left: 5, top: 6 })
    expect(shell.calls.filter((call) => call.command === "plugin:fs|read_file").map((call) => call.args)).toEqual([{ path: "/p/Shots/cover.png" }])
  })

  it("leaves a drop on a drop zone over the editor to that zone", async () => {
    mount(doc(p("one")))
    vi.spyOn(view, "posAtCoords").mockReturnValue({ pos: 1, inside: -1, affinity: 0 })
    const composer = document.body.appendChild(document.createElement("div"))
    composer.setAttribute("data-file-drop-zone", "editor-ai-context")
    const input = composer.appendChild(document.createElement("textarea"))
    native("drop", ["/home/u/cover.png"], input)
    pointed = input
    act(() => dispatchDragEvent(explorerFileDropEvent, { nodes: [entry("/p/b.png")], zone: "editor-ai-context", clientX: 5, clientY: 6 }))
    await act(() => new Promise((resolve) => setTimeout(resolve, 10)))
    expect(images()).toEqual([])
  })

  it("reports a picture that cannot be read and leaves the document as it was", async () => {
    mount(doc(p("one")))
    shell.on("plugin:fs|read_file", () => {
      throw new Error("Permission denied")
    })
    vi.spyOn(view, "posAtCoords").mockReturnValue({ pos: 1, inside: -1, affinity: 0 })
    const warned = vi.spyOn(console, "warn").mockImplementation(() => {})
    const before = view.state.doc
    native("drop", ["/home/u/locked.png"], paragraph())
    await vi.waitFor(() => expect(warned).toHaveBeenCalledWith('Failed to drop image "/home/u/locked.png":', "Permission denied"))
    expect(view.state.doc.eq(before)).toBe(true)
  })

  it("stops listening when detached", async () => {
    mount(doc(p("one"), img({ src: null })))
    detach()
    native("enter", ["/home/u/a.png"], placeholder())
    expect(state()).toBe("empty")
    vi.spyOn(view, "posAtCoords").mockReturnValue({ pos: 1, inside: -1, affinity: 0 })
    native("drop", ["/home/u/a.png"], paragraph())
    await act(() => new Promise((resolve) => setTimeout(resolve, 10)))
    expect(images()).toEqual([{ src: null, alt: null }])
  })
})
