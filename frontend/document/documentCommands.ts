/**
 * The client of the native document commands. Each function sends its arguments as a JSON object with
 * exactly the keys listed beside it, in that order; a failure is the command's message string, passed on
 * unchanged. Outside the desktop shell the commands are skipped and yield their defaults.
 */
import { invoke, isDesktopShell } from "../framework"
import { readShare, toShareRecord, type Share } from "./share"

/** How a document is shown: one continuous page, or A4 pages. */
export type ViewMode = "pageless" | "page"

/** The record of the file a document was converted from. */
export interface Source {
  readonly name: string
  /** Its modification time, in milliseconds since 1970. */
  readonly modified: number
}

/** What `open_document` answers: a `.vellor` file that holds Markdown text, or a container. */
export type OpenDocumentResult =
  | { readonly kind: "text"; readonly key: string; readonly text: string }
  | {
      readonly kind: "container"
      readonly key: string
      /** The `document.json` text; null for a new, empty file. */
      readonly document: string | null
      readonly share: Share | null
      readonly view: string | null
      /** Unsaved changes an earlier run left in the working copy that differ from the file. */
      readonly recovery: string | null
    }

/** An image stored in a document's working copy. */
export interface DocumentAsset {
  readonly key: string
  readonly name: string
}

/** What `read_word_document` answers: the XML texts of a Word file and the images it stored. */
export interface WordDocument {
  readonly key: string
  readonly document: string
  readonly relationships: string | null
  readonly numbering: string | null
  readonly styles: string | null
  /** Archive entry name ("word/media/…") to the asset name it was stored under. */
  readonly media: Readonly<Record<string, string>>
}

/** The view mode of a stored value: "pageless" or "page", null for anything else. */
export function parseViewMode(value: unknown): ViewMode | null {
  return value === "pageless" || value === "page" ? value : null
}

/**
 * Document path to document key, for the page's whole life. A key depends only on the path text, so an
 * entry never goes stale and the map is never cleared.
 */
export const documentKeyCache = new Map<string, string>()

function remember<T extends { readonly key?: unknown }>(path: string, result: T): T {
  if (typeof result?.key === "string") documentKeyCache.set(path, result.key)
  return result
}

/** The document key of `path` (`document_key`: `path`), from the cache when it holds it. */
export async function getDocumentKey(path: string): Promise<string> {
  const cached = documentKeyCache.get(path)
  if (cached !== undefined) return cached
  const key = await invoke<string | undefined>("document_key", { path })
  if (typeof key !== "string") return ""
  documentKeyCache.set(path, key)
  return key
}

const text = (value: unknown) => (typeof value === "string" ? value : null)

function readOpenDocumentResult(value: unknown): OpenDocumentResult {
  const fields = (typeof value === "object" && value !== null ? value : {}) as Record<string, unknown>
  const key = text(fields.key) ?? ""
  if (fields.kind === "text") return { kind: "text", key, text: text(fields.text) ?? "" }
  return {
    kind: "container",
    key,
    document: text(fields.document),
    share: readShare(fields.share),
    view: text(fields.view),
    recovery: text(fields.recovery),
  }
}

/** Opens the document into its working copy (`open_document`: `path`). */
export async function openDocument(path: string): Promise<OpenDocumentResult> {
  const result = readOpenDocumentResult(await invoke("open_document", { path }))
  if (result.key !== "") documentKeyCache.set(path, result.key)
  return result
}

/** The container's `document.json` text, or null (`peek_document`: `path`). */
export async function peekDocument(path: string): Promise<string | null> {
  return text(await invoke("peek_document", { path }))
}

/**
 * The paths among `paths` whose documents may hold `needle`, in their order (`search_documents`: `paths`,
 * `needle`): a container whose text cannot hold it is left out; anything else is kept, every path outside
 * the shell.
 */
export async function searchDocuments(paths: readonly string[], needle: string): Promise<string[]> {
  const kept = await invoke<string[] | undefined>("search_documents", { paths, needle })
  return Array.isArray(kept) ? kept : [...paths]
}

/** The container's conversion record, or null (`peek_document_source`: `path`). */
export async function peekDocumentSource(path: string): Promise<Source | null> {
  const source = await invoke<Source | null | undefined>("peek_document_source", { path })
  return source ?? null
}

