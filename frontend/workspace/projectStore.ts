// What the workspace remembers about projects across runs: the open folder, the expanded folders, the
// recent folders ("file-explorer.json") and each project's tabs ("project-tabs.json"). Reads fall back to
// empty values and store failures are only logged: they never reach the user.
import { dialog, fs } from "../framework"
import { createStoreRecord, dirname, getStore, pathSeparator, rebasePath, type Store } from "../shell"
import { flushOpenPaths } from "./openDocuments"
import { normalizePath, samePath } from "./normalizePath"

const explorerStoreName = "file-explorer.json"
const rootPathKey = "root-path"
const recentFoldersKey = "recent-folders"
const expandedPathsKey = "expanded-paths"
/** How many recent folders are kept. */
export const recentFolderLimit = 8

/** A project's tabs as stored: the tabs that show a file through a path, in strip order. */
export interface ProjectTabs {
  readonly tabs: readonly { readonly path: string; readonly title: string }[]
  readonly activePath: string | null
}

export interface ProjectState {
  readonly rootPath: string | null
  readonly recentFolders: readonly string[]
}

// Made on use: the frame imports the workspace, so nothing of the shell is called while modules load.
const tabsByRoot = () => createStoreRecord<ProjectTabs>("project-tabs.json", "tabs-by-root")

const rootListeners = new Set<(rootPath: string | null) => void>()
const stateListeners = new Set<(state: ProjectState) => void>()
const renameListeners = new Set<(oldPath: string, newPath: string) => void>()

function subscribe<T>(listeners: Set<T>, listener: T): () => void {
  listeners.add(listener)
  return () => void listeners.delete(listener)
}

/** Calls `listener` with the new root (or null) whenever the open folder changes; returns its removal. */
export const onRootPathChange = (listener: (rootPath: string | null) => void) => subscribe(rootListeners, listener)
/** Calls `listener` with the project state after every change of the root or the recent folders. */
export const onProjectStateChange = (listener: (state: ProjectState) => void) => subscribe(stateListeners, listener)
/** Calls `listener` with the old and the new path when the open folder itself is renamed. */
export const onRootFolderRenamed = (listener: (oldPath: string, newPath: string) => void) => subscribe(renameListeners, listener)

function tellState(state: ProjectState): void {
  for (const listener of [...stateListeners]) listener(state)
}

async function explorerStore(): Promise<Store | null> {
  try {
    return await getStore(explorerStoreName)
  } catch (error) {
    console.warn(`Couldn't load ${explorerStoreName}:`, error)
    return null
  }
}

async function read(key: string): Promise<unknown> {
  const store = await explorerStore()
  if (!store) return undefined
  try {
    return await store.get<unknown>(key)
  } catch (error) {
    console.warn(`Couldn't read ${explorerStoreName} "${key}":`, error)
    return undefined
  }
}

async function write(change: (store: Store) => Promise<unknown>): Promise<void> {
  const store = await explorerStore()
  if (!store) return
  try {
    await change(store)
  } catch (error) {
    console.warn(`Couldn't write ${explorerStoreName}:`, error)
  }
}

// A failing existence check counts as existing: only a folder known to be gone is forgotten.
async function existsOrUnknown(path: string): Promise<boolean> {
  try {
    return await fs.exists(path)
  } catch {
    return true
  }
}

/** The open folder, or null when none is open or the store cannot be read. */
export async function getRootPath(): Promise<string | null> {
  const value = await read(rootPathKey)
  return typeof value === "string" && value !== "" ? value : null
}

/** Stores the explorer's expanded folders, the whole set at once. */
export async function saveExpandedPaths(paths: readonly string[]): Promise<void> {
  await write((store) => store.set(expandedPathsKey, [...paths]))
}

/** The recent folders, newest first; empty when absent or unreadable. */
export async function getRecentFolders(): Promise<string[]> {
  const value = await read(recentFoldersKey)
  return Array.isArray(value) ? value.filter((entry): entry is string => typeof entry === "string") : []
}

/**
 * Opens a folder as the project, or closes the project with null. False (and the folder forgotten)
 * when the folder does not exist.
 */
export async function setRootFolder(path: string | null): Promise<boolean> {
  const root = path === null ? null : normalizePath(path)
  if (root !== null && !(await existsOrUnknown(root))) {
    await forgetRecentFolder(root)
    return false
  }
  const previous = await getRootPath()
  let recentFolders = await getRecentFolders()
  if (root !== null) {
    recentFolders = [root, ...recentFolders.filter((folder) => !samePath(folder, root))].slice(0, recentFolderLimit)
    await write(async (store) => {
      await store.set(rootPathKey, root)
      await store.set(recentFoldersKey, recentFolders)
    })
  } else {
    await write((store) => store.delete(rootPathKey))
  }
  const changed = previous === null || root === null ? previous !== root : !samePath(previous, root)
  if (changed) for (const listener of [...rootListeners]) listener(root)
  tellState({ rootPath: root, recentFolders })
  return true
}

