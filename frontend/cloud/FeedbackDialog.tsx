import { useEffect, useRef, useState } from "react"
import type { FeedbackRequest } from "../shell/appModals"
import { Button } from "../shell/Button"
import { Icon } from "../shell/Icon"
import { Modal } from "../shell/Modal"
import { Tooltip } from "../shell/Tooltip"
import { BackendError, useBackendMutation } from "./backend"
import { backendApi } from "./backendApi"
import { AttachmentChip, useAttachments } from "./attachments"
import { useUserRole } from "./user"

export const maxFeedbackLength = 5000

export const feedbackRequestTypes: Readonly<Record<FeedbackRequest, { readonly title: string; readonly placeholder: string }>> = {
  report_issue: { title: "Report Issue", placeholder: "Describe the issue you're experiencing..." },
  request_feature: { title: "Request a feature", placeholder: "Describe the feature you'd like to see..." },
}

/** The text of a backend application error meant for the user, or null. */
export function backendErrorText(error: unknown): string | null {
  if (!(error instanceof BackendError)) return null
  const data: unknown = error.data
  if (typeof data === "string") return data
  if (typeof data === "object" && data !== null && typeof (data as { message?: unknown }).message === "string") return (data as { message: string }).message
  return null
}

/** A bug report or a feature request, with up to ten pictures or videos. */
export function FeedbackDialog({ isOpen, onClose, type }: { readonly isOpen: boolean; readonly onClose: () => void; readonly type: FeedbackRequest }) {
  const { isVisitor } = useUserRole()
  const createRequest = useBackendMutation(backendApi.userRequests.createRequest)
  const { attachments, addFiles, remove, discard, reset, isUploading, canAddMore } = useAttachments(type)
  const [message, setMessage] = useState("")
  const [sending, setSending] = useState(false)
  const [error, setError] = useState<string | null>(null)
  const text = useRef<HTMLTextAreaElement>(null)
  const { title, placeholder } = feedbackRequestTypes[type]

  useEffect(() => {
    if (!isOpen) return
    setMessage("")
    setError(null)
    const frame = requestAnimationFrame(() => text.current?.focus())
    return () => cancelAnimationFrame(frame)
  }, [isOpen, type])

  const ready = attachments.filter((attachment) => attachment.status === "ready" && attachment.url)
  const canSend = (message.trim() !== "" || ready.length > 0) && !sending && !isUploading

  async function send() {
    if (!canSend) return
    setSending(true)
    setError(null)
    try {
      await createRequest({ type, message: message.trim(), attachments: ready.map((attachment) => ({ url: attachment.url!, type: attachment.kind === "image" ? "image" : "file", name: attachment.label })) })
      reset()
      onClose()
    } catch (failure) {
      setError(backendErrorText(failure) ?? "Something went wrong. Please try again.")
    }
    setSending(false)
  }

  const cancel = () => {
    discard()
    onClose()
  }
  const addTitle = isVisitor ? "Login to attach files" : "Add attachment"
  return (
    <Modal isOpen={isOpen} onClose={cancel} size="l" title={title}>
      <div className="flex flex-col gap-4">
        <div className="flex flex-col gap-2 rounded-2xl border border-main p-3">
          {attachments.length > 0 && (
            <div className="flex flex-wrap gap-1.5">
              {attachments.map((attachment) => (
                <AttachmentChip
                  key={attachment.id}
                  label={attachment.label}
                  kind={attachment.kind === "image" ? "image" : "file"}
                  uploading={attachment.status === "uploading"}
                  onRemove={() => remove(attachment.id)}
                />
              ))}
            </div>
          )}
          <textarea
            ref={text}
            rows={5}
            maxLength={maxFeedbackLength}
            aria-label={title}
            placeholder={placeholder}
            value={message}
            onChange={(event) => setMessage(event.target.value.slice(0, maxFeedbackLength))}
            onKeyDown={(event) => {
              if (event.key === "Enter" && (event.ctrlKey || event.metaKey)) {
                event.preventDefault()
                void send()
              }
            }}
            className="w-full resize-none bg-transparent text-sm text-main outline-none placeholder:text-secondary"
          />
          {/* The tooltip hangs on a wrapper: a disabled button gets no pointer events, and a visitor is told why. */}
          <span data-slot="add-attachment" className="relative inline-flex self-start">
            <Button
              variant="transparent"
              size="s"
              icon="plus"
              title="Add attachment"
              className="disabled:pointer-events-none"
              disabled={isVisitor || !canAddMore || sending}
              onClick={() => void addFiles()}
            />
            <Tooltip delay={0}>{addTitle}</Tooltip>
          </span>
        </div>
        {error !== null && (
          <p role="alert" className="flex items-center gap-1.5 text-sm text-red-500">
            <Icon name="x-circle" size={14} />
            {error}
          </p>
        )}
        <div className="flex justify-end gap-2">
          <Button variant="secondary" disabled={sending} onClick={cancel}>
            Cancel
          </Button>
          <Button loading={sending} disabled={!canSend} onClick={() => void send()}>
            Submit
          </Button>
        </div>
      </div>
    </Modal>
  )
}
