import { useCallback, useEffect, useRef, useState } from "react"
import { dialog } from "../framework"
import { attachmentMimeType, displayName, fileKind, mimeType } from "../shell/fileKind"
import { cn } from "../shell/cn"
import { Icon } from "../shell/Icon"
import { useNotification } from "../shell/notification"
import { basename } from "../shell/paths"
import { ExplorerIcon, fileTypeIconName } from "../shell/ExplorerIcon"
import { FileIcon } from "../workspace/FileIcon"
import type { AiContext } from "./assistant/contexts"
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

export interface AttachmentChipProps {
  readonly label: string
  /** "selection", "text", "image", "file"; any other kind shows the file-type icon of the label. */
  readonly kind: string
  readonly detail?: string
  readonly detailIcon?: string
  /** An image's file, whose thumbnail stands for it. */
  readonly path?: string
  readonly uploading?: boolean
  readonly failed?: boolean
  readonly onRemove?: () => void
  readonly onClick?: () => void
}

/** The icon of a context's kind, red when its upload failed. */
export function ContextKindIcon({ kind, label, path, failed }: { readonly kind: string; readonly label: string; readonly path?: string; readonly failed: boolean }) {
  const tint = failed ? "text-red-500" : undefined
  if (kind === "selection") return <Icon name="text-selection" size={16} className={tint} />
  if (kind === "text") return <Icon name="code" size={16} className={tint} />
  if (kind === "image") {
    if (!path) return <Icon name="image" size={16} className={tint} />
    return (
      <span className={cn("flex shrink-0", failed && "rounded-[3px] ring-1 ring-red-500")}>
        <FileIcon path={path} size={16} fallback={<Icon name="image" size={16} className={tint} />} />
      </span>
    )
  }
  const typeIcon = label ? fileTypeIconName(label) : undefined
  return typeIcon ? <ExplorerIcon name={typeIcon} size={16} className={tint} /> : <Icon name="file-blank" size={16} className={tint} />
}

/** A context or attachment: detail, kind icon (a spinner while it uploads), label and, when removable, a remove button. */
export function AttachmentChip({ label, kind, detail, detailIcon, path, uploading = false, failed = false, onRemove, onClick }: AttachmentChipProps) {
  const body = (
    <>
      {detailIcon && detail ? (
        <span title={detail} aria-label={detail} role="img" className="flex shrink-0 text-secondary">
          <Icon name={detailIcon} size={12} />
        </span>
      ) : (
        detail && <span className="shrink-0 text-secondary">{detail}</span>
      )}
      {uploading ? (
        <span role="img" aria-label={`Attaching ${label}`} className="flex shrink-0">
          <Icon name="loading" size={16} />
        </span>
      ) : (
        <ContextKindIcon kind={kind} label={label} path={path} failed={failed} />
      )}
      <span className="min-w-0 truncate">{label}</span>
    </>
  )
  return (
    <span className="flex h-7 max-w-52 items-center gap-1.5 rounded-lg border border-main bg-secondary px-2 text-xs text-main" data-chip={kind} data-failed={failed || undefined}>
      {onClick ? (
        <button type="button" title={`Open ${label}`} className="flex min-w-0 items-center gap-1.5" onClick={onClick}>
          {body}
        </button>
      ) : (
        body
      )}
      {onRemove && (
        <button type="button" aria-label={`Remove ${label} from context`} className="flex shrink-0 text-secondary hover:text-main" onClick={onRemove}>
          <Icon name="x-close" size={12} />
        </button>
      )}
    </span>
  )
}

/** The contexts as removable chips in a wrapping row; nothing for an empty list. */
export function AttachmentChipList({ contexts, onRemove }: { readonly contexts: readonly AiContext[]; readonly onRemove: (id: string) => void }) {
  if (contexts.length === 0) return null
  return (
    <div className="flex flex-wrap gap-1.5" data-slot="context-chips">
      {contexts.map((context) => (
        <AttachmentChip
          key={context.id}
          label={context.label}
          kind={context.kind}
          detail={context.detail}
          detailIcon={context.detailIcon}
          path={context.path}
          uploading={context.status === "uploading"}
          failed={context.status === "failed"}
          onRemove={() => onRemove(context.id)}
        />
      ))}
    </div>
  )
}
