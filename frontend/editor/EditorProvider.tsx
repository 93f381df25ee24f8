import type { Node } from "prosemirror-model"
import type { EditorView } from "prosemirror-view"
import { createContext, useCallback, useContext, useEffect, useMemo, useState, type ReactNode } from "react"
import { encodeDocumentJson, getEditorView, getOpenDocument, onViewModeChange, rejectAllSuggestions } from "../document"

/** The share state of the active document and its publishing commands, kept by the cloud's share sync. */
export interface ShareState {
  readonly isShared: boolean
  readonly isShareBusy: boolean
  readonly shareDocId: string | null
  readonly sharePageStyle: string
  setShared(shared: boolean): void
  setSharePageStyle(style: string): void
  dropShare(): void
  notifyDocumentChanged(path: string): void
  flushDocumentSync(path: string): void
}

export interface EditorContextValue extends ShareState {
  readonly activePath: string | null
  readonly activeTitle: string | null
  readonly isPageView: boolean
  toggleViewMode(): void
  getView(path?: string): EditorView | null
  getDoc(path?: string): Node | null
  isDocumentEmpty(path?: string): boolean
}

const EditorContext = createContext<EditorContextValue | null>(null)
EditorContext.displayName = "EditorContext"

/** The published form of a document: its editor document with every suggestion rejected, as document.json. */
export function publishedDocumentJson(path: string): string | null {
  const view = getEditorView(path)
  return view ? encodeDocumentJson(rejectAllSuggestions(view.state.doc)) : null
}

export interface EditorProviderProps {
  /** The document of the active editor tab, or null while another kind of tab (or none) is active. */
  readonly activePath: string | null
  readonly activeTitle: string | null
  /** The share state of `activePath`. */
  readonly share: ShareState
  readonly children: ReactNode
}

export function EditorProvider({ activePath, activeTitle, share, children }: EditorProviderProps) {
  const readPageView = useCallback(() => (activePath ? getOpenDocument(activePath)?.getViewMode() === "page" : false), [activePath])
  const [isPageView, setIsPageView] = useState(readPageView)

  useEffect(() => {
    setIsPageView(readPageView())
    return onViewModeChange((path) => {
      if (path === activePath) setIsPageView(readPageView())
    })
  }, [activePath, readPageView])

  const toggleViewMode = useCallback(() => {
    if (!activePath) return
    const handle = getOpenDocument(activePath)
    if (!handle) return
    handle.setViewMode(handle.getViewMode() === "page" ? "pageless" : "page")
  }, [activePath])

  const getView = useCallback((path?: string) => {
    const target = path ?? activePath
    return target ? getEditorView(target) : null
  }, [activePath])
  const getDoc = useCallback((path?: string) => {
    const target = path ?? activePath
    return target ? (getOpenDocument(target)?.getDoc() ?? null) : null
  }, [activePath])
  const isDocumentEmpty = useCallback((path?: string) => {
    const view = getView(path)
    return view !== null && view.state.doc.textContent.trim() === ""
  }, [getView])

  const value = useMemo<EditorContextValue>(
    () => ({ ...share, activePath, activeTitle, isPageView, toggleViewMode, getView, getDoc, isDocumentEmpty }),
    [share, activePath, activeTitle, isPageView, toggleViewMode, getView, getDoc, isDocumentEmpty],
  )
  return <EditorContext.Provider value={value}>{children}</EditorContext.Provider>
}

export function useEditor(): EditorContextValue {
  const value = useContext(EditorContext)
  if (!value) throw new Error("useEditor must be used within EditorProvider")
  return value
}
