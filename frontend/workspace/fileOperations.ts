// The single gate of the workspace's changes to the user's files: resolve a path inside the open project,
// create, rename, move, copy, look up, trash and restore. Every caller (explorer, drag and drop, the
// assistant's new entries) gets the same rules: nothing outside the open project is changed, the project
// marker is never touched, new documents get the native extension, collisions are named one way.
// Expected failures are results, never exceptions.
import { fs, invoke, path as framework } from "../framework"
import { flushOpenDocument } from "../document"
import { fileExtension, isInside, isTextPath, nativeExtension, pathSeparator } from "../shell"

/** The outcome of a file operation: the entry, or why nothing was done. */
export type EntryResult = EntrySuccess | EntryRefusal

export interface EntrySuccess {
  readonly ok: true
  readonly path: string
  readonly name: string
  readonly isDirectory: boolean
  /** The path before a rename or move. */
  readonly from?: string
  /** Create: the folder was there already. */
  readonly alreadyThere?: boolean
  /** Trash: what `restoreEntry` takes back. */
  readonly receipt?: string
}

export interface EntryRefusal {
  readonly ok: false
  readonly reason: string
}

export type EntryKind = "file" | "folder"

/** Asked with the colliding name; true allows replacing it. */
export type ConflictQuestion = (name: string) => Promise<boolean>

const projectMarkerName = ".vellor_project"

const refusal = (reason: string): EntryRefusal => ({ ok: false, reason })

/** The failure's own message when it is an error object; commands and plug-ins fail with plain texts, which give `fallback`. */
function reasonOf(error: unknown, fallback: string): string {
  return error instanceof Error && error.message ? error.message : fallback
}

/**
 * What the operations depend on outside this module: the open folder (the project stores), the open
 * documents (the tabs) and the wait for an open document's pending write and pack (the open/save flow),
 * which must finish before a path holding open documents moves or goes, so that no late pack re-creates
 * a document at its old place or leaves its newest edits behind.
 */
export interface FileOperationsHost {
  getRootPath(): Promise<string | null>
  /** The paths of the documents open in tabs. */
  openDocumentPaths(): readonly string[]
  /** Resolves once the open document at `path` has written and packed what it holds; rejects when it could not. */
  flushOpenDocument(path: string): Promise<void>
}

let host: FileOperationsHost = {
  getRootPath: async () => null,
  openDocumentPaths: () => [],
  flushOpenDocument,
}

/** Connects the operations to the project stores and the open documents; answers the previous connection. */
export function setFileOperationsHost(next: Partial<FileOperationsHost>): FileOperationsHost {
  const previous = host
  host = { ...host, ...next }
  return previous
}

// Waits for every open document at `path` or below it. A failed write or pack stops the operation: the
// file would move or go without the edits that only its working copy holds.
async function flushOpenDocuments(path: string): Promise<void> {
  const paths = new Set([path, ...host.openDocumentPaths().filter((open) => isInside(open, path))])
  await Promise.all([...paths].map((open) => host.flushOpenDocument(open)))
}

function childPath(folder: string, name: string): string {
  const separator = pathSeparator(folder)
  return folder.endsWith("/") || folder.endsWith("\\") ? folder + name : folder + separator + name
}

/** The absolute, normalised form of `text`: a relative path is taken from the open folder. Null when it cannot be made. */
export async function resolveAbsolutePath(text: string): Promise<string | null> {
  const trimmed = text.trim()
  if (!trimmed) return null
  try {
    if (await framework.isAbsolute(trimmed)) return await framework.normalize(trimmed)
    const root = await host.getRootPath()
    if (!root) return null
    return await framework.normalize(await framework.join(await framework.normalize(root), trimmed))
  } catch (error) {
    console.warn(`Couldn't resolve "${text}":`, error)
    return null
  }
}

// Whether a symbolic link lies on the way from the root down to `path`: the entry at `path` itself or
// any folder between. The page cannot read where a link points, and a link can lead anywhere on the
// disk, so an entry reached through one is not taken to lie inside the project. A dangling link counts
// too: a write to it would create its target.
async function passesThroughLink(path: string, root: string): Promise<boolean> {
  const rest = path.slice(root.length).split(/[\\/]/).filter((segment) => segment !== "")
  let walked = root
  for (const segment of rest) {
    const parent = walked
    walked = childPath(walked, segment)
    if (await fs.exists(walked)) {
      const info = await fs.stat(walked)
      if (info.isSymlink) return true
      if (!info.isDirectory) return false
      continue
    }
    // Absent, or a link whose target is absent: only the folder's listing tells the two apart.
    const entries = await fs.readDir(parent)
    return entries.some((entry) => entry.name === segment && entry.isSymlink)
  }
  return false
}

