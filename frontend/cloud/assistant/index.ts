// The assistant's vocabulary, its appliers and the editor plugins that show and review suggestions.
export { aiMarkToSchemaMark, aiNodesToBlocks, aiNodesToDocument, aiRunsToInline, keepTableLayout } from "./aiBuild"
export { documentToAiNodes } from "./aiText"
export {
  acceptActiveReview,
  acceptAllReviews,
  activateReview,
  editReviewKey,
  editReviewPlugin,
  editReviewUpdateEvent,
  goToReview,
  rejectActiveReview,
  rejectAllReviews,
  reviewState,
} from "../../editor/editReview"
export type { EditReviewUpdateDetail, ReviewEntry, ReviewState } from "../../editor/editReview"
export { aiEntryRelativePath, resolveAiEntryPath } from "./entryPaths"
export { applyInlineAiEdit, expectMatches } from "./inlineEdit"
export { StreamingEditApplier } from "./streamingApplier"
export type { ApplierOutcome, ApplierScheduler, StreamingApplierOptions } from "./streamingApplier"
export { streamingFadeKey, streamingFadePlugin } from "../../editor/plugins/streamingFade"
export {
  aiColorNames,
  checkWorkspaceRelativePath,
  isMarkEdit,
  isReplaceEdit,
  parseAiEdit,
  parseAiEdits,
  parseAiEntries,
  parseAiEntry,
  workspaceRelativePath,
} from "./vocabulary"
export type { AiEdit, AiEntry, AiMark, AiNode, AiRun, MarkEdit, ReplaceEdit, TextEdit } from "./vocabulary"
export { AiProvider, contextImageLimit, sendBlockedReason, useAi } from "./AiProvider"
export type { AiProviderProps, AiValue, SendBlockedReason } from "./AiProvider"
export { defaultAiSettings, loadAiSettings, readAiSettings, saveAiSettings, thinkingEffortOption, thinkingEffortOptions } from "./aiSettings"
export type { AiMode, AiSettings, ThinkingEffort } from "./aiSettings"
export { contextForPath, currentFileContext, formatContextBlocks, isContextPath, prepareAiContexts, selectionContext } from "./contexts"
export type { AiContext, ContextKind, CurrentFile, ImageStatus, PreparedContext, ReportedAiSelection } from "./contexts"
export { aiDocumentStatusMap, onAiDocumentStatusChange, reportPendingReviews, useAiDocumentStatus, useAiDocumentStatusMap } from "./documentStatus"
export type { AiDocumentStatus } from "./documentStatus"
export { modelShortName, ModelsProvider, providerOrder, providerPrefixes, readModelList, useModels } from "./models"
export type { ModelProvider, ModelRecord, ModelsValue } from "./models"
export { useOnline } from "./online"
export { layoutDepthLimit, layoutFolderLimit, projectLayoutText, readProjectLayout } from "./projectLayout"
export type { ProjectLayout } from "./projectLayout"
export {
  clearCreationRun,
  getCreationRun,
  getInlineRun,
  inlineRuns,
  onCreationRunChange,
  onInlineRunsChange,
  removeInlineRun,
  setCreationRun,
  setInlineRun,
  stopInlineRun,
} from "./runs"
export type { InlineRun } from "./runs"
export { ModelPicker, modelPickerLabel, ModelsDialog } from "./ModelPicker"
export { AiStreamError, httpActionsUrl, inlineFailureText, postAiStream, requestInlineEdit } from "./aiStream"
export type { AiStreamEvent, AiStreamRequest, InlineRequest, InlineRequestBody, StreamedEntry } from "./aiStream"
export { entryViewTimeoutMs, StreamingEntryWriter, unreadableEntryText } from "./entryWriter"
export type { EntriesOutcome, EntryWriterOptions } from "./entryWriter"
export { useInlineAi } from "./inlineAi"
export type { InlineAi } from "./inlineAi"
export { forgetProjectOutline, outlineDepthLimit, outlineFileLimit, outlineReuseMs, projectOutline } from "./projectOutline"
export type { AttachableFile } from "./projectOutline"
export { contextOptionGroups, filesGroupLimit, useContextOptions } from "./contextOptions"
export type { ContextOption, ContextOptionGroup } from "./contextOptions"
export { ContextPicker } from "./ContextPicker"
export { InlineComposer } from "./InlineComposer"
export type { ComposerLayout, InlineComposerProps } from "./InlineComposer"
export { EmptyStateComposer, emptyStateTitle } from "./EmptyStateComposer"
