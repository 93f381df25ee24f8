/**
 * Publishing's parts that need no React: the page styles, the images of a published copy, and the queue
 * that pushes a shared document's changes to its copy (debounced, coalesced while a push runs, retried on
 * network failures). The hook that ties them to the active document is `useShareSync`.
 */
import { mapDocumentImageSources, parseAssetUrl, readImageSource } from "../document"
import { BackendError } from "./backend"
import { uploadFile, type UploadSignature } from "./upload"

/** The layouts a published copy can take, in the order the picker shows them. */
export const publicPageStyles = [
  { value: "document", label: "Document" },
  { value: "note", label: "Note" },
  { value: "article", label: "Article" },
] as const

export type PageStyle = (typeof publicPageStyles)[number]["value"]

export const defaultPageStyle: PageStyle = "document"

/** A page style of the table as itself; anything else, absent included, as "document". */
export function normalizePageStyle(value: unknown): PageStyle {
  return publicPageStyles.some((style) => style.value === value) ? (value as PageStyle) : defaultPageStyle
}

/** The image formats a published copy carries; any other image is left out of it. */
export const publishableImageExtensions: readonly string[] = ["png", "jpg", "gif", "webp"]

/** Whether an image source lives only on this machine: an address of the app's image scheme, or a data URL. */
export function isLocalImageSource(source: string): boolean {
  return source.startsWith("data:") || parseAssetUrl(source) !== null
}

/** The content with every local image source set to null; other sources stay as they are. */
export function stripLocalImages(content: string): Promise<string> {
  return mapDocumentImageSources(content, async (source) => (isLocalImageSource(source) ? null : source))
}

/** Signs the upload of one image of a published copy (`publicDocs.getImageUploadUrl`). */
export type GetImageUploadUrl = (args: { docId: string; fileType: string }) => Promise<UploadSignature>

/**
 * The content with each local image uploaded for the copy `docId` and its source replaced by the public
 * address; an image that cannot be read or is of another format becomes null. Each distinct source is
 * read once, and the upload memo of the copy keeps an image from being uploaded twice. Any failed upload
 * rejects the whole call.
 */
export function uploadLocalImages(content: string, docId: string, getImageUploadUrl: GetImageUploadUrl): Promise<string> {
  return mapDocumentImageSources(content, async (source) => {
    if (!isLocalImageSource(source)) return source
    const image = await readImageSource(source, publishableImageExtensions)
    if (!image) return null
    // A stored image is named by the SHA-256 of its bytes: no need to hash them again.
    const stored = parseAssetUrl(source)
    return uploadFile({
      source: image.data,
      mediaType: image.mediaType,
      sign: () => getImageUploadUrl({ docId, fileType: image.mediaType }),
      memo: { scope: docId, hash: stored ? stored.name.slice(0, 64) : undefined },
    })
  })
}

/** One pending push of a shared document. */
export interface ShareSyncJob {
  readonly path: string
  readonly docId: string
  /** The file's display name. */
  readonly name: string
  /** The published content at the time of the push, or null when there is none (no editor view). */
  readonly getContent: () => string | null
}

export interface ShareSyncQueueOptions {
  /** Sends the content to the copy; resolves to the backend's answer. */
  readonly push: (update: { readonly docId: string; readonly name: string; readonly content: string }) => Promise<unknown>
  /** The backend answered that the copy is gone. */
  readonly onUnpublished: (path: string) => void
  /** A push gave up: the backend refused it, or it failed the last time in a row. */
  readonly onFailed: (path: string, error: unknown) => void
}

export interface ShareSyncQueue {
  /** Makes the job the path's pending one and pushes it 700 ms after the last call for the path. */
  schedule(job: ShareSyncJob): void
  /** Pushes the path's pending job now; resolves when that push has ended. */
  flush(path: string): Promise<void>
  /** Takes `content` as pushed, and drops the path's pending job. */
  markSynced(path: string, content: string): void
  /** Forgets everything about the path; the answer of a push still in flight is then ignored. */
  forget(path: string): void
}

export const shareSyncDebounceMs = 700
export const shareSyncRetryBaseMs = 4000
/** Attempts in a row before a push gives up until the next change. */
export const shareSyncMaxAttempts = 4

interface PathState {
  pending: ShareSyncJob | null
  debounce: ReturnType<typeof setTimeout> | null
  retry: ReturnType<typeof setTimeout> | null
  lastSynced: string | null
  inFlight: boolean
  failures: number
  generation: number
}

/** The queue of pushes to published copies, one state per path. */
export function createShareSyncQueue({ push, onUnpublished, onFailed }: ShareSyncQueueOptions): ShareSyncQueue {
  const paths = new Map<string, PathState>()

  function stateOf(path: string): PathState {
    let state = paths.get(path)
    if (!state) {
      state = { pending: null, debounce: null, retry: null, lastSynced: null, inFlight: false, failures: 0, generation: 0 }
      paths.set(path, state)
    }
    return state
  }

  function clearTimers(state: PathState): void {
    if (state.debounce !== null) clearTimeout(state.debounce)
    if (state.retry !== null) clearTimeout(state.retry)
    state.debounce = null
    state.retry = null
  }

  async function run(path: string): Promise<void> {
    const state = stateOf(path)
    clearTimers(state)
    const job = state.pending
    // A push in flight keeps the job pending: it runs as soon as that push ends.
    if (!job || state.inFlight) return
    const content = job.getContent()
    if (content === null || content === state.lastSynced) {
      state.pending = null
      return
    }
    state.pending = null
    state.inFlight = true
    const generation = state.generation
    let succeeded = false
    try {
      const answer = await push({ docId: job.docId, name: job.name, content })
      if (generation !== state.generation) return
      if (answer === "unpublished") {
        forget(path)
        onUnpublished(path)
        return
      }
      state.lastSynced = content
      state.failures = 0
      succeeded = true
    } catch (error) {
      if (generation !== state.generation) return
      console.warn(`Couldn't update the shared copy of "${path}":`, error)
      const failures = state.failures + 1
      if (error instanceof BackendError || failures >= shareSyncMaxAttempts) {
        state.failures = 0
        onFailed(path, error)
        return
      }
      state.failures = failures
      state.pending ??= job
      // A newer change's debounce timer stays: whichever fires first runs the path.
      state.retry = setTimeout(() => void run(path), shareSyncRetryBaseMs * 2 ** (failures - 1))
    } finally {
      state.inFlight = false
      // A change that came during the push, and whose timer already fired, goes out now. After a forget
      // the pending job is a new one and goes out the same way.
      const stale = generation !== state.generation
      if ((succeeded || stale) && state.pending && state.debounce === null && state.retry === null) void run(path)
    }
  }

  function forget(path: string): void {
    const state = stateOf(path)
    clearTimers(state)
    state.pending = null
    state.lastSynced = null
    state.failures = 0
    state.generation += 1
  }

  return {
    schedule(job) {
      const state = stateOf(job.path)
      state.pending = job
      if (state.debounce !== null) clearTimeout(state.debounce)
      state.debounce = setTimeout(() => void run(job.path), shareSyncDebounceMs)
    },
    async flush(path) {
      if (paths.get(path)?.pending) await run(path)
    },
    markSynced(path, content) {
      const state = stateOf(path)
      state.lastSynced = content
      state.pending = null
      clearTimers(state)
    },
    forget,
  }
}
