export {
  BackendAuthProvider,
  BackendError,
  backendDeploymentUrl,
  createBackendClient,
  hostedDeploymentUrl,
  useAuthActions,
  useAuthToken,
  useBackendAction,
  useBackendAuth,
  useBackendClient,
  useBackendMutation,
  useBackendQuery,
} from "./backend"
export type { BackendClient } from "./backend"
export { backendApi, wireName } from "./backendApi"
export { createProjectOpener, ProjectProvider, useActiveProject } from "./project"
export type { ActiveProject } from "./project"
export { forgetUploadMemo, sha256Hex, uploadFile, uploadResourceFile, UploadTooLargeError } from "./upload"
export type { GetUploadUrl, ResourceTag, UploadOptions, UploadSignature, UploadSource } from "./upload"
export { toCachedUser, UserProvider, useCurrentUser, useUserRole } from "./user"
export type { CachedUser } from "./user"
export { AccountPanel, AvatarUpload } from "./AccountPanel"
export { AttachmentChip, AttachmentChipList, useAttachments } from "./attachments"
export type { FeedbackAttachment } from "./attachments"
export { Avatar, avatarInitial } from "./Avatar"
export { CodeInput } from "./CodeInput"
export { ConfirmDialog } from "./ConfirmDialog"
export { backendErrorText, FeedbackDialog, feedbackRequestTypes } from "./FeedbackDialog"
export { SignInDialog, signInCodeLength } from "./SignInDialog"
