/**
 * What the image bar does with a picture: copy it to the system clipboard (natively, else through the
 * web clipboard), save it to a file, pick a replacement, and set an image's source or attributes.
 */
import type { Attrs } from "prosemirror-model"
import type { EditorView } from "prosemirror-view"
import { parseAssetUrl } from "../document"
import { dialog, fs, invoke, isDesktopShell } from "../framework"
import { extensionForMime, imageExtensions, isImagePath } from "../shell/fileKind"

const imageFilter = { name: "Images", extensions: imageExtensions }

async function fetchImage(source: string): Promise<Blob> {
  const response = await fetch(source)
  if (!response.ok) throw new Error(`Image request failed: ${response.status}`)
  return response.blob()
}

function mimeOf(blob: Blob): string {
  return blob.type.split(";")[0].trim().toLowerCase()
}

async function copyNatively(source: string): Promise<void> {
  if (!isDesktopShell()) throw new Error("The system clipboard is reached only from the desktop program.")
  const stored = parseAssetUrl(source)
  if (stored) {
    await invoke("copy_document_asset_to_clipboard", { key: stored.key, name: stored.name })
    return
  }
  const picture = await fetchImage(source)
  const extension = extensionForMime(mimeOf(picture))
  if (extension === null) throw new Error(`Unsupported image type: ${mimeOf(picture)}`)
  await invoke("copy_image_to_clipboard", new Uint8Array(await picture.arrayBuffer()), { headers: { "vellor-extension": extension } })
}

async function pngOf(picture: Blob): Promise<Blob> {
  if (mimeOf(picture) === "image/png") return picture
  const bitmap = await createImageBitmap(picture)
  const canvas = document.createElement("canvas")
  canvas.width = bitmap.width
  canvas.height = bitmap.height
  canvas.getContext("2d")?.drawImage(bitmap, 0, 0)
  bitmap.close()
  const png = await new Promise<Blob | null>((resolve) => canvas.toBlob(resolve, "image/png"))
  if (!png) throw new Error("PNG encode failed")
  return png
}

/**
 * Puts the picture on the system clipboard: a stored image through its reference, any other through its
 * bytes; when the native copy fails, the web clipboard gets it as PNG.
 */
export async function copyImageToClipboard(source: string): Promise<void> {
  try {
    await copyNatively(source)
  } catch (error) {
    console.warn("Native image copy failed, copying via the webview:", error)
    const png = await pngOf(await fetchImage(source))
    await navigator.clipboard.write([new ClipboardItem({ "image/png": png })])
  }
}

/** The file name proposed when saving a picture: the alt's base name when it names an image, else image.<ext>. */
export function defaultImageFileName(alt: string | null | undefined, mime: string): string {
  const base = (alt ?? "").split(/[\\/]/).pop()?.trim() ?? ""
  if (base !== "" && isImagePath(base)) return base
  return `image.${extensionForMime(mime) ?? "png"}`
}

/** Saves the picture to a file the user chooses; cancelling does nothing. */
export async function downloadImage(source: string, alt: string | null | undefined): Promise<void> {
  const picture = await fetchImage(source)
  const path = await dialog.save({ defaultPath: defaultImageFileName(alt, mimeOf(picture)), filters: [imageFilter] })
  if (path === null) return
  await fs.writeFile(path, new Uint8Array(await picture.arrayBuffer()))
}

/** An image file the user chooses, with its base name as alt; null when cancelled. */
export async function pickImageFile(): Promise<{ readonly path: string; readonly alt: string } | null> {
  const path = await dialog.open({ multiple: false, directory: false, filters: [imageFilter] })
  if (typeof path !== "string") return null
  const alt = path.split(/[\\/]/).pop() ?? path
  return { path, alt }
}

/** Sets attributes of the image at `getPos()` in one transaction, when an image is still there. */
export function setImageAttributes(view: EditorView, getPos: () => number | undefined, attrs: Attrs): boolean {
  const pos = getPos()
  const node = pos === undefined ? null : view.state.doc.nodeAt(pos)
  if (pos === undefined || node?.type.name !== "image") return false
  view.dispatch(view.state.tr.setNodeMarkup(pos, undefined, { ...node.attrs, ...attrs }))
  return true
}

/** Sets the image's source and alt (the new alt, else the old one), then focuses the editor. */
export function setImageSource(view: EditorView, getPos: () => number | undefined, src: string, alt: string | null): void {
  const pos = getPos()
  const old = pos === undefined ? null : view.state.doc.nodeAt(pos)
  if (setImageAttributes(view, getPos, { src, alt: alt ?? old?.attrs.alt ?? null })) view.focus()
}
