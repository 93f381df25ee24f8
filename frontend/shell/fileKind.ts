import { fs } from "../framework"
import { basename } from "./paths"

/** The ending of the program's own document files. */
export const nativeExtension = "vellor"

export type FileKind = "text" | "image" | "pdf" | "audio" | "video" | "archive" | "unsupported"

const endingsByKind: Readonly<Record<Exclude<FileKind, "unsupported">, readonly string[]>> = {
  text: [nativeExtension, "md", "markdown"],
  image: ["png", "jpg", "jpeg", "gif", "webp", "svg", "bmp", "ico", "tiff", "heic"],
  pdf: ["pdf"],
  audio: ["mp3", "wav", "ogg", "m4a", "flac", "aac"],
  video: ["mov", "mp4", "webm", "mkv", "avi", "flv", "wmv", "m4v"],
  archive: ["zip", "rar", "7z", "tar", "gz"],
}

/** The endings of image files, as the image dialogs filter them. */
export const imageExtensions: readonly string[] = endingsByKind.image

const kindByEnding: ReadonlyMap<string, FileKind> = new Map(
  Object.entries(endingsByKind).flatMap(([kind, endings]) => endings.map((ending) => [ending, kind as FileKind])),
)

const previewEndings: ReadonlySet<string> = new Set(["md", "markdown", "docx"])

// In table order: `extensionForMime` answers the first ending of a type.
const imageMimeTypes: ReadonlyArray<readonly [string, string]> = [
  ["png", "image/png"],
  ["jpg", "image/jpeg"],
  ["jpeg", "image/jpeg"],
  ["gif", "image/gif"],
  ["webp", "image/webp"],
  ["svg", "image/svg+xml"],
  ["bmp", "image/bmp"],
  ["ico", "image/x-icon"],
  ["tiff", "image/tiff"],
  ["heic", "image/heic"],
]

const videoMimeTypes: ReadonlyMap<string, string> = new Map([
  ["mov", "video/quicktime"],
  ["mp4", "video/mp4"],
  ["webm", "video/webm"],
  ["mkv", "video/x-matroska"],
  ["avi", "video/x-msvideo"],
  ["flv", "video/x-flv"],
  ["wmv", "video/x-ms-wmv"],
  ["m4v", "video/x-m4v"],
])

const imageMimeByEnding: ReadonlyMap<string, string> = new Map(imageMimeTypes)

/** The MIME type of anything the tables do not name. */
export const fallbackMimeType = "application/octet-stream"

const validEnding = /^[\p{L}\p{N}]*\p{L}[\p{L}\p{N}]*$/u

/**
 * The file name's ending in lower case: the text after its last full stop, made of letters and
 * digits with at least one letter. Empty for ".env" (a leading full stop starts no ending),
 * "release 1.2" and "notes.md~".
 */
export function fileExtension(path: string): string {
  const name = basename(path)
  const dot = name.lastIndexOf(".")
  if (dot <= 0) return ""
  const ending = name.slice(dot + 1)
  return validEnding.test(ending) ? ending.toLowerCase() : ""
}

/** How a file is opened and shown, from its ending. */
export function fileKind(path: string): FileKind {
  return kindByEnding.get(fileExtension(path)) ?? "unsupported"
}

export function isImagePath(path: string): boolean {
  return fileKind(path) === "image"
}

export function isTextPath(path: string): boolean {
  return fileKind(path) === "text"
}

/** Whether the file opens as a read-only preview (Markdown and Word files). */
export function isPreviewPath(path: string): boolean {
  return previewEndings.has(fileExtension(path))
}

/** The image MIME type of the path, else the fallback. */
export function mimeType(path: string): string {
  return imageMimeByEnding.get(fileExtension(path)) ?? fallbackMimeType
}

/** The video MIME type of the path, else the fallback: the type of a non-image attachment. */
export function attachmentMimeType(path: string): string {
  return videoMimeTypes.get(fileExtension(path)) ?? fallbackMimeType
}

/** The first image ending of a MIME type ("image/jpeg" gives "jpg"), or null. */
export function extensionForMime(mime: string): string | null {
  const wanted = mime.trim().toLowerCase()
  return imageMimeTypes.find(([, type]) => type === wanted)?.[0] ?? null
}

/** Removes a valid ending and its full stop. */
export function stripExtension(name: string): string {
  return fileExtension(name) === "" ? name : name.slice(0, name.lastIndexOf("."))
}

/** Removes ".vellor" (in any letter case) when the name ends with it. */
export function stripNativeExtension(name: string): string {
  return fileExtension(name) === nativeExtension ? name.slice(0, name.lastIndexOf(".")) : name
}

/** The name a document is shown under: its base name without the native ending. */
export function displayName(path: string): string {
  return stripNativeExtension(basename(path))
}

function base64(bytes: Uint8Array): string {
  let binary = ""
  const chunk = 0x8000
  for (let start = 0; start < bytes.length; start += chunk) {
    binary += String.fromCharCode(...bytes.subarray(start, start + chunk))
  }
  return btoa(binary)
}

/** Reads an image file through the framework's file system as a data URL; other paths are refused. */
export async function readImageDataUrl(path: string): Promise<string> {
  if (!isImagePath(path)) throw new Error("Unsupported image type: " + path)
  const bytes = await fs.readFile(path)
  return `data:${mimeType(path)};base64,${base64(bytes)}`
}
