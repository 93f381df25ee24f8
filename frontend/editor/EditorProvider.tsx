import type { Node } from "prosemirror-model"
import type { EditorView } from "prosemirror-view"
import { createContext, useCallback, useContext, useEffect, useMemo, useState, type ReactNode } from "react"
import { encodeDocumentJson, getEditorView, getOpenDocument, onViewModeChange, rejectAllSuggestions } from "../document"
import { useShareSync, type ShareSync } from "../cloud/useShareSync"
import { basename } from "../shell/paths"
import { useWindows, ViewModeContext } from "../workspace"

/** The share state of the active document and its publishing commands. */
export type ShareState = ShareSync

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

export function EditorProvider({ children }: { readonly children: ReactNode }) {
  const { activeWindow } = useWindows()
  const activePath = activeWindow?.kind === "editor" ? activeWindow.path : null
  const share = useShareSync({ activePath, getPublishedDoc: publishedDocumentJson })
  const activeTitle = activeWindow?.kind === "editor" ? activeWindow.title || basename(activeWindow.path) : null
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
  const viewMode = useMemo(() => ({ isPageView, toggleViewMode, activePath }), [isPageView, toggleViewMode, activePath])
  return (
    <EditorContext.Provider value={value}>
      <ViewModeContext.Provider value={viewMode}>{children}</ViewModeContext.Provider>
    </EditorContext.Provider>
  )
}

export function useEditor(): EditorContextValue {
  const value = useContext(EditorContext)
  if (!value) throw new Error("useEditor must be used within EditorProvider")
  return value
}
