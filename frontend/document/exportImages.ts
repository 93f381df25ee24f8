/** The images of an export: each distinct source resolved once to its bytes, with its natural size. */
import type { Node } from "prosemirror-model"

/** An image's bytes as an export asks for them; the media type may be left out. */
export interface ResolvedImage {
  readonly extension: string
  readonly data: Uint8Array
  readonly mediaType?: string
}

/** Answers an image source's bytes when its extension is one of `extensions`, else nothing. */
export type ResolveImage = (src: string, extensions: readonly string[]) => Promise<ResolvedImage | null | undefined>

export interface ExportImage {
  readonly extension: string
  readonly mediaType: string
  readonly data: Uint8Array
  readonly width: number
  readonly height: number
}

export type MeasureImage = (image: { data: Uint8Array; mediaType: string }) => Promise<{ width: number; height: number }>

const fallbackSize = { width: 600, height: 400 }
// An image element in a page that never loads it (no decoder, a detached document) must not hold the
// export back for ever.
const measureTimeLimit = 5000

export function mediaTypeOf(extension: string): string {
  if (extension === "jpg") return "image/jpeg"
  if (extension === "svg") return "image/svg+xml"
  return `image/${extension}`
}

/** The natural size of image bytes through an image element; 600 by 400 when it fails or reports zero. */
export const measureWithImageElement: MeasureImage = ({ data, mediaType }) => {
  if (typeof Image === "undefined" || typeof URL.createObjectURL !== "function") return Promise.resolve(fallbackSize)
  return new Promise((resolve) => {
    const url = URL.createObjectURL(new Blob([data as BlobPart], { type: mediaType }))
    const image = new Image()
    const done = (size: { width: number; height: number }) => {
      clearTimeout(timer)
      URL.revokeObjectURL(url)
      resolve(size)
    }
    const timer = setTimeout(() => done(fallbackSize), measureTimeLimit)
    image.onload = () =>
      done(image.naturalWidth > 0 && image.naturalHeight > 0 ? { width: image.naturalWidth, height: image.naturalHeight } : fallbackSize)
    image.onerror = () => done(fallbackSize)
    image.src = url
  })
}

/** Image bytes converted to PNG, or null when they cannot be decoded. */
export type ConvertToPng = (image: { data: Uint8Array; mediaType: string }) => Promise<Uint8Array | null>

/** Decodes the bytes with the page's image decoder and draws them onto a canvas written as PNG. */
export const convertWithCanvas: ConvertToPng = async ({ data, mediaType }) => {
  if (typeof createImageBitmap !== "function" || typeof document === "undefined") return null
  try {
    const bitmap = await createImageBitmap(new Blob([data as BlobPart], { type: mediaType }))
    const canvas = document.createElement("canvas")
    canvas.width = bitmap.width
    canvas.height = bitmap.height
    const context = canvas.getContext("2d")
    if (!context) return null
    context.drawImage(bitmap, 0, 0)
    bitmap.close()
    const blob = await new Promise<Blob | null>((resolve) => canvas.toBlob(resolve, "image/png"))
    return blob ? new Uint8Array(await blob.arrayBuffer()) : null
  } catch {
    return null
  }
}

/**
 * `resolveImage` that also takes images stored as "jpeg" wherever "jpg" is asked for, answering them as
 * "jpg": Word imports keep that extension, and the exports would otherwise drop their photos.
 */
export function withJpegAsJpg(resolveImage: ResolveImage): ResolveImage {
  return async (src, extensions) => {
    const asked = extensions.includes("jpg") && !extensions.includes("jpeg") ? [...extensions, "jpeg"] : extensions
    const image = await resolveImage(src, asked)
    if (!image) return image
    if (image.extension !== "jpeg" || asked === extensions) return image
    return { ...image, extension: "jpg", mediaType: "image/jpeg" }
  }
}

/** Every distinct image source of `doc`, in document order. */
export function imageSourcesOf(doc: Node): string[] {
  const sources = new Set<string>()
  doc.descendants((node) => {
    if (node.type.name === "image" && typeof node.attrs.src === "string" && node.attrs.src !== "") sources.add(node.attrs.src)
  })
  return [...sources]
}

/** The resolved images of `doc` by source; sources that do not resolve are left out. */
export async function gatherImages(
  doc: Node,
  resolveImage: ResolveImage,
  extensions: readonly string[],
  measure: MeasureImage = measureWithImageElement,
): Promise<Map<string, ExportImage>> {
  const resolve = withJpegAsJpg(resolveImage)
  const images = new Map<string, ExportImage>()
  for (const src of imageSourcesOf(doc)) {
    const image = await resolve(src, extensions)
    if (!image || !extensions.includes(image.extension)) continue
    const mediaType = image.mediaType || mediaTypeOf(image.extension)
    const size = await measure({ data: image.data, mediaType })
    const usable = size.width > 0 && size.height > 0 ? size : fallbackSize
    images.set(src, { extension: image.extension, mediaType, data: image.data, ...usable })
  }
  return images
}
