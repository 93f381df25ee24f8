/**
 * Turning a document file into an editor document and back. Markdown files are read and written whole
 * through the framework's file system, with their share marker line; `.vellor` files go through the
 * working-copy commands. The per-document queue that decides when to write and pack is `DocumentSession`.
 */
import type { Node } from "prosemirror-model"
import { formatShareMarkerLine, parseShareMarkerLine, type Share, type ShareMarker } from "./share"
import { fs } from "../framework"
import { fileExtension, nativeExtension } from "../shell/fileKind"
import * as commands from "./documentCommands"
import { parseViewMode, type Source, type ViewMode } from "./documentCommands"
import {
  DocumentRenderError,
  emptyDocument,
  encodeDocumentJson,
  imageExtensions,
  inlineAssetImages,
  mapDocumentImageSources,
  toEditorDocument,
  toStoredDocumentJson,
} from "./documentJson"
import { assetRef, readImageSource } from "./imageSources"
import { markdownToDocument, serializeMarkdown } from "./markdown"

/** A document file as the editor receives it. */
export interface LoadedDocument {
  readonly doc: Node
  /** The share record (a Markdown file's marker), or null. */
  readonly share: Share | null
  /** The stored view mode, or null when the file has none. */
  readonly viewMode: ViewMode | null
  /** Unsaved changes an earlier run left that differ from the file, or null. */
  readonly recovery: Node | null
}

/** Whether the path is a `.vellor` document (its ending in any letter case). */
export function isNativeDocumentPath(path: string): boolean {
  return fileExtension(path) === nativeExtension
}

/**
 * The share record as it stands for the file at `path`: null without one; itself when it names this path.
 * When it names another path, that path's existence decides: gone (or unknown, when the test fails) means
 * this file was moved there from, so the record stays with `path` put in; still there means this file is
 * a copy, which does not share the original's published copy, so the result is null.
 */
export async function revalidateShareMarker<T extends ShareMarker>(marker: T | null, path: string): Promise<T | null> {
  if (!marker) return null
  if (marker.path === path) return marker
  let originalExists: boolean
  try {
    originalExists = await fs.exists(marker.path)
  } catch {
    originalExists = false
  }
  return originalExists ? null : { ...marker, path }
}

function markdownDocument(body: string): Node {
  try {
    return markdownToDocument(body)
  } catch (error) {
    throw error instanceof DocumentRenderError ? error : new DocumentRenderError(error)
  }
}

const utf8 = new TextDecoder("utf-8", { fatal: true })

// The framework's text read replaces bytes that are not UTF-8; the first save would then write the
// replacement characters over the file. Reading the bytes lets such a file fail to open instead.
export async function readMarkdownText(path: string): Promise<string> {
  const bytes = await fs.readFile(path)
  try {
    return utf8.decode(bytes)
  } catch {
    throw new Error(`"${path}" is not UTF-8 text`)
  }
}

/** The document key cache and the image commands, as the codec's image rewriting uses them. */
const assetCommands = {
  getDocumentKey: commands.getDocumentKey,
  copyDocumentAsset: commands.copyDocumentAsset,
  addDocumentAsset: commands.addDocumentAsset,
}

/**
 * Opens a document file. A Markdown file's failures to read are passed on; Markdown that the schema cannot
 * hold raises `DocumentRenderError`. A `.vellor` file that holds Markdown text becomes a container at once.
 */
export async function loadDocumentFile(path: string): Promise<LoadedDocument> {
  if (!isNativeDocumentPath(path)) {
    const { marker, body } = parseShareMarkerLine(await readMarkdownText(path))
    return { doc: markdownDocument(body), share: marker, viewMode: null, recovery: null }
  }
  const result = await commands.openDocument(path)
  if (result.kind === "text") return importTextDocument(path, result.key, result.text)
  return {
    doc: result.document === null ? emptyDocument() : toEditorDocument(result.document, result.key),
    share: result.share,
    viewMode: parseViewMode(result.view),
    recovery: result.recovery === null ? null : toEditorDocument(result.recovery, result.key),
  }
}

/**
 * Turns the Markdown text of a `.vellor` file into a container: its data-URL images are stored with
 * `add_document_asset` (one that cannot be stored keeps its data URL), then the draft is saved and packed.
 */
export async function importTextDocument(path: string, key: string, text: string): Promise<LoadedDocument> {
  const { marker, body } = parseShareMarkerLine(text)
  const json = await mapDocumentImageSources(encodeDocumentJson(markdownDocument(body)), async (source) => {
    if (!source.startsWith("data:")) return source
    const image = await readImageSource(source, imageExtensions)
    if (!image) return source
    try {
      return assetRef((await commands.addDocumentAsset(path, image.data, image.extension)).name)
    } catch (error) {
      console.error("Couldn't bring in the image", error)
      return source
    }
  })
  await commands.saveDocumentDraft(path, json, marker)
  await commands.packDocument(path)
  return { doc: toEditorDocument(json, key), share: marker, viewMode: null, recovery: null }
}

/**
 * Writes a document. A Markdown file is replaced whole by the document's Markdown, its images inlined as
 * data URLs and its share marker line in front; a `.vellor` document's working copy is replaced (a null
 * `source` or `view` keeps the stored one).
 */
export async function writeDocumentFile(
  path: string,
  doc: Node,
  share: Share | null,
  source: Source | null = null,
  view: ViewMode | null = null,
): Promise<void> {
  if (!isNativeDocumentPath(path)) {
    const marker = share && { docId: share.docId, path: share.path }
    await fs.writeTextFile(path, formatShareMarkerLine(serializeMarkdown(await inlineAssetImages(doc)), marker))
    return
  }
  await commands.saveDocumentDraft(path, await toStoredDocumentJson(path, doc, assetCommands), share, source, view)
}

/** Where a `.vellor` document's newest state went: into its working copy, or straight into its file. */
export type NativeWrite = "draft" | "file"

/**
 * Writes a `.vellor` document's working copy (a null `view` keeps the stored one). When that write fails
 * (the data folder is full or refuses writes) and `mayPack` agrees, the same text is packed straight into
 * the file, whose own disk may have room. Answers where the document went; throws the working copy's
 * failure when the file could not take it either.
 */
export async function writeNativeDocument(path: string, doc: Node, share: Share | null, view: ViewMode | null, mayPack: () => Promise<boolean>): Promise<NativeWrite> {
  const text = await toStoredDocumentJson(path, doc, assetCommands)
  try {
    await commands.saveDocumentDraft(path, text, share, null, view)
    return "draft"
  } catch (draftFailure) {
    if (!(await mayPack())) throw draftFailure
    try {
      await commands.packDocumentText(path, text, share, view)
    } catch (packFailure) {
      console.error(`Failed to pack "${path}" without its working copy:`, packFailure)
      throw draftFailure
    }
    return "file"
  }
}

/** Packs the working copy into a `.vellor` file; nothing for a Markdown file. */
export async function packDocumentFile(path: string): Promise<void> {
  if (isNativeDocumentPath(path)) await commands.packDocument(path)
}

/** Closes the working copy of a `.vellor` file; nothing for a Markdown file. */
export async function closeDocumentFile(path: string): Promise<void> {
  if (isNativeDocumentPath(path)) await commands.closeDocument(path)
}

/** Writes and packs at once, outside any document's queue (conversions, the welcome project). */
export async function saveAndPackDocumentFile(path: string, doc: Node, share: Share | null, source: Source | null = null): Promise<void> {
  await writeDocumentFile(path, doc, share, source, null)
  await packDocumentFile(path)
}
