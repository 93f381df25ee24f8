import { createContext, useCallback, useContext, useEffect, useMemo, useRef, useState, type ReactNode } from "react"
import { isDesktopShell, process, updater } from "../framework"
import { readAppInfo, type AppInfo } from "./installedVersion"
import { useMenuEvent } from "./menuEvent"
import { useNotification } from "./notification"

export type Update = updater.Update

export interface UpdateValue {
  /** The running application, or null until it has been read (and outside the shell). */
  readonly installed: AppInfo | null
  /** The last check found no update. */
  readonly isUpToDate: boolean
  /** The update found by a check, kept until another check finds one or the page reloads. */
  readonly pendingUpdate: Update | null
  readonly installing: boolean
  /** Installs the pending update, if any, and restarts the application. */
  readonly applyUpdate: () => void
}

const outsideProvider: UpdateValue = { installed: null, isUpToDate: false, pendingUpdate: null, installing: false, applyUpdate: () => {} }

const UpdateContext = createContext<UpdateValue>(outsideProvider)
UpdateContext.displayName = "UpdateContext"

/** The update state; outside an `UpdateProvider` nothing is known and `applyUpdate` does nothing. */
export function useUpdate(): UpdateValue {
  return useContext(UpdateContext)
}

/** How often the shell looks for an update by itself: every 30 minutes. */
export const updateCheckIntervalMs = 1_800_000

const tryAgain = "Check your connection and try again."

/**
 * Looks for updates when it mounts and every 30 minutes (and when the menu asks), tells the user what
 * it found, and installs an update on request.
 */
export function UpdateProvider({ children }: { readonly children?: ReactNode }) {
  const { showNotification } = useNotification()
  const [installed, setInstalled] = useState<AppInfo | null>(null)
  const [isUpToDate, setIsUpToDate] = useState(false)
  const [pendingUpdate, setPendingUpdate] = useState<Update | null>(null)
  const [installing, setInstalling] = useState(false)
  const lastAnnounced = useRef<string | null>(null)
  // One installation at a time: a second request while one runs would race it to replace the
  // executable, so it is ignored rather than merely shown as busy.
  const installRunning = useRef(false)
  const pending = useRef<Update | null>(null)

  const install = useCallback(
    async (update: Update) => {
      if (installRunning.current) return
      installRunning.current = true
      setInstalling(true)
      try {
        await update.downloadAndInstall()
        await process.relaunch()
      } catch (error) {
        console.error("Update install failed:", error)
        showNotification("error", "Couldn't install the update", { subtitle: tryAgain })
      } finally {
        installRunning.current = false
        setInstalling(false)
      }
    },
    [showNotification],
  )

  const checkForUpdates = useCallback(
    async (manual: boolean) => {
      if (!isDesktopShell()) return
      let update: Update | null
      try {
        update = await updater.check()
      } catch (error) {
        console.error("Update check failed:", error)
        if (manual) showNotification("error", "Couldn't check for updates", { subtitle: tryAgain })
        return
      }
      if (!update) {
        setIsUpToDate(true)
        if (manual) showNotification("success", "You're up to date")
        return
      }
      const found = update
      setIsUpToDate(false)
      pending.current = found
      setPendingUpdate(found)
      if (!manual && found.version === lastAnnounced.current) return
      lastAnnounced.current = found.version
      showNotification("info", "Update available: v" + found.version, {
        subtitle: found.body || "Restart to install the latest version.",
        autoClose: false,
        action: { label: "Refresh", onClick: () => void install(found) },
      })
    },
    [install, showNotification],
  )

  useEffect(() => {
    let cancelled = false
    void readAppInfo().then((info) => {
      if (!cancelled) setInstalled(info)
    })
    let timer: ReturnType<typeof setInterval> | undefined
    if (isDesktopShell()) {
      void checkForUpdates(false)
      timer = setInterval(() => void checkForUpdates(false), updateCheckIntervalMs)
    }
    return () => {
      cancelled = true
      clearInterval(timer)
    }
  }, [checkForUpdates])

  useMenuEvent("menu:check-for-updates", () => void checkForUpdates(true))

  const applyUpdate = useCallback(() => {
    if (pending.current) void install(pending.current)
  }, [install])

  const value = useMemo(() => ({ installed, isUpToDate, pendingUpdate, installing, applyUpdate }), [installed, isUpToDate, pendingUpdate, installing, applyUpdate])
  return <UpdateContext.Provider value={value}>{children}</UpdateContext.Provider>
}
