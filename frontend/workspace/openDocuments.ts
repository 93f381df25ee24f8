// The bridge between disk operations and the documents open in tabs. A document must have written and
// packed its pending edits before its path is renamed, moved or removed; otherwise the moved file would
// lack the newest edits. Once the path is gone, nothing may be packed there any more (a pack would
// bring the old file back), and the document's working copy stays for recovery.
import { flushOpenDocument, forgetOpenDocument } from "../document"
import { fs } from "../framework"
import { isInside } from "../shell"
import { normalizePath } from "./normalizePath"

/** What the workspace asks of the open documents. */
export interface OpenDocumentLayer {
  /** Waits for the document's pending write and pack; resolves at once for a path with no open document. */
  flush(path: string): Promise<void>
  /** The document's file is gone: nothing more goes to its path, and its close keeps the working copy. */
  forget(path: string): void
}

const documentLayer: OpenDocumentLayer = { flush: flushOpenDocument, forget: forgetOpenDocument }
let layer: OpenDocumentLayer = documentLayer
let openPaths: () => readonly string[] = () => []

/** Replaces the document layer (tests set a fake); answers the function that restores it. @internal */
export function setOpenDocumentLayer(replacement: OpenDocumentLayer): () => void {
  layer = replacement
  return () => {
    if (layer === replacement) layer = documentLayer
  }
}

/** Lets the tabs provider name the paths it has open; answers the removal. @internal */
export function provideOpenPaths(paths: () => readonly string[]): () => void {
  openPaths = paths
  return () => {
    if (openPaths === paths) openPaths = () => []
  }
}

/** The open tabs' paths that are `path` or lie inside it. */
export function openPathsInside(path: string): string[] {
  const folder = normalizePath(path)
  return openPaths().filter((open) => isInside(open, folder))
}

function flush(path: string): Promise<void> {
  // A failed flush was already shown by the document itself; the operation goes ahead.
  return layer.flush(path).catch((error: unknown) => console.error(`Couldn't save "${path}" before it moved:`, error))
}

/**
 * Flushes every document open at `path` or inside it. Call it before a disk operation renames, moves or
 * removes the path.
 */
export async function flushOpenPaths(path: string): Promise<void> {
  await Promise.all(openPathsInside(path).map(flush))
}

/**
 * Settles the documents open at `path` or inside it before their tabs close or move after a disk change:
 * one whose file still exists is flushed; one whose file is gone is forgotten, so that its closing tab
 * packs nothing to the old path and keeps its working copy. A failing existence check counts as gone.
 */
export async function settleOpenPaths(path: string): Promise<void> {
  await Promise.all(
    openPathsInside(path).map(async (open) => {
      const present = await fs.exists(open).catch(() => false)
      if (present) await flush(open)
      else layer.forget(open)
    }),
  )
}