/** Asks for a folder and opens it; nothing happens when the dialog is cancelled or outside the shell. */
export async function chooseFolder(): Promise<void> {
  const chosen = await dialog.open({ directory: true, multiple: false })
  if (typeof chosen === "string") await setRootFolder(chosen)
}

/** Removes a folder from the recent folders; the open root stays as it is. */
export async function forgetRecentFolder(path: string): Promise<void> {
  const recentFolders = (await getRecentFolders()).filter((folder) => !samePath(folder, path))
  await write((store) => store.set(recentFoldersKey, recentFolders))
  tellState({ rootPath: await getRootPath(), recentFolders })
}

// The same refusals the file operations give: a typed "../Other" must rename, never move elsewhere.
function checkFolderName(name: string): void {
  if (name === "") throw new Error("No new name was given.")
  if (/[\\/]/.test(name)) throw new Error("A name can't contain a path separator — use a move.")
  if (name === "." || name === "..") throw new Error(`"${name}" can't be used as a name.`)
}

/**
 * Renames a project folder on disk (its last segment becomes `newName`) and answers the new path.
 * Open documents inside it are flushed first; the recent folders, the open root and the folder's stored
 * tabs follow the new path. Fails with a message for a refused name, a taken target or a failed rename.
 */
export async function renameFolder(path: string, newName: string): Promise<string> {
  const name = newName.trim()
  checkFolderName(name)
  const folder = normalizePath(path)
  const parent = dirname(folder)
  const target = parent === "" ? name : parent.endsWith("/") || parent.endsWith("\\") ? parent + name : parent + pathSeparator(folder) + name
  if (target === folder) return folder
  if (await fs.exists(target)) throw new Error(`"${name}" already exists in ${parent}`)
  await flushOpenPaths(folder)
  await fs.rename(folder, target)

  const root = await getRootPath()
  const wasRoot = root !== null && samePath(root, folder)
  const recentFolders = (await getRecentFolders()).map((entry) => (samePath(entry, folder) ? target : entry))
  await write(async (store) => {
    await store.set(recentFoldersKey, recentFolders)
    if (wasRoot) await store.set(rootPathKey, target)
  })
  await moveProjectTabs(folder, target)
  if (wasRoot) for (const listener of [...renameListeners]) listener(folder, target)
  tellState({ rootPath: wasRoot ? target : root, recentFolders })
  return target
}

// A renamed project keeps its stored tabs, under the new root with rebased paths.
async function moveProjectTabs(oldRoot: string, newRoot: string): Promise<void> {
  try {
    await tabsByRoot().update((map) => {
      const key = Object.keys(map).find((entry) => samePath(entry, oldRoot))
      if (key === undefined) return
      const stored = map[key]
      delete map[key]
      map[newRoot] = {
        tabs: stored.tabs.map((tab) => ({ ...tab, path: rebasePath(normalizePath(tab.path), oldRoot, newRoot) })),
        activePath: stored.activePath === null ? null : rebasePath(normalizePath(stored.activePath), oldRoot, newRoot),
      }
    })
  } catch (error) {
    console.warn(`Couldn't move the stored tabs of ${oldRoot}:`, error)
  }
}

function isProjectTabs(value: unknown): value is ProjectTabs {
  if (typeof value !== "object" || value === null) return false
  const { tabs, activePath } = value as Record<string, unknown>
  return (
    Array.isArray(tabs) &&
    tabs.every((tab) => typeof tab === "object" && tab !== null && typeof tab.path === "string" && typeof tab.title === "string") &&
    (activePath === null || activePath === undefined || typeof activePath === "string")
  )
}

/** The root's stored tabs, or null when it has none or they cannot be read. */
export async function getProjectTabs(root: string): Promise<ProjectTabs | null> {
  const stored = (await tabsByRoot().get(root)) ?? (await tabsByRoot().get(normalizePath(root)))
  if (!isProjectTabs(stored)) return null
  return { tabs: stored.tabs.map(({ path, title }) => ({ path, title })), activePath: stored.activePath ?? null }
}

/**
 * Stores the root's tabs (an empty list removes its entry); with `rootsToKeep`, also removes every
 * other root's entry but those. Failures are only logged.
 */
export async function saveProjectTabs(root: string, tabs: ProjectTabs, rootsToKeep?: readonly string[]): Promise<void> {
  try {
    await tabsByRoot().update((map) => {
      for (const key of Object.keys(map)) if (key !== root && samePath(key, root)) delete map[key]
      if (tabs.tabs.length > 0) map[root] = { tabs: tabs.tabs.map(({ path, title }) => ({ path, title })), activePath: tabs.activePath }
      else delete map[root]
      if (rootsToKeep === undefined) return
      for (const key of Object.keys(map)) if (!samePath(key, root) && !rootsToKeep.some((kept) => samePath(kept, key))) delete map[key]
    })
  } catch (error) {
    console.warn(`Couldn't save the tabs of ${root}:`, error)
  }
}
