/**
 * What the editor tells the assistant and asks of it. The application provides the assistant; outside
 * a provider the editor's reports go nowhere and Ask AI stays off, as in the editor's own tests.
 */
import { createContext, useContext, type ReactNode } from "react"
import type { SelectionContext } from "./selectionContext"

/** The selection as the assistant receives it: with the file's path and title. */
export interface ReportedSelection extends SelectionContext {
  readonly path: string
  readonly title: string
}

export interface EditorAssistant {
  reportSelection(selection: ReportedSelection | null): void
  clearSelectionFor(path: string): void
  reportPendingReviews(path: string, pending: boolean): void
  /** Stops the assistant's inline run for a document, if one runs. */
  stopInlineRun(path: string): void
  /** Whether Ask AI can act on the current selection now. */
  canAskAi(): boolean
  askAi(): void
}

const idle: EditorAssistant = {
  reportSelection() {},
  clearSelectionFor() {},
  reportPendingReviews() {},
  stopInlineRun() {},
  canAskAi: () => false,
  askAi() {},
}

const EditorAssistantContext = createContext<EditorAssistant>(idle)
EditorAssistantContext.displayName = "EditorAssistantContext"

/**
 * Gives the editors below it `assistant`. Every editor re-renders when the value changes, so keep it
 * the same object for as long as its functions stay the same.
 */
export function EditorAssistantProvider({ assistant, children }: { readonly assistant: EditorAssistant; readonly children: ReactNode }) {
  return <EditorAssistantContext.Provider value={assistant}>{children}</EditorAssistantContext.Provider>
}

export function useEditorAssistant(): EditorAssistant {
  return useContext(EditorAssistantContext)
}
