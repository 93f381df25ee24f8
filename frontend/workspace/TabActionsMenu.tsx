import { Button, Dropdown } from "../shell"
import { useWindows } from "./WindowsProvider"

/** The "Window actions" menu of the active tab; nothing while no tab is active. */
export function TabActionsMenu() {
  const { activeWindow, closeWindow, closeAllWindows } = useWindows()
  if (!activeWindow) return null
  const item = (label: string, action: () => void, close: () => void) => (
    <button
      type="button"
      className="dropdown-cell w-full"
      onClick={() => {
        close()
        action()
      }}
    >
      {label}
    </button>
  )
  return (
    <Dropdown dropdownSize="xs" toggleContent={<Button variant="transparent" size="s" icon="dot-menu-vertical" title="Window actions" tooltip="Window actions" />}>
      {(close) => (
        <>
          {item("Close tab", () => closeWindow(activeWindow.id), close)}
          {item("Close all", closeAllWindows, close)}
        </>
      )}
    </Dropdown>
  )
}
