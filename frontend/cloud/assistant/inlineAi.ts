/**
 * The flow behind both composers: one instruction becomes one streamed inline request. In a document its
 * edits arrive as suggestions; from the empty state (or when the answer describes them) new documents and
 * folders are created in the open folder and written while the user watches.
 */
import type { EditorState } from "prosemirror-state"
import { useCallback, useRef, useSyncExternalStore } from "react"
import { acceptAllSuggestions } from "../../document"
import { useEditor } from "../../editor/EditorProvider"
import { wasEditorFocused } from "../../editor/focus"
import { findNodesWithText, getCaretNodeIndex, getSelectionContext } from "../../editor/selectionContext"
import { useNotification } from "../../shell/notification"
import { dirname, isInside } from "../../shell/paths"
import { normalizePath } from "../../workspace/normalizePath"
import { getRootPath, onRootPathChange } from "../../workspace/projectStore"
import { useWindows } from "../../workspace/WindowsProvider"
import { useAuthToken, useBackendMutation } from "../backend"
import { backendApi } from "../backendApi"
import { useCurrentUser } from "../user"
import { useAi } from "./AiProvider"
import { AiStreamError, answerTooLongText, requestInlineEdit, type InlineRequestBody } from "./aiStream"
import { documentToAiNodes } from "./aiText"
import { formatContextBlocks, prepareAiContexts, type AiContext } from "./contexts"
import { StreamingEntryWriter, type EntriesOutcome } from "./entryWriter"
import { useModels } from "./models"
import { projectLayoutText, readProjectLayout } from "./projectLayout"
import { clearCreationRun, getCreationRun, getInlineRun, inlineRuns, onCreationRunChange, onInlineRunsChange, removeInlineRun, setCreationRun, setInlineRun, type InlineRun } from "./runs"
import { StreamingEditApplier } from "./streamingApplier"
import type { AiEdit, AiEntry } from "./vocabulary"

export interface InlineAi {
  /** Resolves to true when the text was taken (also when stopped), false when nothing was done. */
  send(text: string): Promise<boolean>
  stop(): void
  readonly isStreaming: boolean
  readonly startedEmpty: boolean
}

const modeTexts = {
  document: { signedOut: "Login to edit with the assistant.", failure: "Couldn't make that change" },
  creation: { signedOut: "Login to create with the assistant.", failure: "Couldn't create that" },
} as const

/** The folder holding `path`, relative to `root` with "/" between segments; null when it lies outside. */
export function documentFolderOf(path: string, root: string): string | null {
  const folder = normalizePath(dirname(path))
  const base = normalizePath(root)
  if (folder === base) return ""
  if (!isInside(folder, base)) return null
  return folder.slice(base.length).split(/[\\/]/).filter(Boolean).join("/")
}

/** What the model is told of the document: everything taken from its state with every suggestion accepted. */
export function documentFields(
  state: EditorState,
  options: { readonly selection: AiContext | null; readonly focused: boolean },
): Pick<InlineRequestBody, "document" | "nodeCount" | "selection" | "selectedNodes" | "caretNode"> {
  const { doc } = state
  const fields = { document: documentToAiNodes(doc), nodeCount: doc.childCount }
  const stored = options.selection
  if (stored?.text) {
    const hint = stored.nodeRange ? { nodeFrom: stored.nodeRange.from, nodeTo: stored.nodeRange.to } : null
    const found = findNodesWithText(doc, stored.text, hint) ?? hint
    return { ...fields, selection: stored.text, selectedNodes: found ? { from: found.nodeFrom, to: found.nodeTo } : undefined }
  }
  const own = getSelectionContext(state)
  if (own) return { ...fields, selection: own.text, selectedNodes: { from: own.nodeFrom, to: own.nodeTo } }
  return options.focused ? { ...fields, caretNode: getCaretNodeIndex(state) } : fields
}

