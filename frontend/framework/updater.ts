// Updater plugin client. The endpoint and the signing key are settings of the built-in configuration.
import { invokePlugin } from "./core"

/** An available update, as the updater facility returns it. */
export interface Update {
  readonly version: string
  readonly currentVersion: string
  /** Release notes; may be empty. */
  readonly body: string
  readonly date: string | null
  /** Downloads the package, checks its signature and installs it; restart afterwards with `relaunch`. */
  downloadAndInstall(): Promise<void>
}

interface RawUpdate {
  readonly rid: number
  readonly version: string
  readonly currentVersion: string
  readonly body: string | null
  readonly date: string | null
}

/** Asks the update server for a newer version; null when there is none and outside the shell. */
export async function check(): Promise<Update | null> {
  const raw = await invokePlugin<RawUpdate | null>("plugin:updater|check", {}, null)
  if (!raw) return null
  return {
    version: raw.version,
    currentVersion: raw.currentVersion,
    body: raw.body ?? "",
    date: raw.date,
    downloadAndInstall: async () => {
      await invokePlugin("plugin:updater|download_and_install", { rid: raw.rid }, null)
    },
  }
}
