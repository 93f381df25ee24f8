// Small square thumbnails of image files, made once per file version and kept in a bounded cache. A
// failed thumbnail is remembered as null so that a broken file is not decoded again and again.
import { fs } from "../framework"
import { fileExtension, isImagePath, mimeType } from "../shell"

export const thumbnailSide = 32
export const thumbnailByteLimit = 12 * 1024 * 1024
export const thumbnailCacheLimit = 300

const cache = new Map<string, string | null>()
const inFlight = new Map<string, Promise<string | null>>()

/** The cache key of a file version: the path, a line feed and the modification time in milliseconds. */
export function thumbnailKey(path: string, mtimeMs: number): string {
  return `${path}\n${mtimeMs}`
}

function remember(key: string, value: string | null): void {
  // Insertion order is the map's order; reading never refreshes an entry.
  if (!cache.has(key) && cache.size >= thumbnailCacheLimit) {
    const first = cache.keys().next()
    if (!first.done) cache.delete(first.value)
  }
  cache.set(key, value)
}

function base64(bytes: Uint8Array): string {
  let binary = ""
  for (let start = 0; start < bytes.length; start += 0x8000) binary += String.fromCharCode(...bytes.subarray(start, start + 0x8000))
  return btoa(binary)
}

/** The largest centred square of a `width`×`height` image and the side it is drawn at. */
export function thumbnailCrop(width: number, height: number): { sx: number; sy: number; side: number; drawn: number } {
  const side = Math.min(width, height)
  return { sx: Math.floor((width - side) / 2), sy: Math.floor((height - side) / 2), side, drawn: Math.min(side, thumbnailSide) }
}

function decode(url: string): Promise<HTMLImageElement> {
  return new Promise((resolve, reject) => {
    const image = new Image()
    image.onload = () => resolve(image)
    image.onerror = () => reject(new Error("The image could not be decoded."))
    image.src = url
  })
}

async function makeThumbnail(path: string): Promise<string | null> {
  const bytes = await fs.readFile(path)
  if (fileExtension(path) === "svg") return `data:${mimeType(path)};base64,${base64(bytes)}`
  const url = URL.createObjectURL(new Blob([bytes as BlobPart], { type: mimeType(path) }))
  try {
    const image = await decode(url)
    const { sx, sy, side, drawn } = thumbnailCrop(image.naturalWidth, image.naturalHeight)
    if (side <= 0) return null
    const canvas = document.createElement("canvas")
    canvas.width = drawn
    canvas.height = drawn
    const context = canvas.getContext("2d")
    if (!context) return null
    context.drawImage(image, sx, sy, side, side, 0, 0, drawn, drawn)
    image.src = ""
    return canvas.toDataURL("image/png")
  } finally {
    URL.revokeObjectURL(url)
  }
}

/** The thumbnail of an image file as a PNG (or SVG) data URL; null for folders, files over the limit and failures. */
export async function requestThumbnail(path: string): Promise<string | null> {
  if (!isImagePath(path)) return null
  let info: fs.FileInfo
  try {
    info = await fs.stat(path)
  } catch {
    return null
  }
  if (info.isDirectory || info.size > thumbnailByteLimit) return null
  const key = thumbnailKey(path, info.mtime ? Math.floor(info.mtime.getTime()) : 0)
  if (cache.has(key)) return cache.get(key) ?? null
  const running = inFlight.get(key)
  if (running) return running
  const job = makeThumbnail(path)
    .catch(() => null)
    .then((result) => {
      remember(key, result)
      inFlight.delete(key)
      return result
    })
  inFlight.set(key, job)
  return job
}

/** Empties the cache; for tests. @internal */
export function clearThumbnails(): void {
  cache.clear()
  inFlight.clear()
}