/** "Something couldn't be created" or a count, with the texts; a success for folders alone; or null. */
function outcomeNotice(outcome: EntriesOutcome): { type: "error" | "success"; title: string; subtitle?: string } | null {
  const { files, folders, failed } = outcome
  if (failed.length === 1) return { type: "error", title: "Something couldn't be created", subtitle: failed[0] }
  if (failed.length > 1) return { type: "error", title: `${failed.length} things couldn't be created`, subtitle: failed.join(" · ") }
  if (files.length === 0 && folders.length === 1) return { type: "success", title: `Created ${folders[0]}` }
  if (files.length === 0 && folders.length > 1) return { type: "success", title: `Created ${folders.length} folders`, subtitle: folders.join(", ") }
  return null
}

function useRunOf(inDocument: boolean, path: string | null): InlineRun | null {
  const subscribe = inDocument ? onInlineRunsChange : onCreationRunChange
  const read = () => (inDocument ? (path ? (inlineRuns().get(path) ?? null) : null) : getCreationRun())
  return useSyncExternalStore(subscribe, read, read)
}

function isAbort(error: unknown): boolean {
  return error instanceof Error && error.name === "AbortError"
}

/** The inline flow over the current document (`inDocument`), or creating in the open folder. */
export function useInlineAi(inDocument: boolean): InlineAi {
  const ai = useAi()
  const { modelId } = useModels()
  const { getView, isDocumentEmpty } = useEditor()
  const { openFile } = useWindows()
  const { showNotification } = useNotification()
  const user = useCurrentUser()
  const token = useAuthToken()
  const startInline = useBackendMutation(backendApi.ai.inlineMode.mutations.startInline)
  const stopInline = useBackendMutation(backendApi.ai.inlineMode.mutations.stopInline)
  const path = inDocument ? (ai.currentFile?.path ?? null) : null
  const run = useRunOf(inDocument, path)

  // Read at the moment of sending, so that a send never works on the values of an older render.
  const latest = useRef({ ai, modelId, getView, isDocumentEmpty, openFile, showNotification, user, token, startInline, stopInline })
  latest.current = { ai, modelId, getView, isDocumentEmpty, openFile, showNotification, user, token, startInline, stopInline }

  const send = useCallback(
    async (text: string): Promise<boolean> => {
      const instruction = text.trim()
      if (instruction === "") return false
      const { ai, modelId, getView, isDocumentEmpty, openFile, showNotification, user, token, startInline, stopInline } = latest.current
      const texts = inDocument ? modeTexts.document : modeTexts.creation
      if (!user || !token) {
        showNotification("error", "You're signed out", { subtitle: texts.signedOut })
        return false
      }
      const file = inDocument ? ai.currentFile : null
      const view = file ? getView(file.path) : null
      if (inDocument && (!file || !view)) {
        showNotification("error", "No document to edit", { subtitle: "Open a document and try again." })
        return false
      }
      const root = await getRootPath()
      if (!inDocument && !root) {
        showNotification("error", "No folder open", { subtitle: "Open a folder to create a document in." })
        return false
      }
      if (file ? getInlineRun(file.path) : getCreationRun()) return false

      let documentBody: Partial<InlineRequestBody> = {}
      if (file && view) {
        const accepted = acceptAllSuggestions(view.state)
        const selection = ai.contexts.find((context) => context.kind === "selection" && context.path === file.path && context.text) ?? null
        documentBody = {
          ...documentFields(accepted, { selection, focused: wasEditorFocused(view) }),
          documentName: file.title,
          documentFolder: root ? (documentFolderOf(file.path, root) ?? undefined) : undefined,
        }
      }
      const contexts = ai.composerContexts.filter((context) => context.kind !== "image" && !(file && context.path === file.path))

      const controller = new AbortController()
      const applier = view
        ? new StreamingEditApplier(view, {
            onSlowDraw: () => {
              if (stopped) return
              showNotification("error", texts.failure, { subtitle: "The answer took too long to draw and was stopped. What arrived stays as suggestions." })
              stopRun()
            },
          })
        : null
      let stopped = false
      let messageId: string | null = null
      const stopRun = () => {
        if (stopped) return
        stopped = true
        controller.abort()
        applier?.abandon()
        writer.abandon()
        if (messageId !== null) stopInline({ messageId }).catch((error: unknown) => console.warn("Couldn't tell the backend of the stop:", error))
      }
      const writer = new StreamingEntryWriter({ openFile, stop: () => stopRun() })
      const thisRun: InlineRun = { stop: stopRun, startedEmpty: file ? isDocumentEmpty(file.path) : true }
      if (file) setInlineRun(file.path, thisRun)
      else setCreationRun(thisRun)
      const detachRoot = onRootPathChange(() => stopRun())

      try {
        const [attachments, layout] = await Promise.all([
          prepareAiContexts(contexts).then(formatContextBlocks),
          root ? readProjectLayout(root).then(projectLayoutText) : Promise.resolve(null),
        ])
        const started = (await startInline({ model: modelId, thinkingEffort: ai.thinkingEffort })) as { assistantMessageId: string }
        messageId = started.assistantMessageId
        if (stopped) {
          stopInline({ messageId }).catch((error: unknown) => console.warn("Couldn't tell the backend of the stop:", error))
          return true
        }
        ai.clearContexts()

        let editsFinish: Promise<void> | null = null
        let entries: (AiEntry | null)[] | undefined
        const finishEdits = (edits: readonly (AiEdit | null)[]) => {
          if (!applier) return Promise.resolve()
          return applier.finish(edits).then(({ applied, refused }) => {
            if (refused.length === 0 || stopped) return
            showNotification("error", applied === 0 ? "That edit didn't fit" : "Part of that edit didn't fit", { subtitle: refused.join("; ") })
          })
        }
        await requestInlineEdit({
          token,
          signal: controller.signal,
          assistantMessageId: messageId,
          instruction,
          projectLayout: layout ?? undefined,
          attachments,
          ...documentBody,
          onEdit: (edit) => applier?.update(edit),
          onEdits: (edits) => {
            editsFinish ??= finishEdits(edits)
          },
          onEntry: (entry) => writer.update(entry),
          onEntries: (list) => {
            entries = list
          },
        })
        // A stream that ended without its final list still ends the run, with the edits received, and
        // says that the answer is not whole.
        const cutOff = file !== null && editsFinish === null && entries === undefined
        editsFinish ??= finishEdits([])
        if (cutOff && !stopped) showNotification("error", "The answer was cut off", { subtitle: "What arrived stays as suggestions to review." })
        const outcome = await writer.finish(entries)
        await editsFinish
        if (stopped) return true
        ai.noteAiFileWrites(outcome.files)
        const notice = outcomeNotice(outcome)
        if (notice) showNotification(notice.type, notice.title, notice.subtitle === undefined ? {} : { subtitle: notice.subtitle })
        else if (!inDocument && outcome.files.length === 0) showNotification("error", "Nothing was created", { subtitle: "Describe the document or folders you want." })
        return inDocument || outcome.files.length > 0 || outcome.folders.length > 0
      } catch (error) {
        // An answer stopped for its size keeps what is drawn: drawing all that arrived at once would freeze the page.
        if (error instanceof AiStreamError && error.message === answerTooLongText) applier?.halt()
        else applier?.abandon()
        writer.abandon()
        if (stopped || isAbort(error)) return true
        console.error("The inline request failed:", error)
        showNotification("error", texts.failure, { subtitle: error instanceof AiStreamError ? error.message : "Check your connection." })
        return false
      } finally {
        detachRoot()
        if (file) removeInlineRun(file.path, thisRun)
        else clearCreationRun(thisRun)
      }
    },
    [inDocument],
  )

  const stop = useCallback(() => run?.stop(), [run])
  return { send, stop, isStreaming: run !== null, startedEmpty: run?.startedEmpty ?? false }
}
