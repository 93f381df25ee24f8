import { fs } from "../framework"

/** What the backend signs for one upload. */
export interface UploadSignature {
  readonly uploadUrl: string
  readonly publicUrl: string
  readonly cacheControl?: string
}

export type UploadSource = string | Blob | Uint8Array

export interface UploadOptions {
  /** A file path (read through the framework), a Blob or the bytes. */
  readonly source: UploadSource
  readonly mediaType: string
  readonly maxBytes?: number
  readonly fileName?: string
  readonly sign: () => Promise<UploadSignature>
  readonly memo?: { readonly scope: string; readonly hash?: string }
}

export interface ResourceTag {
  readonly type: string
  readonly id?: string
}

/** A file over its cap; the message is meant for the user. */
export class UploadTooLargeError extends Error {
  constructor(fileName: string | undefined, maxBytes: number) {
    super(`${fileName ?? "The file"} is larger than ${Math.round(maxBytes / (1024 * 1024))}MB.`)
    this.name = "UploadTooLargeError"
  }
}

// For the page's life: scope → content hash → the upload of those bytes, finished or still running, so that
// two uploads of the same bytes at once (a publish and a push of the same copy) send them once.
const uploadMemo = new Map<string, Map<string, Promise<string>>>()

export function forgetUploadMemo(scope: string): void {
  uploadMemo.delete(scope)
}

async function readUploadSource(source: UploadSource): Promise<Uint8Array> {
  if (typeof source === "string") return fs.readFile(source)
  if (ArrayBuffer.isView(source)) return source
  return new Uint8Array(await source.arrayBuffer())
}

export async function sha256Hex(bytes: Uint8Array): Promise<string> {
  const digest = await crypto.subtle.digest("SHA-256", bytes as BufferSource)
  return Array.from(new Uint8Array(digest), (byte) => byte.toString(16).padStart(2, "0")).join("")
}

const retryDelaysMs = [500, 1000]

const wait = (ms: number) => new Promise<void>((resolve) => setTimeout(resolve, ms))

// Only a failure to reach the server is retried; an answer, whatever its status, is returned.
async function fetchWithRetry(url: string, init: RequestInit): Promise<Response> {
  for (let attempt = 0; ; attempt += 1) {
    try {
      return await fetch(url, init)
    } catch (error) {
      const delay = retryDelaysMs[attempt]
      if (delay === undefined) throw error
      await wait(delay)
    }
  }
}

/** Uploads the bytes to the address `sign` gives and returns their public address. */
export async function uploadFile(options: UploadOptions): Promise<string> {
  const bytes = await readUploadSource(options.source)
  if (options.maxBytes !== undefined && bytes.byteLength > options.maxBytes) throw new UploadTooLargeError(options.fileName, options.maxBytes)
  if (!options.memo) return signAndPut(bytes, options)
  let remembered = uploadMemo.get(options.memo.scope)
  if (!remembered) {
    remembered = new Map()
    uploadMemo.set(options.memo.scope, remembered)
  }
  const hash = options.memo.hash ?? (await sha256Hex(bytes))
  const known = remembered.get(hash)
  if (known !== undefined) return known
  const upload = signAndPut(bytes, options)
  const memo = remembered
  memo.set(hash, upload)
  // A failed upload is forgotten, so that the next one tries again.
  upload.catch(() => {
    if (memo.get(hash) === upload) memo.delete(hash)
  })
  return upload
}

async function signAndPut(bytes: Uint8Array, options: UploadOptions): Promise<string> {
  const signature = await options.sign()
  const headers: Record<string, string> = { "Content-Type": options.mediaType }
  if (signature.cacheControl) headers["Cache-Control"] = signature.cacheControl
  const response = await fetchWithRetry(signature.uploadUrl, {
    method: "PUT",
    headers,
    body: bytes as BodyInit,
  })
  if (!response.ok) throw new Error(`Upload failed (${response.status})`)
  return signature.publicUrl
}

export type GetUploadUrl = (args: { fileName: string; fileType: string; resources: readonly ResourceTag[] }) => Promise<UploadSignature>

/** Uploads a file that belongs to the given resources, signed by `helpers.r2.getUploadUrl`. */
export function uploadResourceFile(
  source: UploadSource,
  options: {
    readonly fileName: string
    readonly mediaType: string
    readonly maxBytes?: number
    readonly resources: readonly ResourceTag[]
  },
  getUploadUrl: GetUploadUrl,
): Promise<string> {
  return uploadFile({
    source,
    mediaType: options.mediaType,
    maxBytes: options.maxBytes,
    fileName: options.fileName,
    sign: () =>
      getUploadUrl({
        fileName: options.fileName,
        fileType: options.mediaType,
        resources: options.resources,
      }),
  })
}