/** A path inside the open project that a file operation may change, or why it may not. */
export async function resolveWorkspacePath(text: string): Promise<{ ok: true; path: string } | EntryRefusal> {
  if (!text.trim()) return refusal("No file path was given.")
  const root = await host.getRootPath()
  if (!root) return refusal("Open a folder first — there's nowhere to save it.")
  const path = await resolveAbsolutePath(text)
  if (path === null) return refusal("That path can't be resolved.")
  try {
    const normalRoot = await framework.normalize(root)
    if (path === normalRoot || !isInside(path, normalRoot)) return refusal("That path is outside the open project.")
    if ((await framework.basename(path)) === projectMarkerName) return refusal("That file is Vellora' own project marker and can't be changed.")
    if (await passesThroughLink(path, normalRoot)) return refusal("That path is outside the open project.")
    return { ok: true, path }
  } catch (error) {
    console.warn(`Couldn't resolve "${text}":`, error)
    return refusal("That path can't be resolved.")
  }
}

/** As `resolveWorkspacePath`, and the open folder itself is accepted: a place to put entries into. */
export async function resolveWorkspaceFolder(text: string): Promise<{ ok: true; path: string } | EntryRefusal> {
  const root = await host.getRootPath()
  if (root && text.trim()) {
    const path = await resolveAbsolutePath(text)
    const normalRoot = await framework.normalize(root)
    if (path !== null && path === normalRoot) return { ok: true, path: normalRoot }
  }
  return resolveWorkspacePath(text)
}

/** The path with the native extension in place of its own: notes and notes.txt both become notes.vellor. */
export function withNativeExtension(path: string): string {
  const extension = fileExtension(path)
  if (extension === nativeExtension) return path
  const stem = extension ? path.slice(0, path.length - extension.length - 1) : path
  return `${stem}.${nativeExtension}`
}

function splitExtension(path: string): { stem: string; extension: string } {
  const extension = fileExtension(path)
  return extension ? { stem: path.slice(0, path.length - extension.length - 1), extension: `.${extension}` } : { stem: path, extension: "" }
}

/** The first free path beside `path` named with " 2", " 3" and so on before its extension. */
export async function uniqueSiblingPath(path: string): Promise<string> {
  const { stem, extension } = splitExtension(path)
  for (let number = 2; ; number++) {
    const candidate = `${stem} ${number}${extension}`
    if (!(await fs.exists(candidate))) return candidate
  }
}

async function entry(path: string, isDirectory: boolean, extra: Partial<EntrySuccess> = {}): Promise<EntrySuccess> {
  return { ok: true, path, name: await framework.basename(path), isDirectory, ...extra }
}

/** Creates an empty document (a `.vellor` file of zero bytes) or a folder, with the missing folders above it. */
export async function createEntry({ path, kind, ifTaken }: { path: string; kind: EntryKind; ifTaken?: "next-free-name" }): Promise<EntryResult> {
  const trimmed = path.trim()
  const resolved = await resolveWorkspacePath(kind === "file" && trimmed ? withNativeExtension(trimmed) : trimmed)
  if (!resolved.ok) return resolved
  let target = resolved.path
  try {
    if (await fs.exists(target)) {
      if (ifTaken !== "next-free-name") return refusal(kind === "folder" ? "A folder of that name is already there." : "A file of that name is already there.")
      if (kind === "folder") {
        if ((await fs.stat(target)).isDirectory) return entry(target, true, { alreadyThere: true })
        return refusal("A file of that name is already there.")
      }
      target = await uniqueSiblingPath(target)
    }
    if (kind === "folder") {
      await fs.mkdir(target, { recursive: true })
    } else {
      await fs.mkdir(await framework.dirname(target), { recursive: true })
      await fs.writeTextFile(target, "")
    }
    return entry(target, kind === "folder", { alreadyThere: false })
  } catch (error) {
    console.warn(`Failed to create "${target}":`, error)
    return refusal(reasonOf(error, "The entry could not be created."))
  }
}

