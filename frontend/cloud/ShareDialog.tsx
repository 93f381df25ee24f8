// The Share button of the main area's top bar, its menu ("Share to Web" and "Export to"), and the Share to
// Web dialog that publishes, restyles, links to and withdraws the active document's public copy.
import { useEffect } from "react"
import { useEditor } from "../editor/EditorProvider"
import { ExportMenu } from "../editor/exports"
import { hostSetting, opener } from "../framework"
import { useAppModals } from "../shell/appModals"
import { Button } from "../shell/Button"
import { cn } from "../shell/cn"
import { useCopyToClipboard } from "../shell/copy"
import { Dropdown } from "../shell/Dropdown"
import { Icon } from "../shell/Icon"
import { Modal, useModal } from "../shell/Modal"
import { Toggle } from "../shell/Toggle"
import { useBackendAuth, useBackendQuery } from "./backend"
import { backendApi } from "./backendApi"
import { publicPageStyles } from "./shareSync"

/** Where the public-docs site runs during development, when the program names no other. */
export const localPublicDocsUrl = "http://localhost:3000"

/** The public-docs site's base address: the program's setting, trimmed and without a trailing "/", or the local one. */
export function publicDocsBaseUrl(setting: unknown = hostSetting("publicDocsUrl")): string {
  const value = (typeof setting === "string" ? setting : "").trim().replace(/\/+$/, "")
  return value === "" ? localPublicDocsUrl : value
}

/** The public link of a published copy. */
export function publicDocUrl(docId: string, base: string = publicDocsBaseUrl()): string {
  return `${base}/${docId}`
}

const getMyDoc = backendApi.publicDocs.getMyDoc

/** The page-style buttons of a published copy, one per style. */
export function PageStylePicker({ value, isDisabled = false, onChange }: { readonly value: string; readonly isDisabled?: boolean; readonly onChange: (style: string) => void }) {
  return (
    <div className="flex flex-col gap-2">
      <span id="page-style-caption" className="text-sm font-medium text-main">
        Page style
      </span>
      <div role="group" aria-labelledby="page-style-caption" className="flex gap-2">
        {publicPageStyles.map((style) => (
          <Button
            key={style.value}
            size="m"
            className="flex-1"
            variant={style.value === value ? "inverse" : "secondary"}
            disabled={isDisabled}
            onClick={() => onChange(style.value)}
          >
            {style.label}
          </Button>
        ))}
      </div>
    </div>
  )
}

export function ShareDialog({ isOpen, onClose }: { readonly isOpen: boolean; readonly onClose: () => void }) {
  const { activePath, isShared, isShareBusy, shareDocId, sharePageStyle, setShared, setSharePageStyle, dropShare } = useEditor()
  const { copied, copy } = useCopyToClipboard()
  const myDoc = useBackendQuery(getMyDoc, isOpen && shareDocId ? { docId: shareDocId } : "skip")

  // null: the copy is gone, or is not this user's. undefined is an answer still loading.
  useEffect(() => {
    if (isOpen && shareDocId && myDoc === null) dropShare()
  }, [isOpen, shareDocId, myDoc, dropShare])

  const link = shareDocId ? publicDocUrl(shareDocId) : null
  return (
    <Modal isOpen={isOpen} onClose={onClose} size="s" title="Share to Web">
      <div className="flex flex-col gap-4">
        <div className="flex items-center justify-between gap-4">
          <div className="min-w-0">
            <div className="text-sm font-medium text-main">Public link</div>
            <div className="text-xs text-secondary">Anyone with the link can read, but not edit</div>
          </div>
          <Toggle label="Share this document to the web" checked={isShared} disabled={activePath === null || isShareBusy} onChange={setShared} />
        </div>
        {link && (
          <>
            <div className="flex min-w-0 items-center gap-2 rounded-lg border border-main px-3 py-2 text-sm text-main" data-slot="public-link">
              <Icon name="link" size={16} />
              <span className="min-w-0 truncate">{link}</span>
            </div>
            <PageStylePicker value={sharePageStyle} isDisabled={isShareBusy} onChange={setSharePageStyle} />
            <div className="divider" />
            <div className="flex gap-2">
              <Button variant="gray" size="m" className="flex-1" icon={copied ? "check" : "copy"} onClick={() => void copy(link)}>
                {copied ? "Copied" : "Copy link"}
              </Button>
              <Button variant="primary" size="m" className="flex-1" onClick={() => void opener.openUrl(link).catch((error: unknown) => console.error("Couldn't open the public page:", error))}>
                View public doc
              </Button>
            </div>
          </>
        )}
      </div>
    </Modal>
  )
}

/** The Share button of the active document: a menu with "Share to Web" and "Export to". */
export function ShareButton() {
  const { activePath, isShared } = useEditor()
  const { isAuthenticated } = useBackendAuth()
  const { openAuth } = useAppModals()
  const { isOpen, openModal, closeModal } = useModal()
  return (
    <>
      <Dropdown dropdownSize="s" horizontalPosition="right" toggleContent={<Button variant="transparent" size="s" icon="share-circle" title="Share" />}>
        {(close) => (
          <>
            <button
              type="button"
              className="dropdown-cell flex w-full items-center justify-between gap-2"
              disabled={activePath === null}
              onClick={() => {
                close()
                if (!isAuthenticated) openAuth()
                else openModal()
              }}
            >
              <span className="min-w-0 truncate">Share to Web</span>
              <span aria-hidden className={cn("size-2 shrink-0 rounded-full", isShared ? "bg-primary" : "bg-gray-300 dark:bg-neutral-600")} data-slot="share-status" />
            </button>
            <ExportMenu closeDropdown={close} />
          </>
        )}
      </Dropdown>
      <ShareDialog isOpen={isOpen} onClose={closeModal} />
    </>
  )
}
