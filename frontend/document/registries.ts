/**
 * The page-wide registries through which the editor tab, the editor provider, the assistant and publishing
 * reach an open document: its handle, its editor view, and listeners told when either changes. Plain maps
 * on the page's one script thread.
 */
import type { EditorView } from "prosemirror-view"
import type { Node } from "prosemirror-model"
import type { Share } from "./share"
import type { ViewMode } from "./documentCommands"

/** What the editor tab registers for an open document; the save hook provides the functions. */
export interface OpenDocumentHandle {
  /** The newest document, or null before it has loaded. */
  getDoc(): Node | null
  /** The share record once settled (null when there is none), undefined before. */
  getShareMarker(): Share | null | undefined
  setShareMarker(marker: Share | null): void
  getViewMode(): ViewMode
  setViewMode(mode: ViewMode): void
}

/** Called with the path whose share record, view mode or editor view changed. */
export type PathListener = (path: string) => void

const openDocuments = new Map<string, OpenDocumentHandle>()
const editorViews = new Map<string, EditorView>()
const shareMarkerListeners = new Set<PathListener>()
const viewModeListeners = new Set<PathListener>()
const editorViewListeners = new Set<PathListener>()

function subscribe(listeners: Set<PathListener>, listener: PathListener): () => void {
  listeners.add(listener)
  return () => void listeners.delete(listener)
}

function notify(listeners: Set<PathListener>, path: string): void {
  for (const listener of [...listeners]) {
    try {
      listener(path)
    } catch (error) {
      console.error("A document listener failed:", error)
    }
  }
}

export const onShareMarkerChange = (listener: PathListener) => subscribe(shareMarkerListeners, listener)
export const onViewModeChange = (listener: PathListener) => subscribe(viewModeListeners, listener)
export const onEditorViewChange = (listener: PathListener) => subscribe(editorViewListeners, listener)
export const notifyShareMarkerChange = (path: string) => notify(shareMarkerListeners, path)
export const notifyViewModeChange = (path: string) => notify(viewModeListeners, path)

/** Stores the handle of an open document, then tells the share-marker and view-mode listeners of the path. */
export function registerOpenDocument(path: string, handle: OpenDocumentHandle): void {
  openDocuments.set(path, handle)
  notifyShareMarkerChange(path)
  notifyViewModeChange(path)
}

/** Removes the handle, then tells the share-marker and view-mode listeners of the path. */
export function unregisterOpenDocument(path: string): void {
  openDocuments.delete(path)
  notifyShareMarkerChange(path)
  notifyViewModeChange(path)
}

export function getOpenDocument(path: string): OpenDocumentHandle | null {
  return openDocuments.get(path) ?? null
}

/** Stores the editor view of `path` (null removes it) and tells the editor-view listeners. */
export function setEditorView(path: string, view: EditorView | null): void {
  if (view) editorViews.set(path, view)
  else editorViews.delete(path)
  notify(editorViewListeners, path)
}

export function getEditorView(path: string): EditorView | null {
  return editorViews.get(path) ?? null
}

/** The path whose stored view is `view`, or null. */
export function findEditorViewPath(view: EditorView): string | null {
  for (const [path, stored] of editorViews) if (stored === view) return path
  return null
}

/** The editor view of `path`: at once when stored, else as soon as one is, else null after `timeoutMs`. */
export function waitForEditorView(path: string, timeoutMs: number): Promise<EditorView | null> {
  const stored = getEditorView(path)
  if (stored) return Promise.resolve(stored)
  return new Promise((resolve) => {
    const finish = (view: EditorView | null) => {
      clearTimeout(timer)
      unsubscribe()
      resolve(view)
    }
    const unsubscribe = onEditorViewChange((changed) => {
      const view = changed === path ? getEditorView(path) : null
      if (view) finish(view)
    })
    const timer = setTimeout(() => finish(null), timeoutMs)
  })
}