// The move shared by rename and move: no disk change when the place is the same; a collision is asked
// about, or refused naming the place; open documents below the path finish their writes first.
async function moveTo(path: string, destination: string, place: string, isDirectory: boolean, onConflict?: ConflictQuestion): Promise<EntryResult> {
  if (destination === path) return entry(path, isDirectory, { from: path })
  const name = await framework.basename(destination)
  if ((await fs.exists(destination)) && !(onConflict && (await onConflict(name)))) return refusal(`"${name}" already exists in ${place}.`)
  await flushOpenDocuments(path)
  await fs.rename(path, destination)
  return entry(destination, isDirectory, { from: path })
}

/** Renames an entry in its folder. A document keeps `.vellor`; another file keeps its extension when the new name has none. */
export async function renameEntry({ path, name, onConflict }: { path: string; name: string; onConflict?: ConflictQuestion }): Promise<EntryResult> {
  const newName = name.trim()
  if (!newName) return refusal("No new name was given.")
  if (newName.includes("/") || newName.includes("\\")) return refusal("A name can't contain a path separator — use a move.")
  // A name of "." or ".." would name the folder itself or the one above it: a move in disguise.
  if (newName === "." || newName === "..") return refusal(`A name can't be "${newName}".`)
  const resolved = await resolveWorkspacePath(path)
  if (!resolved.ok) return resolved
  try {
    const info = await fs.stat(resolved.path)
    const oldName = await framework.basename(resolved.path)
    let finalName = newName
    if (!info.isDirectory) {
      const oldExtension = fileExtension(oldName)
      if (oldExtension === nativeExtension) finalName = withNativeExtension(newName)
      else if (oldExtension && !fileExtension(newName)) finalName = `${newName}${oldName.slice(oldName.length - oldExtension.length - 1)}`
    }
    const target = await resolveWorkspacePath(childPath(await framework.dirname(resolved.path), finalName))
    if (!target.ok) return target
    return await moveTo(resolved.path, target.path, "that folder", info.isDirectory, onConflict)
  } catch (error) {
    console.warn(`Failed to rename "${resolved.path}":`, error)
    return refusal(reasonOf(error, "The rename failed."))
  }
}

/** Moves an entry into another folder of the project (the open folder included). */
export async function moveEntry({ path, targetFolder, onConflict }: { path: string; targetFolder: string; onConflict?: ConflictQuestion }): Promise<EntryResult> {
  const resolved = await resolveWorkspacePath(path)
  if (!resolved.ok) return resolved
  const target = await resolveWorkspaceFolder(targetFolder)
  if (!target.ok) return target
  try {
    const info = await fs.stat(resolved.path)
    if (info.isDirectory && isInside(target.path, resolved.path)) return refusal("A folder can't be moved inside itself.")
    const parent = await framework.dirname(resolved.path)
    const destination = parent === target.path ? resolved.path : childPath(target.path, await framework.basename(resolved.path))
    return await moveTo(resolved.path, destination, "the destination folder", info.isDirectory, onConflict)
  } catch (error) {
    console.warn(`Failed to move "${resolved.path}":`, error)
    return refusal(reasonOf(error, "The move failed."))
  }
}

/** Copies an entry into a folder (by default its own) under a free name. */
export async function copyEntry({ path, targetFolder }: { path: string; targetFolder?: string }): Promise<EntryResult> {
  const resolved = await resolveWorkspacePath(path)
  if (!resolved.ok) return resolved
  try {
    const info = await fs.stat(resolved.path)
    const target = await resolveWorkspaceFolder(targetFolder ?? (await framework.dirname(resolved.path)))
    if (!target.ok) return target
    if (info.isDirectory && isInside(target.path, resolved.path)) return refusal("A folder can't be copied inside itself.")
    return entry(await copyIntoFolder(resolved.path, target.path), info.isDirectory)
  } catch (error) {
    console.warn(`Failed to copy "${resolved.path}":`, error)
    return refusal(reasonOf(error, "The copy failed."))
  }
}

// A file name's stem and extension for copy names: split at the last "." unless it starts the name.
function splitCopyName(name: string, isDirectory: boolean): { stem: string; extension: string } {
  const dot = name.lastIndexOf(".")
  if (isDirectory || dot <= 0) return { stem: name, extension: "" }
  return { stem: name.slice(0, dot), extension: name.slice(dot) }
}

// A folder's tree as it stands: each entry's name, with its own entries for a folder. Links are neither
// followed nor copied: the framework can make no link, and following one that points at an ancestor would
// repeat the tree.
interface CopiedEntry {
  readonly name: string
  readonly entries: readonly CopiedEntry[] | null
}

