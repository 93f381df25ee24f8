/**
 * The assistant's shared state: the contexts the user attached, the current file, the editor's selection,
 * whether sending is possible, the mode and thinking effort (stored in "ai.json"), and each document's
 * status. Its `editorAssistant` is what the application gives the editor, so that the editor's reports
 * reach it.
 */
import { createContext, useCallback, useContext, useEffect, useMemo, useRef, useState, type ReactNode } from "react"
import type { EditorAssistant, ReportedSelection } from "../../editor/assistant"
import { mimeType } from "../../shell/fileKind"
import { useNotification } from "../../shell/notification"
import { useAuthToken, useBackendAction } from "../backend"
import { backendApi } from "../backendApi"
import { useActiveProject } from "../project"
import { uploadResourceFile, UploadTooLargeError, type GetUploadUrl } from "../upload"
import { defaultAiSettings, loadAiSettings, saveAiSettings, type AiMode, type AiSettings, type ThinkingEffort } from "./aiSettings"
import { currentFileContext, selectionContext, type AiContext, type CurrentFile, type ReportedAiSelection } from "./contexts"
import { clearPendingReviews, reportPendingReviews, useAiDocumentStatusMap, type AiDocumentStatus } from "./documentStatus"
import { useOnline } from "./online"
import { stopInlineRun } from "./runs"

export type SendBlockedReason = "offline" | "signed-out"

/** 20 MB: the largest image a context may upload. */
export const contextImageLimit = 20 * 1024 * 1024

export interface AiValue {
  readonly contexts: readonly AiContext[]
  readonly composerContexts: readonly AiContext[]
  addContext(context: AiContext): void
  removeContext(id: string): void
  clearContexts(): void
  readonly currentFile: CurrentFile | null
  readonly currentFileContext: AiContext | null
  readonly selection: ReportedAiSelection | null
  readonly selectionContext: AiContext | null
  reportSelection(selection: ReportedAiSelection | null): void
  clearSelectionFor(path: string): void
  readonly canSend: boolean
  readonly sendBlockedReason: SendBlockedReason | null
  readonly mode: AiMode
  readonly multiAgent: boolean
  setMultiAgent(on: boolean): void
  readonly thinkingEffort: ThinkingEffort
  setThinkingEffort(effort: ThinkingEffort): void
  readonly aiDocumentStatus: ReadonlyMap<string, AiDocumentStatus>
  reportPendingReviews(path: string, pending: boolean): void
  noteAiFileWrites(paths: readonly string[]): void
  readonly lastFileWriteAt: number
  /** What the editor reports to the assistant and asks of it: the same object while the selection or the contexts change. */
  readonly editorAssistant: EditorAssistant
}

/** Why sending is blocked now: offline first, then without a signed-in user's token; null when it is not. */
export function sendBlockedReason({ online, token }: { readonly online: boolean; readonly token: string | null | undefined }): SendBlockedReason | null {
  if (!online) return "offline"
  if (!token) return "signed-out"
  return null
}

const AiContextValue = createContext<AiValue | null>(null)

export interface AiProviderProps {
  /** The active editor tab's file, or null. */
  readonly currentFile: CurrentFile | null
  /** Asked when the editor's Ask AI command runs with the selection added: focuses the floating composer. */
  readonly onAskAi?: () => void
  readonly children: ReactNode
}

function toAiSelection(selection: ReportedSelection): ReportedAiSelection {
  return {
    path: selection.path,
    title: selection.title,
    text: selection.text,
    startLine: selection.startLine,
    endLine: selection.endLine,
    nodeFrom: selection.nodeFrom,
    nodeTo: selection.nodeTo,
  }
}

