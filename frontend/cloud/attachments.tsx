import { useCallback, useEffect, useRef, useState } from "react"
import { dialog } from "../framework"
import { attachmentMimeType, displayName, fileKind, mimeType } from "../shell/fileKind"
import { Icon } from "../shell/Icon"
import { useNotification } from "../shell/notification"
import { basename } from "../shell/paths"
import { useBackendAction } from "./backend"
import { backendApi } from "./backendApi"
import { uploadResourceFile, UploadTooLargeError, type GetUploadUrl } from "./upload"

export const maxAttachments = 10
export const maxAttachmentBytes = 20 * 1024 * 1024

export interface FeedbackAttachment {
  readonly id: string
  readonly path: string
  readonly label: string
  readonly kind: "image" | "video"
  readonly status: "uploading" | "ready"
  readonly url?: string
}

const imageAndVideoExtensions = ["png", "jpg", "jpeg", "gif", "webp", "svg", "bmp", "ico", "tiff", "heic", "mov", "mp4", "webm", "mkv", "avi", "flv", "wmv", "m4v"]

/** The feedback dialog's attachments: chosen with the native dialog, uploaded at once, deleted when dropped. */
export function useAttachments(requestType: string) {
  const { showNotification } = useNotification()
  const getUploadUrl = useBackendAction(backendApi.helpers.r2.getUploadUrl) as unknown as GetUploadUrl
  const deleteUploads = useBackendAction(backendApi.helpers.r2.deleteUploads)
  const [attachments, setAttachments] = useState<readonly FeedbackAttachment[]>([])
  const current = useRef(attachments)
  current.current = attachments
  const live = useRef(new Set<string>())

  const forgetUploads = useCallback(
    (urls: readonly string[]) => {
      if (urls.length > 0) deleteUploads({ urls: [...urls] }).catch(() => {})
    },
    [deleteUploads],
  )

  const upload = useCallback(
    async (attachment: FeedbackAttachment) => {
      try {
        const url = await uploadResourceFile(
          attachment.path,
          {
            fileName: basename(attachment.path),
            mediaType: attachment.kind === "image" ? mimeType(attachment.path) : attachmentMimeType(attachment.path),
            maxBytes: maxAttachmentBytes,
            resources: [{ type: "userRequests" }, { type: requestType }],
          },
          getUploadUrl,
        )
        if (!live.current.has(attachment.id)) return forgetUploads([url])
        setAttachments((list) => list.map((item) => (item.id === attachment.id ? { ...item, status: "ready", url } : item)))
      } catch (error) {
        console.error("Attachment upload failed:", error)
        live.current.delete(attachment.id)
        setAttachments((list) => list.filter((item) => item.id !== attachment.id))
        showNotification("error", `Couldn't attach ${attachment.label}`, {
          subtitle: error instanceof UploadTooLargeError ? error.message : "The upload didn't go through. Try again.",
        })
      }
    },
    [getUploadUrl, forgetUploads, requestType, showNotification],
  )

  const addFiles = useCallback(async () => {
    const chosen = await dialog.open({ multiple: true, directory: false, filters: [{ name: "Images and videos", extensions: imageAndVideoExtensions }] })
    if (!chosen || chosen.length === 0) return
    const known = new Set(current.current.map((item) => item.path))
    const fresh = chosen.filter((path) => !known.has(path))
    let refused = 0
    let room = maxAttachments - current.current.length
    let overflow = false
    const added: FeedbackAttachment[] = []
    for (const path of fresh) {
      const kind = fileKind(path)
      if (kind !== "image" && kind !== "video") {
        refused += 1
        continue
      }
      if (room <= 0) {
        overflow = true
        continue
      }
      room -= 1
      added.push({ id: crypto.randomUUID(), path, label: displayName(path), kind, status: "uploading" })
    }
    for (const attachment of added) live.current.add(attachment.id)
    setAttachments((list) => [...list, ...added])
    for (const attachment of added) void upload(attachment)
    if (refused > 0) {
      showNotification("error", "Some files can't be attached", { subtitle: `${refused} of ${fresh.length} aren't images or videos.` })
    } else if (overflow) {
      showNotification("alert", `You can attach up to ${maxAttachments} files`)
    }
  }, [upload, showNotification])

  const remove = useCallback(
    (id: string) => {
      live.current.delete(id)
      const gone = current.current.find((item) => item.id === id)
      setAttachments((list) => list.filter((item) => item.id !== id))
      if (gone?.url) forgetUploads([gone.url])
    },
    [forgetUploads],
  )
  const discard = useCallback(() => {
    forgetUploads(current.current.flatMap((item) => (item.url ? [item.url] : [])))
    live.current.clear()
    setAttachments([])
  }, [forgetUploads])
  const reset = useCallback(() => {
    live.current.clear()
    setAttachments([])
  }, [])

  useEffect(() => () => live.current.clear(), [])

  return {
    attachments,
    addFiles,
    remove,
    discard,
    reset,
    isUploading: attachments.some((item) => item.status === "uploading"),
    canAddMore: attachments.length < maxAttachments,
  }
}

/** A removable chip of an attachment: a spinner while it uploads. */
export function AttachmentChip({ label, kind, uploading, onRemove }: { readonly label: string; readonly kind: "image" | "file"; readonly uploading: boolean; readonly onRemove?: () => void }) {
  return (
    <span className="flex h-7 max-w-52 items-center gap-1.5 rounded-lg border border-main bg-secondary px-2 text-xs text-main">
      {uploading ? (
        <span role="img" aria-label={`Attaching ${label}`} className="flex shrink-0">
          <Icon name="loading" size={16} />
        </span>
      ) : (
        <Icon name={kind === "image" ? "image" : "file-blank"} size={16} />
      )}
      <span className="min-w-0 truncate">{label}</span>
      {onRemove && (
        <button type="button" aria-label={`Remove ${label} from context`} className="flex shrink-0 text-secondary hover:text-main" onClick={onRemove}>
          <Icon name="x-close" size={12} />
        </button>
      )}
    </span>
  )
}
