import type { MouseEvent, ReactNode } from "react"
import { getCurrentWindow } from "../framework"
import { useAppModals } from "./appModals"
import { Button } from "./Button"
import { useLayout } from "./layout"
import { useUpdate } from "./update"

// Presses on the bar's own controls act on them; a press anywhere else moves the window.
function onControl(event: MouseEvent): boolean {
  return event.target instanceof Element && event.target.closest("button, a, input, select, textarea, [role='button'], [data-no-drag]") !== null
}

export interface TitleBarProps {
  /** The project picker, at the left after the explorer button. */
  readonly projectPicker?: ReactNode
  /** Whether a user is signed in; "Login" shows for a visitor only. */
  readonly signedIn?: boolean
  /** The signed-in user's name, shown in the account slot. */
  readonly userName?: string
}

/** The row at the top of the window: panel and project controls at the left, update, account, settings and layout at the right. */
export function TitleBar({ projectPicker = null, signedIn = false, userName }: TitleBarProps) {
  const { isHidden, toggleHidden, editing, startEditing, saveEditing } = useLayout()
  const { openAuth, openSettings } = useAppModals()
  const { pendingUpdate, installing, applyUpdate } = useUpdate()
  const explorerHidden = isHidden("explorer")
  const explorerTitle = explorerHidden ? "Show Explorer" : "Hide Explorer"
  const layoutTitle = editing ? "Save layout" : "Edit layout"
  return (
    <header
      data-slot="title-bar"
      data-drag-region=""
      className="flex h-11 shrink-0 items-center justify-between gap-2 px-2.5 select-none [[data-os=macos]_&]:pl-20"
      onMouseDown={(event) => {
        if (event.button !== 0 || event.detail > 1 || onControl(event)) return
        void getCurrentWindow().startDragging()
      }}
      onDoubleClick={(event) => {
        if (!onControl(event)) void getCurrentWindow().toggleMaximize()
      }}
    >
      <div className="flex min-w-0 items-center gap-1">
        <Button variant="transparent" size="s" icon={explorerHidden ? "sidebar-open" : "sidebar-close"} title={explorerTitle} tooltip={explorerTitle} onClick={() => toggleHidden("explorer")} />
        {projectPicker}
      </div>
      <div className="flex shrink-0 items-center gap-1">
        {pendingUpdate && (
          <Button size="s" loading={installing} onClick={applyUpdate}>
            Update
          </Button>
        )}
        {signedIn && userName !== undefined && (
          <span data-slot="title-bar-user" className="max-w-48 truncate px-1 text-sm">
            {userName}
          </span>
        )}
        {!signedIn && (
          <Button size="s" variant="secondary" onClick={openAuth}>
            Login
          </Button>
        )}
        <Button variant="transparent" size="s" icon="setting" title="Settings" tooltip="Settings" onClick={() => openSettings("account")} />
        <Button
          variant="transparent"
          size="s"
          icon="grid"
          title={layoutTitle}
          tooltip={layoutTitle}
          tooltipOrientation="bottom-right"
          active={editing}
          onClick={editing ? saveEditing : startEditing}
        />
      </div>
    </header>
  )
}
