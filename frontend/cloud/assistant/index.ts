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
} from "./editReview"
export type { EditReviewUpdateDetail, ReviewEntry, ReviewState } from "./editReview"
export { aiEntryRelativePath, resolveAiEntryPath } from "./entryPaths"
export { applyInlineAiEdit, expectMatches } from "./inlineEdit"
export { StreamingEditApplier } from "./streamingApplier"
export type { ApplierOutcome, ApplierScheduler, StreamingApplierOptions } from "./streamingApplier"
export { streamingFadeKey, streamingFadePlugin } from "./streamingFade"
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