/**
 * Replaces the working copy (`save_document_draft`: `path`, `document`, `share`, `source`, `view`). A null
 * `source` or `view` keeps what the working manifest holds; `share` is stored as sent, so null removes it.
 */
export async function saveDocumentDraft(
  path: string,
  document: string,
  share: Share | null,
  source: Source | null = null,
  view: ViewMode | null = null,
): Promise<void> {
  const sourceRecord = source === null ? null : { name: source.name, modified: source.modified }
  await invoke("save_document_draft", { path, document, share: toShareRecord(share), source: sourceRecord, view })
}

/** Reads a Word file, storing its images in the working copy of `path` (`read_word_document`: `source`, `path`). */
export async function readWordDocument(source: string, path: string): Promise<WordDocument> {
  return remember(path, await invoke<WordDocument>("read_word_document", { source, path }))
}

/** Packs the working copy into the document file (`pack_document`: `path`). */
export async function packDocument(path: string): Promise<void> {
  await invoke("pack_document", { path })
}

/**
 * Packs like `packDocument`, over a document file that another program changed since it was opened or
 * packed (`pack_document`: `path`, `replace`): the writer chose to keep their own version.
 */
export async function packDocumentReplacing(path: string): Promise<void> {
  await invoke("pack_document", { path, replace: true })
}

/**
 * Packs a document's text straight into the document file, writing no working copy (`pack_document_text`:
 * `path`, `document`, `share`, `view`): the way out when the working copy cannot be written. A null `view`
 * keeps the stored one; `share` is stored as sent.
 */
export async function packDocumentText(path: string, document: string, share: Share | null, view: ViewMode | null = null): Promise<void> {
  await invoke("pack_document_text", { path, document, share: toShareRecord(share), view })
}

/**
 * Names the documents of this window whose changes could be saved neither into their files nor into their
 * working copies (`set_unsaved_documents`: `paths`), replacing the list sent before: closing the window
 * or quitting asks first while it is not empty.
 */
export async function setUnsavedDocuments(paths: readonly string[]): Promise<void> {
  await invoke("set_unsaved_documents", { paths })
}

/** Forgets the working copy's document, keeping its images (`close_document`: `path`). */
export async function closeDocument(path: string): Promise<void> {
  await invoke("close_document", { path })
}

/** Packs every working copy with unsaved changes (`flush_documents`). */
export async function flushDocuments(): Promise<void> {
  await invoke("flush_documents", {})
}

function asset(path: string, value: DocumentAsset | undefined): DocumentAsset {
  if (!isDesktopShell() || value === undefined) throw new Error("Images can be stored only in the desktop program.")
  return remember(path, value)
}

/**
 * Stores image bytes in the working copy of `path` (`add_document_asset`): the bytes are the body, the
 * path travels percent-encoded in the header "vellor-document", the extension in "vellor-extension".
 */
export async function addDocumentAsset(path: string, bytes: Uint8Array, extension: string): Promise<DocumentAsset> {
  const headers = { "vellor-document": encodeURIComponent(path), "vellor-extension": extension }
  return asset(path, await invoke<DocumentAsset>("add_document_asset", bytes, { headers }))
}

/** Stores an image file in the working copy of `path` (`import_document_asset`: `path`, `source`, `extension`). */
export async function importDocumentAsset(path: string, source: string, extension: string): Promise<DocumentAsset> {
  return asset(path, await invoke<DocumentAsset>("import_document_asset", { path, source, extension }))
}

/** Copies another document's image into the working copy of `path` (`copy_document_asset`: `fromKey`, `path`, `name`). */
export async function copyDocumentAsset(fromKey: string, path: string, name: string): Promise<DocumentAsset> {
  const result = await invoke<DocumentAsset>("copy_document_asset", { fromKey, path, name })
  if (!isDesktopShell() || result === undefined) throw new Error("Images can be stored only in the desktop program.")
  return result
}

/** Removes the share record from the document file (`clear_document_share`: `path`). */
export async function clearDocumentShare(path: string): Promise<void> {
  await invoke("clear_document_share", { path })
}
