import { act, cleanup, render, renderHook } from "@testing-library/react"
import { afterEach, describe, expect, it, vi } from "vitest"
import type { DragDropEvent } from "../framework"
import { dragDropEventName } from "../framework/webview"
import { installFakeShell, type FakeShell } from "../framework/testing"
import {
  createNativeDragTranslator,
  dispatchDragEvent,
  dropTargetAt,
  dropZoneAt,
  explorerFileDragEvent,
  explorerFileDropEvent,
  ExplorerTransferProvider,
  nativeFileDragEvent,
  useExplorerDropZone,
  useExplorerTransfer,
  type NativeFileDragDetail,
} from "./dragDrop"
import type { TreeNode } from "./treeNode"

let shell: FakeShell | undefined
afterEach(() => {
  cleanup()
  shell?.uninstall()
  shell = undefined
  document.body.innerHTML = ""
  vi.restoreAllMocks()
})

const at = (x: number, y: number) => ({ x, y })

describe("the native drag bridge", () => {
  it("gives over the paths of the last enter, and forgets them on drop and leave", () => {
    const translate = createNativeDragTranslator({ physical: false, devicePixelRatio: () => 2 })
    const events: [DragDropEvent, NativeFileDragDetail][] = [
      [{ type: "over", position: at(1, 1) }, { type: "over", paths: [], clientX: 1, clientY: 1 }],
      [{ type: "enter", paths: ["/a.png", "/b.md"], position: at(10, 20) }, { type: "enter", paths: ["/a.png", "/b.md"], clientX: 10, clientY: 20 }],
      [{ type: "over", position: at(11, 21) }, { type: "over", paths: ["/a.png", "/b.md"], clientX: 11, clientY: 21 }],
      [{ type: "drop", paths: ["/a.png"], position: at(12, 22) }, { type: "drop", paths: ["/a.png"], clientX: 12, clientY: 22 }],
      [{ type: "over", position: at(13, 23) }, { type: "over", paths: [], clientX: 13, clientY: 23 }],
      [{ type: "enter", paths: ["/c"], position: at(0, 0) }, { type: "enter", paths: ["/c"], clientX: 0, clientY: 0 }],
      [{ type: "leave" }, { type: "leave", paths: [] }],
      [{ type: "over", position: at(5, 5) }, { type: "over", paths: [], clientX: 5, clientY: 5 }],
    ]
    for (const [event, detail] of events) expect(translate(event)).toEqual(detail)
  })

  it.each([
    { desc: "150 % on Windows", physical: true, ratio: 1.5, expected: [200, 100] },
    { desc: "a ratio of 0 on Windows", physical: true, ratio: 0, expected: [300, 150] },
    { desc: "200 % elsewhere", physical: false, ratio: 2, expected: [300, 150] },
  ])("scales a drop at (300, 150) for $desc", ({ physical, ratio, expected }) => {
    const translate = createNativeDragTranslator({ physical, devicePixelRatio: () => ratio })
    const detail = translate({ type: "drop", paths: ["/x"], position: at(300, 150) })
    expect(detail).toMatchObject({ clientX: expected[0], clientY: expected[1] })
  })

  it("runs inside the desktop shell: the web view's events reach the window until the provider unmounts", async () => {
    shell = installFakeShell()
    const seen: NativeFileDragDetail[] = []
    const heard = (event: Event) => seen.push((event as CustomEvent<NativeFileDragDetail>).detail)
    window.addEventListener(nativeFileDragEvent, heard)
    const { unmount } = render(<ExplorerTransferProvider>{null}</ExplorerTransferProvider>)
    await vi.waitFor(() => expect(shell!.calls.some((call) => call.command === "plugin:event|listen")).toBe(true))
    act(() => shell!.emit(dragDropEventName, { type: "enter", paths: ["/home/u/photo.png"], position: at(40, 50) }))
    act(() => shell!.emit(dragDropEventName, { type: "over", position: at(41, 51) }))
    expect(seen).toEqual([
      { type: "enter", paths: ["/home/u/photo.png"], clientX: 40, clientY: 50 },
      { type: "over", paths: ["/home/u/photo.png"], clientX: 41, clientY: 51 },
    ])
    unmount()
    act(() => shell!.emit(dragDropEventName, { type: "leave" }))
    expect(seen.map((detail) => detail.type)).toEqual(["enter", "over"])
    window.removeEventListener(nativeFileDragEvent, heard)
  })

  it("reports a failure to listen", async () => {
    shell = installFakeShell({ "plugin:event|listen": () => Promise.reject(new Error("no events here")) })
    const logged = vi.spyOn(console, "error").mockImplementation(() => {})
    render(<ExplorerTransferProvider>{null}</ExplorerTransferProvider>)
    await vi.waitFor(() => expect(logged).toHaveBeenCalledWith("Failed to listen for native file drops:", "no events here"))
  })
})

