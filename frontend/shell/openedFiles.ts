import { useEffect } from "react"
import { invoke, isDesktopShell, listen } from "../framework"
import { detachListenerLater } from "./detachListener"
import { basename } from "./paths"

/** Receives one file handed over by the OS (the command line or a later launch). */
export type OpenedFileHandler = (path: string, name: string) => void

/** Calls `handler` at every "opened-files" event; returns the detach function (one that does nothing outside the shell). */
export function onOpenedFiles(handler: () => void): () => void {
  if (!isDesktopShell()) return () => {}
  return detachListenerLater(listen("opened-files", () => handler()))
}

/** Takes the queued paths from the native side and hands each to `handler` in order, with its base name. */
export async function drainOpenedFiles(handler: OpenedFileHandler): Promise<void> {
  if (!isDesktopShell()) return
  try {
    const paths = await invoke<unknown>("take_opened_files")
    if (!Array.isArray(paths)) throw new Error(`take_opened_files answered ${JSON.stringify(paths)}`)
    for (const path of paths) if (typeof path === "string") handler(path, basename(path))
  } catch (error) {
    console.error("Couldn't open a file handed over by the OS:", error)
  }
}

/**
 * While enabled, drains the queue at once and again at every "opened-files" event; a new handler or
 * flag subscribes afresh. Enable it only once the tabs are restored, so paths queued before are opened
 * after them.
 */
export function useOpenedFiles(handler: OpenedFileHandler, enabled: boolean): void {
  useEffect(() => {
    if (!enabled) return
    void drainOpenedFiles(handler)
    return onOpenedFiles(() => void drainOpenedFiles(handler))
  }, [handler, enabled])
}
