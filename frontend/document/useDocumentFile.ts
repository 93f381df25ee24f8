import { useCallback, useEffect, useRef, useState } from "react"
import type { Node } from "prosemirror-model"
import type { Share } from "./share"
import { useNotification } from "../shell/notification"
import type { ViewMode } from "./documentCommands"
import { DocumentSession } from "./documentSession"

/** What the editor tab of one open path gets from `useDocumentFile`. */
export interface DocumentFile {
  /** The loaded document while it belongs to the current path, else null (the editor waits for it). */
  readonly initialDoc: Node | null
  /** "Cannot open this file. It may be binary or unreadable." when opening failed, else null. */
  readonly error: string | null
  /** The file opened, but the schema cannot show it. */
  readonly isUnsupported: boolean
  /** Records the newest document and queues its write. */
  saveDocument(doc: Node): void
  getDoc(): Node | null
  getShareMarker(): Share | null | undefined
  setShareMarker(marker: Share | null): void
  getViewMode(): ViewMode
  setViewMode(mode: ViewMode): void
}

interface OpenState {
  readonly path: string
  readonly doc: Node | null
  readonly error: string | null
  readonly isUnsupported: boolean
}

/**
 * Opens the document at `path` and saves every change to it from then on (see `DocumentSession`): a new
 * path closes the previous one's session and opens its own; unmounting closes it; a blur of the window
 * packs now. The returned functions keep their identity and act on the current path's session.
 */
export function useDocumentFile(path: string): DocumentFile {
  const { showNotification } = useNotification()
  const notify = useRef(showNotification)
  notify.current = showNotification
  const session = useRef<DocumentSession | null>(null)
  const [state, setState] = useState<OpenState>({ path, doc: null, error: null, isUnsupported: false })

  useEffect(() => {
    const opened = new DocumentSession(path, (title, reason) => notify.current("error", title, { subtitle: reason }))
    session.current = opened
    setState({ path, doc: null, error: null, isUnsupported: false })
    void opened.open().then((outcome) => {
      if (outcome.kind === "cancelled") return
      setState({
        path,
        doc: outcome.kind === "loaded" ? outcome.doc : null,
        error: outcome.kind === "failed" ? outcome.error : null,
        isUnsupported: outcome.kind === "unsupported",
      })
    })
    return () => {
      if (session.current === opened) session.current = null
      void opened.close()
    }
  }, [path])

  useEffect(() => {
    const packNow = () => void session.current?.packNow().catch(() => {})
    window.addEventListener("blur", packNow)
    return () => window.removeEventListener("blur", packNow)
  }, [])

  const saveDocument = useCallback((doc: Node) => session.current?.saveDocument(doc), [])
  const getDoc = useCallback(() => session.current?.getDoc() ?? null, [])
  const getShareMarker = useCallback(() => session.current?.getShareMarker(), [])
  const setShareMarker = useCallback((marker: Share | null) => session.current?.setShareMarker(marker), [])
  const getViewMode = useCallback(() => session.current?.getViewMode() ?? "pageless", [])
  const setViewMode = useCallback((mode: ViewMode) => session.current?.setViewMode(mode), [])

  const current = state.path === path
  return {
    initialDoc: current ? state.doc : null,
    error: current ? state.error : null,
    isUnsupported: current && state.isUnsupported,
    saveDocument,
    getDoc,
    getShareMarker,
    setShareMarker,
    getViewMode,
    setViewMode,
  }
}
