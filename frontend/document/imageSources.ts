/**
 * The three forms of an image's source: the stored reference inside `document.json` ("assets/<name>"), the
 * image address the web view loads through the `vellora-asset` scheme, and a data URL.
 */
import { convertFileSrc } from "../framework"
import { extensionForMime, fallbackMimeType, mimeType } from "../shell/fileKind"

/** A stored image of a document: the document key and the asset name. */
export interface AssetLocation {
  readonly key: string
  readonly name: string
}

/** An image's bytes with their media type and file extension. */
export interface ImageSource {
  readonly mediaType: string
  readonly extension: string
  readonly data: Uint8Array
}

const assetScheme = "vellora-asset"
const assetPrefix = "assets/"
const assetName = /^[0-9a-f]{64}\.[0-9a-z]{1,8}$/

/** Whether `name` is an asset name: 64 lower-case hex digits, a dot and an extension of 1 to 8 of 0-9 and a-z. */
export function isAssetName(name: string): boolean {
  return assetName.test(name)
}

/** The stored reference of an asset: "assets/" and its name. */
export function assetRef(name: string): string {
  return assetPrefix + name
}

/** The asset name of a stored reference, or null when `text` is no exact "assets/<asset name>". */
export function parseAssetRef(text: string): string | null {
  if (!text.startsWith(assetPrefix)) return null
  const name = text.slice(assetPrefix.length)
  return isAssetName(name) ? name : null
}

/** The image address of a document's asset. */
export function assetUrl({ key, name }: AssetLocation): string {
  return convertFileSrc(`${key}/${name}`, assetScheme)
}

/**
 * The key and name of an image address, in the Linux form ("vellora-asset://localhost/<key>%2F<name>") or
 * the Windows one ("http://vellora-asset.localhost/<key>%2F<name>"); null for anything else.
 */
export function parseAssetUrl(url: string): AssetLocation | null {
  let parsed: URL
  try {
    parsed = new URL(url)
  } catch {
    return null
  }
  if (parsed.protocol !== `${assetScheme}:` && parsed.hostname !== `${assetScheme}.localhost`) return null
  let path: string
  try {
    path = decodeURIComponent(parsed.pathname)
  } catch {
    return null
  }
  const segments = path.replace(/^\/+/, "").split("/")
  if (segments.length !== 2) return null
  const [key, name] = segments
  return key !== "" && isAssetName(name) ? { key, name } : null
}

const dataUrl = /^data:([^;,]+);base64,(.*)$/s

/**
 * The bytes of an image address or a base64 data URL whose extension is one of `extensions`; null for any
 * other source, for a failed fetch and for data that is no Base64.
 */
export async function readImageSource(source: string, extensions: readonly string[]): Promise<ImageSource | null> {
  const location = parseAssetUrl(source)
  if (location) {
    const extension = location.name.slice(location.name.lastIndexOf(".") + 1)
    if (!extensions.includes(extension)) return null
    try {
      const response = await fetch(source)
      if (!response.ok) return null
      return { mediaType: mimeType(location.name), extension, data: new Uint8Array(await response.arrayBuffer()) }
    } catch {
      return null
    }
  }
  const match = dataUrl.exec(source)
  if (!match) return null
  const mediaType = match[1].trim().toLowerCase()
  const extension = extensionForMime(mediaType)
  if (extension === null || !extensions.includes(extension)) return null
  try {
    return { mediaType, extension, data: base64ToBytes(match[2]) }
  } catch {
    return null
  }
}

// Characters per String.fromCharCode call: larger images would overflow the argument limit.
const chunkSize = 32768

/** A base64 data URL of `bytes`; "application/octet-stream" when no media type is given. */
export function bytesToDataUrl(bytes: Uint8Array, mediaType?: string | null): string {
  let binary = ""
  for (let start = 0; start < bytes.length; start += chunkSize) {
    binary += String.fromCharCode(...bytes.subarray(start, start + chunkSize))
  }
  return `data:${mediaType || fallbackMimeType};base64,${btoa(binary)}`
}

/** The bytes of Base64 text; throws on text that is no Base64. */
export function base64ToBytes(text: string): Uint8Array {
  const binary = atob(text)
  const bytes = new Uint8Array(binary.length)
  for (let i = 0; i < binary.length; i++) bytes[i] = binary.charCodeAt(i)
  return bytes
}
