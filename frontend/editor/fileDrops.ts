/**
 * Image files dragged over the editor from outside ProseMirror's own drag and drop: system files over
 * the window and entries dragged from the explorer. While such a drag carries an image, the empty image
 * under the pointer is told so; a drop fills that image, or inserts the picture at the document position
 * under the pointer.
 */
import type { EditorView } from "prosemirror-view"
import { basename } from "../shell"
import { isImagePath } from "../shell/fileKind"
import {
  dropZoneAt,
  elementAt,
  explorerFileDragEvent,
  explorerFileDropEvent,
  nativeFileDragEvent,
  type ExplorerFileDragDetail,
  type ExplorerFileDropDetail,
  type NativeFileDragDetail,
} from "../shell/dragDrop"
import type { TreeNode } from "../shell/treeNode"
import { insertImageFromPath } from "./images"

/** Tells an empty image whether an image file is being dragged over it. */
export const imageDragStateEvent = "vellor:image-node-drag-state"
/** Hands an empty image the path of an image file dropped on it. */
export const imagePathDropEvent = "vellor:image-node-path-drop"

const isImageEntry = (node: TreeNode) => !node.isDirectory && isImagePath(node.path)

/** The empty image of this editor under the point, or null. */
export function emptyImageAt(view: EditorView, x: number, y: number): HTMLElement | null {
  const wrapper = elementAt(x, y)?.closest<HTMLElement>(".pm-image-wrapper")
  return wrapper && wrapper.getAttribute("data-image-content") === "empty" && view.dom.contains(wrapper) ? wrapper : null
}

/** Listens for file drags over the window for the life of the view; answers the removal. */
export function attachFileDrops(view: EditorView): () => void {
  let target: HTMLElement | null = null
  const setTarget = (next: HTMLElement | null) => {
    if (next === target) return
    target?.dispatchEvent(new CustomEvent(imageDragStateEvent, { detail: false }))
    target = next
    target?.dispatchEvent(new CustomEvent(imageDragStateEvent, { detail: true }))
  }
  const track = (carriesImage: boolean, x: number, y: number) => setTarget(carriesImage ? emptyImageAt(view, x, y) : null)

  const drop = (path: string, alt: string, x: number, y: number) => {
    // A drop zone over the editor (the assistant's composer) takes the file itself.
    if (view.isDestroyed || dropZoneAt(x, y) !== null) return
    const image = emptyImageAt(view, x, y)
    if (image) {
      image.dispatchEvent(new CustomEvent(imagePathDropEvent, { detail: { path, alt } }))
      return
    }
    const position = view.posAtCoords({ left: x, top: y })?.pos
    if (position === undefined) return
    insertImageFromPath(view, path, alt, position).catch((error: unknown) => console.warn(`Failed to drop image "${path}":`, error))
  }

  const native = (event: Event) => {
    const detail = (event as CustomEvent<NativeFileDragDetail | null>).detail
    if (!detail || detail.type === "leave") return setTarget(null)
    const paths = detail.paths ?? []
    if (detail.type !== "drop") return track(paths.some(isImagePath), detail.clientX, detail.clientY)
    setTarget(null)
    const path = paths.find(isImagePath)
    if (path !== undefined) drop(path, basename(path), detail.clientX, detail.clientY)
  }
  const explorerMove = (event: Event) => {
    const detail = (event as CustomEvent<ExplorerFileDragDetail | null>).detail
    if (!detail || detail.type !== "move") return setTarget(null)
    track((detail.nodes ?? []).some(isImageEntry), detail.clientX, detail.clientY)
  }
  const explorerDrop = (event: Event) => {
    const detail = (event as CustomEvent<ExplorerFileDropDetail | null>).detail
    setTarget(null)
    const entry = detail?.nodes?.find(isImageEntry)
    if (detail && entry) drop(entry.path, entry.name, detail.clientX, detail.clientY)
  }

  window.addEventListener(nativeFileDragEvent, native)
  window.addEventListener(explorerFileDragEvent, explorerMove)
  window.addEventListener(explorerFileDropEvent, explorerDrop)
  return () => {
    setTarget(null)
    window.removeEventListener(nativeFileDragEvent, native)
    window.removeEventListener(explorerFileDragEvent, explorerMove)
    window.removeEventListener(explorerFileDropEvent, explorerDrop)
  }
}
