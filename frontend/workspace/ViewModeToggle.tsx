import { useContext } from "react"
import { Button } from "../shell"
import { ViewModeContext } from "./tabViews"

/** The Page/Pageless switch of the active document. */
export function ViewModeToggle() {
  const { isPageView, toggleViewMode, activePath } = useContext(ViewModeContext)
  const label = isPageView ? "Pageless" : "Page View"
  return (
    <Button variant="transparent" size="s" icon={isPageView ? "icon-break-off" : "icon-break-on"} active={isPageView} disabled={activePath === null} tooltip={label} onClick={toggleViewMode}>
      {label}
    </Button>
  )
}
