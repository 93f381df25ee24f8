import { useEffect, useLayoutEffect, useRef } from "react"
import { isDesktopShell, listen } from "../framework"
import { detachListenerLater } from "./detachListener"

/** The event a menu item's activation arrives as: "menu:" and the item id with every "_" written "-". */
export function menuEventName(itemId: string): string {
  return "menu:" + itemId.replaceAll("_", "-")
}

/**
 * Calls `handler` whenever the shell emits `event` (such as "menu:about") while the component is
 * mounted. The latest handler is used without resubscribing; outside the desktop shell nothing happens.
 */
export function useMenuEvent(event: string, handler: () => void): void {
  const latest = useRef(handler)
  useLayoutEffect(() => {
    latest.current = handler
  })
  useEffect(() => {
    if (!isDesktopShell()) return
    return detachListenerLater(listen(event, () => latest.current()))
  }, [event])
}