describe("targets under a point", () => {
  // A tree whose container is the root's target, with a folder row and a file row inside it, and a zone.
  function fixture() {
    document.body.innerHTML = `
      <div id="tree" data-file-drop-root="/p" data-file-drop-target="/p">
        <div id="folder" data-file-drop-target="/p/Notes" data-file-drop-row="/p/Notes"><span id="label">Notes</span></div>
        <div id="file" data-file-drop-target="/p" data-file-drop-row="/p/a.md"></div>
      </div>
      <div id="zone" data-file-drop-zone="editor-ai-context"><p id="inside"></p></div>
      <div id="outside"></div>`
    const tree = document.getElementById("tree")!
    tree.getBoundingClientRect = () => ({ left: 100, top: 0, right: 300, bottom: 400, width: 200, height: 400, x: 100, y: 0, toJSON: () => ({}) })
    return (id: string) => () => document.getElementById(id)
  }

  it.each([
    { desc: "a folder row's label", id: "label", x: 150, target: "/p/Notes" },
    { desc: "a file row: its folder", id: "file", x: 150, target: "/p" },
    { desc: "a folder row within the tree's left strip: the root", id: "label", x: 107, target: "/p" },
    { desc: "a folder row just past the strip", id: "label", x: 108, target: "/p/Notes" },
    { desc: "outside the tree", id: "outside", x: 150, target: null },
    { desc: "a drop zone", id: "inside", x: 150, target: null },
  ])("over $desc", ({ id, x, target }) => {
    const hit = fixture()
    expect(dropTargetAt(x, 10, hit(id))).toBe(target)
  })

  it("finds the zone enclosing the point", () => {
    const hit = fixture()
    expect(dropZoneAt(0, 0, hit("inside"))).toBe("editor-ai-context")
    expect(dropZoneAt(0, 0, hit("label"))).toBeNull()
    expect(dropZoneAt(0, 0, () => null)).toBeNull()
  })
})

describe("drop zones", () => {
  const image: TreeNode = { name: "cover.png", path: "/p/cover.png", isDirectory: false }
  const notes: TreeNode = { name: "notes.md", path: "/p/notes.md", isDirectory: false }
  const folder: TreeNode = { name: "Parts", path: "/p/Parts", isDirectory: true }
  const move = (nodes: TreeNode[], zone: string | null) => act(() => dispatchDragEvent(explorerFileDragEvent, { type: "move", nodes, zone, clientX: 0, clientY: 0 }))
  const drop = (nodes: TreeNode[], zone: string | null) => act(() => dispatchDragEvent(explorerFileDropEvent, { nodes, zone, clientX: 0, clientY: 0 }))
  const filesOnly = (node: TreeNode) => !node.isDirectory

  it("is over while a move names it and carries an accepted node", () => {
    const { result } = renderHook(() => useExplorerDropZone("editor-ai-context", true, filesOnly))
    expect(result.current.props).toEqual({ "data-file-drop-zone": "editor-ai-context" })
    const cases: [TreeNode[], string | null, boolean][] = [
      [[image], "editor-ai-context", true],
      [[folder], "editor-ai-context", false],
      [[folder, notes], "editor-ai-context", true],
      [[image], "empty-state-ai-context", false],
      [[image], null, false],
    ]
    for (const [nodes, zone, over] of cases) {
      move(nodes, zone)
      expect(result.current.isOver).toBe(over)
    }
    move([image], "editor-ai-context")
    act(() => dispatchDragEvent(explorerFileDragEvent, { type: "end" }))
    expect(result.current.isOver).toBe(false)
    move([image], "editor-ai-context")
    act(() => void window.dispatchEvent(new CustomEvent(explorerFileDragEvent)))
    expect(result.current.isOver).toBe(false)
  })

  it("hands over the accepted nodes of a drop on it, and nothing when none passes", () => {
    const dropped = vi.fn()
    const { result } = renderHook(() => useExplorerDropZone("editor-ai-context", true, filesOnly, dropped))
    move([image], "editor-ai-context")
    drop([folder, image, notes], "editor-ai-context")
    expect(result.current.isOver).toBe(false)
    expect(dropped).toHaveBeenCalledExactlyOnceWith([image, notes])
    drop([folder], "editor-ai-context")
    drop([image], "empty-state-ai-context")
    expect(dropped).toHaveBeenCalledOnce()
  })

  it("takes every node without a filter", () => {
    const dropped = vi.fn()
    renderHook(() => useExplorerDropZone("empty-state-ai-context", true, undefined, dropped))
    drop([folder], "empty-state-ai-context")
    expect(dropped).toHaveBeenCalledWith([folder])
  })

  it("neither listens nor marks its element while disabled", () => {
    const dropped = vi.fn()
    const { result, rerender } = renderHook(({ enabled }) => useExplorerDropZone("editor-ai-context", enabled, undefined, dropped), { initialProps: { enabled: true } })
    move([image], "editor-ai-context")
    rerender({ enabled: false })
    expect(result.current).toEqual({ isOver: false, props: {} })
    move([image], "editor-ai-context")
    drop([image], "editor-ai-context")
    expect(result.current.isOver).toBe(false)
    expect(dropped).not.toHaveBeenCalled()
  })
})

describe("the transfer context", () => {
  it("carries the copied node and refuses readers outside its provider", () => {
    const { result } = renderHook(() => useExplorerTransfer(), { wrapper: ExplorerTransferProvider })
    expect(result.current.copiedNode).toBeNull()
    const node: TreeNode = { name: "a.png", path: "/p/a.png", isDirectory: false }
    act(() => result.current.setCopiedNode(node))
    expect(result.current.copiedNode).toBe(node)
    vi.spyOn(console, "error").mockImplementation(() => {})
    expect(() => renderHook(() => useExplorerTransfer())).toThrow("useExplorerTransfer must be used within an ExplorerTransferProvider")
  })
})
