/**
 * The lower layers' slots, filled with the pieces of the layers above them: the editor's provider with
 * the active tab and its share sync, the editor's assistant and its slots, the view-mode switch, the
 * explorer rows' assistant status and the first start's backend call.
 */
import { useMemo, type ReactNode } from "react"
import { useBackendMutation } from "../cloud/backend"
import { backendApi } from "../cloud/backendApi"
import { useAi } from "../cloud/assistant/AiProvider"
import { aiDocumentStatusMap, onAiDocumentStatusChange } from "../cloud/assistant/documentStatus"
import { FloatingAiComposer } from "../cloud/assistant/FloatingAiComposer"
import { ReviewBar } from "../cloud/assistant/ReviewBar"
import { useShareSync } from "../cloud/useShareSync"
import { EditorAssistantProvider, EditorProvider, EditorSlotsProvider, publishedDocumentJson, useEditor, type EditorSlots } from "../editor"
import { basename } from "../shell/paths"
import { ExplorerRowStatusProvider, useWindows, ViewModeContext, type ExplorerRowStatusSource } from "../workspace"
import { FirstLaunchDialog } from "../workspace/FirstLaunchDialog"

/** The editor's provider, following the active tab of the windows and publishing through the share sync. */
export function ActiveEditorProvider({ children }: { readonly children: ReactNode }) {
  const { activeWindow } = useWindows()
  const activePath = activeWindow?.kind === "editor" ? activeWindow.path : null
  const activeTitle = activeWindow?.kind === "editor" ? activeWindow.title || basename(activeWindow.path) : null
  const share = useShareSync({ activePath, getPublishedDoc: publishedDocumentJson })
  return (
    <EditorProvider activePath={activePath} activeTitle={activeTitle} share={share}>
      <EditorViewMode>{children}</EditorViewMode>
    </EditorProvider>
  )
}

/** The tab strip's Page/Pageless switch, reading the editor's view mode. */
function EditorViewMode({ children }: { readonly children: ReactNode }) {
  const { isPageView, toggleViewMode, activePath } = useEditor()
  const viewMode = useMemo(() => ({ isPageView, toggleViewMode, activePath }), [isPageView, toggleViewMode, activePath])
  return <ViewModeContext.Provider value={viewMode}>{children}</ViewModeContext.Provider>
}

/** The editor's assistant: what the editors report reaches the assistant's state, and Ask AI acts on it. */
export function AssistantForEditor({ children }: { readonly children: ReactNode }) {
  const { editorAssistant } = useAi()
  return <EditorAssistantProvider assistant={editorAssistant}>{children}</EditorAssistantProvider>
}

const assistantEditorSlots: EditorSlots = { floatingComposer: <FloatingAiComposer />, ReviewBar }

/** The explorer rows' status: the assistant's status of each document. */
export const assistantRowStatus: ExplorerRowStatusSource = {
  subscribe: onAiDocumentStatusChange,
  statusOf: (path) => aiDocumentStatusMap().get(path) ?? null,
}

/** The assistant's pieces in the editor and in the explorer's rows. */
export function AssistantSlots({ children }: { readonly children: ReactNode }) {
  return (
    <EditorSlotsProvider slots={assistantEditorSlots}>
      <ExplorerRowStatusProvider source={assistantRowStatus}>{children}</ExplorerRowStatusProvider>
    </EditorSlotsProvider>
  )
}

/** The first start's question, its answer sent to the backend. */
export function FrameFirstLaunchDialog() {
  const recordUsageReasons = useBackendMutation(backendApi.userPreferences.recordUsageReasons)
  return <FirstLaunchDialog recordUsageReasons={recordUsageReasons} />
}
