import type { ReactNode } from "react"
import { Button } from "../shell/Button"
import { Modal } from "../shell/Modal"

export interface ConfirmDialogProps {
  readonly open: boolean
  readonly title: ReactNode
  readonly description?: ReactNode
  readonly confirmLabel?: string
  readonly cancelLabel?: string
  readonly loading?: boolean
  readonly onConfirm: () => void
  readonly onCancel: () => void
}

/** A small question with a red confirm button and a cancel button of the same width. */
export function ConfirmDialog({ open, title, description, confirmLabel = "Confirm", cancelLabel = "Cancel", loading = false, onConfirm, onCancel }: ConfirmDialogProps) {
  return (
    <Modal isOpen={open} onClose={onCancel} size="s" title={title}>
      <div className="flex flex-col gap-6">
        {description !== undefined && description !== null && <p className="text-sm text-secondary">{description}</p>}
        <div className="flex gap-2">
          <Button variant="primary" size="m" className="flex-1 bg-red-500 hover:bg-red-600 active:bg-red-700" loading={loading} onClick={onConfirm}>
            {confirmLabel}
          </Button>
          <Button variant="secondary" size="m" className="flex-1" disabled={loading} onClick={onCancel}>
            {cancelLabel}
          </Button>
        </div>
      </div>
    </Modal>
  )
}