export function AiProvider({ currentFile, onAskAi, children }: AiProviderProps) {
  const online = useOnline()
  const token = useAuthToken()
  const { projectId } = useActiveProject()
  const { showNotification } = useNotification()
  const getUploadUrl = useBackendAction(backendApi.helpers.r2.getUploadUrl) as unknown as GetUploadUrl
  const deleteUploads = useBackendAction(backendApi.helpers.r2.deleteUploads)
  const aiDocumentStatus = useAiDocumentStatusMap()

  const [contexts, setContexts] = useState<readonly AiContext[]>([])
  const [selection, setSelection] = useState<ReportedAiSelection | null>(null)
  const [dismissedPath, setDismissedPath] = useState<string | null>(null)
  const [settings, setSettings] = useState<AiSettings>(defaultAiSettings)
  const [lastFileWriteAt, setLastFileWriteAt] = useState(0)
  const settingsLoaded = useRef(false)
  const contextsRef = useRef(contexts)
  contextsRef.current = contexts

  useEffect(() => {
    let live = true
    void loadAiSettings().then((loaded) => {
      if (!live) return
      settingsLoaded.current = true
      setSettings(loaded)
      saveAiSettings(loaded)
    })
    return () => {
      live = false
    }
  }, [])

  useEffect(() => {
    if (settingsLoaded.current) saveAiSettings(settings)
  }, [settings])

  // The dismissed current-file chip comes back with another document.
  useEffect(() => {
    setDismissedPath((dismissed) => (dismissed !== null && dismissed !== currentFile?.path ? null : dismissed))
  }, [currentFile?.path])

  const previousProject = useRef(projectId)
  useEffect(() => {
    const previous = previousProject.current
    previousProject.current = projectId
    if (previous === null || projectId === null || previous === projectId) return
    setContexts([])
    setSelection(null)
    clearPendingReviews()
  }, [projectId])

  const updateContext = useCallback((id: string, change: Partial<AiContext>) => {
    setContexts((list) => list.map((context) => (context.id === id ? { ...context, ...change } : context)))
  }, [])

  const uploadImage = useCallback(
    async (context: AiContext) => {
      const path = context.path!
      const mediaType = mimeType(path)
      try {
        const url = await uploadResourceFile(
          path,
          { fileName: context.label, mediaType, maxBytes: contextImageLimit, resources: [{ type: "ai" }, { type: "context" }] },
          getUploadUrl,
        )
        if (!contextsRef.current.some((item) => item.id === context.id)) {
          deleteUploads({ urls: [url] }).catch(() => {})
          return
        }
        updateContext(context.id, { status: "ready", url, mediaType })
      } catch (error) {
        console.error("Image upload failed:", error)
        updateContext(context.id, { status: "failed" })
        showNotification("error", "Couldn't attach that image", {
          subtitle: error instanceof UploadTooLargeError ? error.message : "The upload didn't go through. Try again.",
        })
      }
    },
    [deleteUploads, getUploadUrl, showNotification, updateContext],
  )

  const addContext = useCallback(
    (context: AiContext) => {
      if (contextsRef.current.some((item) => item.id === context.id)) return
      const added = context.kind === "image" && context.path ? { ...context, status: "uploading" as const } : context
      contextsRef.current = [...contextsRef.current, added]
      setContexts(contextsRef.current)
      if (added.kind === "image" && added.path) void uploadImage(added)
    },
    [uploadImage],
  )

  const removeContext = useCallback(
    (id: string) => {
      if (currentFile && id === `file:${currentFile.path}` && !contextsRef.current.some((item) => item.id === id)) {
        setDismissedPath(currentFile.path)
        return
      }
      const removed = contextsRef.current.find((item) => item.id === id)
      contextsRef.current = contextsRef.current.filter((item) => item.id !== id)
      setContexts(contextsRef.current)
      if (removed?.kind === "image" && removed.url) deleteUploads({ urls: [removed.url] }).catch(() => {})
    },
    [currentFile, deleteUploads],
  )

  const clearContexts = useCallback(() => {
    contextsRef.current = []
    setContexts([])
  }, [])

  const reportSelection = useCallback((next: ReportedAiSelection | null) => setSelection(next), [])
  const clearSelectionFor = useCallback((path: string) => setSelection((current) => (current?.path === path ? null : current)), [])
  const noteAiFileWrites = useCallback((paths: readonly string[]) => {
    if (paths.length > 0) setLastFileWriteAt(Date.now())
  }, [])

  const blocked = sendBlockedReason({ online, token })
  const selectionRef = useRef(selection)
  selectionRef.current = selection

  // The editor's assistant changes only when whether Ask AI can act does, so that the editors do not
  // re-render as the selection or the contexts change; Ask AI reads those when it runs.
  const askAiWith = useRef({ addContext, onAskAi })
  askAiWith.current = { addContext, onAskAi }
  const editorAssistant = useMemo<EditorAssistant>(
    () => ({
      reportSelection: (reported) => reportSelection(reported ? toAiSelection(reported) : null),
      clearSelectionFor,
      reportPendingReviews,
      stopInlineRun,
      canAskAi: () => blocked === null && selectionRef.current !== null,
      askAi: () => {
        const current = selectionRef.current
        if (!current) return
        askAiWith.current.addContext(selectionContext(current))
        askAiWith.current.onAskAi?.()
      },
    }),
    [blocked, clearSelectionFor, reportSelection],
  )

  const value = useMemo<AiValue>(() => {
    const fileContext = currentFile ? currentFileContext(currentFile) : null
    const showFile = fileContext && dismissedPath !== currentFile?.path && !contexts.some((context) => context.id === fileContext.id)
    return {
      contexts,
      composerContexts: showFile ? [fileContext, ...contexts] : contexts,
      addContext,
      removeContext,
      clearContexts,
      currentFile,
      currentFileContext: fileContext,
      selection,
      selectionContext: selection ? selectionContext(selection) : null,
      reportSelection,
      clearSelectionFor,
      canSend: blocked === null,
      sendBlockedReason: blocked,
      mode: settings.mode,
      multiAgent: settings.mode === "multi-agent",
      setMultiAgent: (on) => setSettings((current) => ({ ...current, mode: on ? "multi-agent" : "agent" })),
      thinkingEffort: settings.thinkingEffort,
      setThinkingEffort: (thinkingEffort) => setSettings((current) => ({ ...current, thinkingEffort })),
      aiDocumentStatus,
      reportPendingReviews,
      noteAiFileWrites,
      lastFileWriteAt,
      editorAssistant,
    }
  }, [addContext, aiDocumentStatus, blocked, clearContexts, clearSelectionFor, contexts, currentFile, dismissedPath, editorAssistant, lastFileWriteAt, noteAiFileWrites, removeContext, reportSelection, selection, settings])

  return <AiContextValue.Provider value={value}>{children}</AiContextValue.Provider>
}

export function useAi(): AiValue {
  const value = useContext(AiContextValue)
  if (!value) throw new Error("useAi must be used within an AiProvider")
  return value
}
