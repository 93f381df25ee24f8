/**
 * Images going into a document: bytes or files stored with a `.vellor` document's images and shown
 * through their image address, or embedded as data URLs in any other document.
 */
import type { Node } from "prosemirror-model"
import { Selection, TextSelection, type EditorState, type Transaction } from "prosemirror-state"
import type { EditorView } from "prosemirror-view"
import { addDocumentAsset, assetUrl, bytesToDataUrl, documentSchema, findEditorViewPath, importDocumentAsset, isNativeDocumentPath } from "../document"
import { isDesktopShell } from "../framework"
import { extensionForMime, fallbackMimeType, fileExtension, isImagePath, readImageDataUrl } from "../shell/fileKind"

function nativeDocumentOf(view: EditorView): string | null {
  const path = findEditorViewPath(view)
  return path !== null && isDesktopShell() && isNativeDocumentPath(path) ? path : null
}

/** The address of image bytes for the view's document: a stored image's address, else a data URL. */
export async function storeImageBytes(view: EditorView, bytes: Uint8Array, mimeType: string, fileName: string): Promise<string> {
  const document = nativeDocumentOf(view)
  const extension = extensionForMime(mimeType) ?? (isImagePath(fileName) ? fileExtension(fileName) : null)
  if (document !== null && extension !== null) return assetUrl(await addDocumentAsset(document, bytes, extension))
  return bytesToDataUrl(bytes, mimeType || fallbackMimeType)
}

/** The address of an image file for the view's document. */
export async function importImageFile(view: EditorView, path: string): Promise<string> {
  const document = nativeDocumentOf(view)
  if (!isImagePath(path)) throw new Error(`Unsupported image type: ${path}`)
  if (document !== null) return assetUrl(await importDocumentAsset(document, path, fileExtension(path)))
  return readImageDataUrl(path)
}

/**
 * The transaction that replaces the selection with a block node, adding an empty paragraph after it when
 * no textblock follows, with the selection after the node.
 */
export function blockInsertion(state: EditorState, node: Node): Transaction {
  let tr = state.tr.replaceSelectionWith(node)
  // The node may go in after the selection (at the end of a textblock): its end is where the step put it.
  let after = tr.mapping.map(state.selection.to)
  tr.mapping.maps.at(-1)?.forEach((_from, _to, _newFrom, newTo) => {
    after = newTo
  })
  const $after = tr.doc.resolve(Math.min(after, tr.doc.content.size))
  if (!$after.nodeAfter?.isTextblock) tr = tr.insert(after, documentSchema.nodes.paragraph.create())
  const $next = tr.doc.resolve(Math.min(after + 1, tr.doc.content.size))
  return tr.setSelection(Selection.near($next)).scrollIntoView()
}

/** Replaces the selection with a block node, adding an empty paragraph after it when no textblock follows. */
export function insertBlockAtSelection(view: EditorView, node: Node): void {
  view.dispatch(blockInsertion(view.state, node))
}

/** Inserts an image at the selection, after moving the selection near `position` when one is given. */
export function insertImage(view: EditorView, src: string, alt: string | null, position?: number): void {
  if (position !== undefined) {
    const $at = view.state.doc.resolve(Math.min(Math.max(position, 0), view.state.doc.content.size))
    view.dispatch(view.state.tr.setSelection(TextSelection.near($at)))
  }
  insertBlockAtSelection(view, documentSchema.nodes.image.create({ src, alt }))
  view.focus()
}

export async function insertImageFromFile(view: EditorView, file: File, position?: number): Promise<void> {
  const src = await storeImageBytes(view, new Uint8Array(await file.arrayBuffer()), file.type, file.name)
  if (!view.isDestroyed) insertImage(view, src, file.name || null, position)
}

export async function insertImageFromPath(view: EditorView, path: string, alt: string | null, position?: number): Promise<void> {
  const src = await importImageFile(view, path)
  if (!view.isDestroyed) insertImage(view, src, alt, position)
}

/** The first image among clipboard or dropped data: a file of an image type or name, else an image item. */
export function firstImageFile(data: DataTransfer | null): File | null {
  if (!data) return null
  for (const file of Array.from(data.files)) if (file.type.startsWith("image/") || isImagePath(file.name)) return file
  for (const item of Array.from(data.items ?? [])) {
    if (item.kind === "file" && item.type.startsWith("image/")) {
      const file = item.getAsFile()
      if (file) return file
    }
  }
  return null
}

/** Whether pasted data holds nothing at all: no type and no file. */
export function isEmptyPaste(data: DataTransfer | null): boolean {
  return !data || (data.types.length === 0 && data.files.length === 0)
}

/**
 * The picture on the system clipboard, read through the asynchronous clipboard. WebKitGTK hands the page a
 * paste of an image-only clipboard with no data at all; while the paste's gesture lasts, the asynchronous
 * clipboard does give the picture. Null when the clipboard holds no image or cannot be read.
 */
export async function clipboardImageFile(): Promise<File | null> {
  if (typeof navigator === "undefined" || !navigator.clipboard?.read) return null
  for (const item of await navigator.clipboard.read()) {
    const type = item.types.find((candidate) => candidate.startsWith("image/"))
    if (!type) continue
    const blob = await item.getType(type)
    return new File([blob], `image.${extensionForMime(type) ?? "png"}`, { type })
  }
  return null
}
