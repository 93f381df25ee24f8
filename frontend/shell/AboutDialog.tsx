import appIcon from "../assets/app-icon.png"
import { Button } from "./Button"
import { useCopyToClipboard } from "./copy"
import { formatDate, formatRelativeTime } from "./dates"
import type { AppInfo } from "./installedVersion"
import { Modal } from "./Modal"
import { osDisplayName } from "./os"
import { useUpdate, type Update } from "./update"

const fallbackName = "Vellora"

/** The text "Copy version info" puts on the clipboard. */
export function versionInfoText(installed: AppInfo | null, pendingUpdate: Pick<Update, "version"> | null, os: string = osDisplayName): string {
  const lines = [`${installed?.name || fallbackName} ${installed?.version || "unknown"}`]
  if (installed?.installedAt != null) lines.push("Installed: " + formatDate(installed.installedAt))
  if (pendingUpdate) lines.push("Update available: " + pendingUpdate.version)
  lines.push("OS: " + os)
  return lines.join("\n")
}

/** The lines under the icon: name, version (marked latest when a check found nothing) and one status line. */
export function aboutLines(installed: AppInfo | null, isUpToDate: boolean, pendingUpdate: Pick<Update, "version"> | null, now: number = Date.now()): readonly string[] {
  const latest = isUpToDate && !pendingUpdate ? " (Latest)" : ""
  const lines = [installed?.name || fallbackName, `Version ${installed?.version || "unknown"}${latest}`]
  if (pendingUpdate) lines.push(`Update to ${pendingUpdate.version} ready to install`)
  else if (installed?.installedAt != null) lines.push(`Installed ${formatDate(installed.installedAt)} (${formatRelativeTime(installed.installedAt, now)})`)
  return lines
}

export function AboutDialog({ isOpen, onClose }: { readonly isOpen: boolean; readonly onClose: () => void }) {
  const { installed, isUpToDate, pendingUpdate, installing, applyUpdate } = useUpdate()
  const { copied, copy } = useCopyToClipboard()
  const [name, version, status] = aboutLines(installed, isUpToDate, pendingUpdate)
  return (
    <Modal isOpen={isOpen} onClose={onClose} size="xs">
      <div className="flex flex-col items-center gap-1 pb-2 text-center" data-about="">
        <img src={appIcon} alt="" width={56} height={56} className="mb-2 size-14 rounded-xl" />
        <h2 className="text-base font-semibold text-main">{name}</h2>
        <p className="text-sm text-secondary">{version}</p>
        {status && <p className="text-[13px] leading-5 text-secondary">{status}</p>}
        <div className="mt-4 flex flex-wrap justify-center gap-2">
          {pendingUpdate && (
            <Button size="s" loading={installing} onClick={applyUpdate}>
              Install update
            </Button>
          )}
          <Button size="s" variant="secondary" icon={copied ? "check" : "copy"} onClick={() => void copy(versionInfoText(installed, pendingUpdate))}>
            {copied ? "Copied" : "Copy version info"}
          </Button>
        </div>
      </div>
    </Modal>
  )
}
