import { app, isDesktopShell } from "../framework"
import { getStore } from "./store"

/** app-version.json `installed`: the running version and when it was first seen running. */
export interface InstalledVersion {
  readonly version: string
  /** Milliseconds since 1970. */
  readonly installedAt: number
}

export interface AppInfo {
  readonly name: string
  readonly version: string
  /** Null when it could not be recorded. */
  readonly installedAt: number | null
}

function isInstalledVersion(value: unknown): value is InstalledVersion {
  if (typeof value !== "object" || value === null) return false
  const record = value as Record<string, unknown>
  return typeof record.version === "string" && typeof record.installedAt === "number" && Number.isFinite(record.installedAt)
}

/**
 * When this version was first seen running: the stored time while the stored version is this one;
 * otherwise now, which is stored. Null without a store or when that fails (logged).
 */
export async function recordInstalledVersion(version: string, now: () => number = Date.now): Promise<number | null> {
  try {
    const store = await getStore("app-version.json")
    if (!store) return null
    const installed = await store.get<unknown>("installed")
    if (isInstalledVersion(installed) && installed.version === version) return installed.installedAt
    const installedAt = now()
    await store.set("installed", { version, installedAt } satisfies InstalledVersion)
    return installedAt
  } catch (error) {
    console.error("Couldn't record when this version was installed:", error)
    return null
  }
}

/** The application's name and version with its installation time; null outside the shell or when the framework fails (logged). */
export async function readAppInfo(): Promise<AppInfo | null> {
  if (!isDesktopShell()) return null
  let name: string
  let version: string
  try {
    ;[name, version] = await Promise.all([app.getName(), app.getVersion()])
  } catch (error) {
    console.error("Couldn't read the app version:", error)
    return null
  }
  return { name, version, installedAt: await recordInstalledVersion(version) }
}