async function readTree(folder: string): Promise<CopiedEntry[]> {
  const tree: CopiedEntry[] = []
  for (const child of await fs.readDir(folder)) {
    if (child.isSymlink) {
      console.warn(`Left out the link "${childPath(folder, child.name)}" of a copied folder.`)
      continue
    }
    tree.push({ name: child.name, entries: child.isDirectory ? await readTree(childPath(folder, child.name)) : null })
  }
  return tree
}

async function writeTree(source: string, destination: string, tree: readonly CopiedEntry[]): Promise<void> {
  await fs.mkdir(destination)
  for (const { name, entries } of tree) {
    if (entries) await writeTree(childPath(source, name), childPath(destination, name), entries)
    else await fs.copyFile(childPath(source, name), childPath(destination, name))
  }
}

// Copies a folder as it stood before the copy began. The whole tree is read first: a folder dropped
// through a link to a folder above the target (the page cannot see where a link points) holds the copy
// itself, which a walk reading as it writes would enter and copy again, without end.
async function copyFolderContents(source: string, destination: string): Promise<void> {
  await writeTree(source, destination, await readTree(source))
}

/**
 * Copies a file or folder into `folder`: under its own name when that is free, else with " copy",
 * " copy 2" and so on before the extension. A copied document loses its share, so that it is not
 * published as the original; documents inside a copied folder keep theirs. Answers the new path.
 */
export async function copyIntoFolder(source: string, folder: string): Promise<string> {
  const info = await fs.stat(source)
  const name = await framework.basename(source)
  const { stem, extension } = splitCopyName(name, info.isDirectory)
  let destination = childPath(folder, name)
  for (let number = 1; await fs.exists(destination); number++) {
    destination = childPath(folder, `${stem} copy${number === 1 ? "" : ` ${number}`}${extension}`)
  }
  if (info.isDirectory) {
    await copyFolderContents(source, destination)
    return destination
  }
  await fs.copyFile(source, destination)
  if (isTextPath(destination)) {
    try {
      await invoke("clear_document_share", { path: destination })
    } catch (error) {
      console.warn(`Failed to clear the share on "${destination}":`, error)
    }
  }
  return destination
}

/** The entry at a path of the project. */
export async function statEntry(text: string): Promise<EntryResult> {
  const resolved = await resolveWorkspacePath(text)
  if (!resolved.ok) return resolved
  try {
    return await entry(resolved.path, (await fs.stat(resolved.path)).isDirectory)
  } catch {
    return refusal("That path isn't there.")
  }
}

/** The first free name for a new entry in `folder`: "New file", "New file 2"… (files counted with `.vellor`), or "New folder"… */
export async function newEntryPath(folder: string, kind: EntryKind): Promise<string> {
  const base = kind === "file" ? "New file" : "New folder"
  const ending = kind === "file" ? `.${nativeExtension}` : ""
  for (let number = 1; ; number++) {
    const name = number === 1 ? base : `${base} ${number}`
    if (!(await fs.exists(childPath(folder, name + ending)))) return name
  }
}

/** Asks the explorer to start creating an entry of this kind in its current folder. */
export function requestCreateEntry(kind: EntryKind): void {
  window.dispatchEvent(new CustomEvent("vellor:create-entry-request", { detail: kind }))
}

/** Moves a file or folder of the project to the system's bin; the receipt brings it back. */
export async function trashEntry({ path }: { path: string }): Promise<EntryResult> {
  const resolved = await resolveWorkspacePath(path)
  if (!resolved.ok) return resolved
  try {
    const info = await fs.stat(resolved.path)
    await flushOpenDocuments(resolved.path)
    const receipt = await invoke<string>("move_to_trash", { path: resolved.path })
    return await entry(resolved.path, info.isDirectory, { receipt })
  } catch (error) {
    console.warn(`Failed to move "${resolved.path}" to the Trash:`, error)
    return refusal(reasonOf(error, "The move to the Trash failed."))
  }
}

/** Brings back an item that `trashEntry` sent to the bin. */
export async function restoreEntry({ path, receipt }: { path: string; receipt: string }): Promise<EntryResult> {
  const resolved = await resolveWorkspacePath(path)
  if (!resolved.ok) return resolved
  try {
    await invoke("restore_from_trash", { receipt, path: resolved.path })
    return await entry(resolved.path, (await fs.stat(resolved.path)).isDirectory)
  } catch (error) {
    console.warn(`Failed to restore "${resolved.path}" from the Trash:`, error)
    return refusal(reasonOf(error, "The restore from the Trash failed."))
  }
}
