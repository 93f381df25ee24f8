import { getStore, type Store } from "./store"
import { loadInitialTheme, type Theme } from "./theme"

/** What the page reads from its store files before the first render. */
export interface BootState {
  readonly theme: Theme
  /** user.json `cached-user`, as stored; null when nobody was signed in. */
  readonly cachedUser: unknown
  /** The `models` list of models.json `cached-models`; empty when absent. */
  readonly cachedModels: readonly unknown[]
  /** Whether the first-launch dialog is due (settings.json has no `first-launch-completed`). */
  readonly firstLaunchDue: boolean
  /** file-explorer.json `root-path`: the open folder, or null. */
  readonly rootPath: string | null
  /** file-explorer.json `expanded-paths`; empty when absent. */
  readonly expandedPaths: readonly string[]
}

async function read(name: string, key: string): Promise<unknown> {
  const store: Store | null = await getStore(name)
  return store ? store.get<unknown>(key) : undefined
}

// Unlike the other reads, a failure here only means the dialog is not shown.
async function isFirstLaunchDue(): Promise<boolean> {
  try {
    const store = await getStore("settings.json")
    return store !== null && (await store.get("first-launch-completed")) === undefined
  } catch {
    return false
  }
}

/**
 * Reads, in this order: settings.json `theme` (applied at once), user.json `cached-user`, models.json
 * `cached-models`, settings.json `first-launch-completed`, file-explorer.json `root-path` and
 * `expanded-paths`. Outside the shell nothing is read and every value is its default. A read that
 * fails stops the boot, except the first-launch test.
 */
export async function readBootState(): Promise<BootState> {
  const theme = await loadInitialTheme()
  const cachedUser = (await read("user.json", "cached-user")) ?? null
  const cachedModels = await read("models.json", "cached-models")
  const firstLaunchDue = await isFirstLaunchDue()
  const rootPath = await read("file-explorer.json", "root-path")
  const expandedPaths = await read("file-explorer.json", "expanded-paths")
  const models = (cachedModels as { models?: unknown } | null | undefined)?.models
  return {
    theme,
    cachedUser,
    cachedModels: Array.isArray(models) ? models : [],
    firstLaunchDue,
    rootPath: typeof rootPath === "string" ? rootPath : null,
    expandedPaths: Array.isArray(expandedPaths) ? expandedPaths.filter((path): path is string => typeof path === "string") : [],
  }
}
