/**
 * What the editor tells the assistant and asks of it. The assistant installs its own functions with
 * `setEditorAssistant` when it starts; until then the editor's reports go nowhere and Ask AI stays off.
 */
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

let current: EditorAssistant = idle

export function setEditorAssistant(assistant: EditorAssistant | null): void {
  current = assistant ?? idle
}

export function editorAssistant(): EditorAssistant {
  return current
}
