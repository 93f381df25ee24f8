import type { Node } from "prosemirror-model"
import type { EditorView } from "prosemirror-view"
import { useCallback, useEffect, useRef } from "react"
import { registerOpenDocument, setEditorView, unregisterOpenDocument, useDocumentFile } from "../document"
import { UnsupportedView } from "../shell/ContentViews"
import { useMenuEvent } from "../shell/menuEvent"
import { basename } from "../shell/paths"
import { matchesShortcut } from "../shell/shortcuts"
import { openExternalLink } from "../shell/externalLinks"
import { editReviewUpdateEvent, reviewState, type EditReviewUpdateDetail } from "./editReview"
import { useEditorAssistant } from "./assistant"
import { Editor } from "./Editor"
import { useEditor } from "./EditorProvider"
import { useEditorSlots } from "./editorSlots"
import { findReplaceOpenEvent } from "./plugins/findReplace"
import type { SelectionContext } from "./selectionContext"

/** The editor tab of one open document: it loads the document, and saves every change to it. */
export function DocumentWindow({ path }: { readonly path: string }) {
  const { activePath, isPageView, notifyDocumentChanged, flushDocumentSync } = useEditor()
  const { floatingComposer } = useEditorSlots()
  // Clean-ups and listeners read the assistant at the time they run, so that a tab closed after the
  // assistant changed still reaches the one there is now.
  const assistant = useEditorAssistant()
  const assistantRef = useRef(assistant)
  assistantRef.current = assistant
  // An answer still streaming in is stopped before the document's session closes (effects end in the
  // order they were made), so that what the stop draws of it is written with the document.
  useEffect(() => () => assistantRef.current.stopInlineRun(path), [path])
  const file = useDocumentFile(path)
  const active = activePath === path
  const viewRef = useRef<EditorView | null>(null)
  const { initialDoc, error, isUnsupported, saveDocument, getDoc, getShareMarker, setShareMarker, getViewMode, setViewMode } = file

  useEffect(() => {
    registerOpenDocument(path, { getDoc, getShareMarker, setShareMarker, getViewMode, setViewMode })
    return () => {
      flushDocumentSync(path)
      unregisterOpenDocument(path)
      assistantRef.current.clearSelectionFor(path)
    }
  }, [path, getDoc, getShareMarker, setShareMarker, getViewMode, setViewMode, flushDocumentSync])

  const onViewChange = useCallback(
    (view: EditorView | null) => {
      viewRef.current = view
      setEditorView(path, view)
      assistantRef.current.reportPendingReviews(path, view !== null && reviewState(view.state).reviews.length > 0)
    },
    [path],
  )
  // The assistant shows the document as under review while its editor holds suggestions.
  useEffect(() => {
    const updated = (event: Event) => {
      const { view, state } = (event as CustomEvent<EditReviewUpdateDetail>).detail
      if (view === viewRef.current) assistantRef.current.reportPendingReviews(path, state.reviews.length > 0)
    }
    window.addEventListener(editReviewUpdateEvent, updated)
    return () => {
      window.removeEventListener(editReviewUpdateEvent, updated)
      assistantRef.current.reportPendingReviews(path, false)
    }
  }, [path])
  const onChange = useCallback(
    (doc: Node) => {
      saveDocument(doc)
      notifyDocumentChanged(path)
    },
    [path, saveDocument, notifyDocumentChanged],
  )
  const onSelectionChange = useCallback(
    (context: SelectionContext | null) => assistantRef.current.reportSelection(context && { ...context, path, title: basename(path) }),
    [path],
  )

  const listening = active && initialDoc !== null && error === null
  const openFind = useCallback(() => {
    if (listening) window.dispatchEvent(new CustomEvent(findReplaceOpenEvent))
  }, [listening])
  useMenuEvent("menu:find", openFind)
  useEffect(() => {
    if (!listening) return
    const keydown = (event: KeyboardEvent) => {
      if (matchesShortcut(event, "findReplace")) {
        event.preventDefault()
        openFind()
      } else if (matchesShortcut(event, "askAi") && assistantRef.current.canAskAi()) {
        event.preventDefault()
        assistantRef.current.askAi()
      }
    }
    document.addEventListener("keydown", keydown)
    return () => document.removeEventListener("keydown", keydown)
  }, [listening, openFind])

  if (error !== null) return <div className="flex h-full items-center justify-center px-6 text-center text-sm text-secondary">{error}</div>
  if (isUnsupported) return <UnsupportedView />
  if (initialDoc === null) return null
  return (
    <div className="flex h-full min-h-0 flex-col" data-document-window={path}>
      <Editor
        key={path}
        active={active}
        isPageView={isPageView && active}
        initialDoc={initialDoc}
        onChange={onChange}
        onSelectionChange={onSelectionChange}
        onViewChange={onViewChange}
        openLink={openExternalLink}
        assistant={floatingComposer}
      />
    </div>
  )
}
