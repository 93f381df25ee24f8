// File-system plugin client. Paths are absolute texts as the dialogs and the path plugin give them.
import { invoke, invokePlugin, servesPlugin } from "./core"
import { listen, type UnlistenFn } from "./event"

export interface DirEntry {
  readonly name: string
  readonly isDirectory: boolean
  readonly isFile: boolean
  readonly isSymlink: boolean
}

export interface FileInfo {
  readonly isFile: boolean
  readonly isDirectory: boolean
  readonly isSymlink: boolean
  /** Size in bytes. */
  readonly size: number
  /** Last modification, or null where the system does not report it. */
  readonly mtime: Date | null
  readonly atime: Date | null
  readonly birthtime: Date | null
  readonly readonly: boolean
}

export interface MkdirOptions {
  /** Also make the missing parents; an existing folder is then no error. */
  readonly recursive?: boolean
}

export interface RemoveOptions {
  /** Remove a folder with everything in it. */
  readonly recursive?: boolean
}

export interface WriteFileOptions {
  /** Append instead of replacing the file. */
  readonly append?: boolean
  /** Create the file when it does not exist (the default). */
  readonly create?: boolean
}

export type WatchEventKind = "any" | "access" | "create" | "modify" | "remove" | "other"

/** One batch of changes the watcher reports after its debounce delay. */
export interface WatchEvent {
  readonly type: WatchEventKind
  /** The changed paths; may be empty. */
  readonly paths: readonly string[]
}

export interface WatchOptions {
  readonly recursive?: boolean
  /** Debounce delay in milliseconds: changes within it come as one event. */
  readonly delayMs?: number
}

export type UnwatchFn = () => void

/** Lists a folder's entries (not recursively); `[]` outside the shell. */
export function readDir(path: string): Promise<DirEntry[]> {
  return invokePlugin("plugin:fs|read_dir", { path }, [])
}

/** The file's bytes; empty outside the shell. */
export function readFile(path: string): Promise<Uint8Array> {
  return invokePlugin("plugin:fs|read_file", { path }, new Uint8Array())
}

/** The file's text, read as UTF-8; "" outside the shell. */
export function readTextFile(path: string): Promise<string> {
  return invokePlugin("plugin:fs|read_text_file", { path }, "")
}

/** Writes bytes to the file, replacing it (or appending); sent as a raw-bytes body. */
export async function writeFile(path: string, data: Uint8Array, options: WriteFileOptions = {}): Promise<void> {
  if (!servesPlugin("plugin:fs|write_file")) return
  await invoke("plugin:fs|write_file", data, {
    headers: { path: encodeURIComponent(path), options: JSON.stringify(options) },
  })
}

/** Writes text as UTF-8 to the file, replacing it (or appending). */
export function writeTextFile(path: string, data: string, options: WriteFileOptions = {}): Promise<void> {
  return invokePlugin("plugin:fs|write_text_file", { path, data, options }, undefined)
}

export function mkdir(path: string, options: MkdirOptions = {}): Promise<void> {
  return invokePlugin("plugin:fs|mkdir", { path, options }, undefined)
}

/** Renames or moves a file or folder, replacing an existing target. */
export function rename(oldPath: string, newPath: string): Promise<void> {
  return invokePlugin("plugin:fs|rename", { oldPath, newPath }, undefined)
}

/** Copies a file, replacing an existing target. */
export function copyFile(fromPath: string, toPath: string): Promise<void> {
  return invokePlugin("plugin:fs|copy_file", { fromPath, toPath }, undefined)
}

export function remove(path: string, options: RemoveOptions = {}): Promise<void> {
  return invokePlugin("plugin:fs|remove", { path, options }, undefined)
}

interface RawFileInfo extends Omit<FileInfo, "mtime" | "atime" | "birthtime"> {
  readonly mtime: number | null
  readonly atime: number | null
  readonly birthtime: number | null
}

const noFileInfo: RawFileInfo = {
  isFile: false,
  isDirectory: false,
  isSymlink: false,
  size: 0,
  mtime: null,
  atime: null,
  birthtime: null,
  readonly: false,
}

const toDate = (milliseconds: number | null) => (milliseconds === null ? null : new Date(milliseconds))

/** The entry's status (symbolic links followed); an empty record outside the shell. */
export async function stat(path: string): Promise<FileInfo> {
  const raw = await invokePlugin<RawFileInfo>("plugin:fs|stat", { path }, noFileInfo)
  return { ...raw, mtime: toDate(raw.mtime), atime: toDate(raw.atime), birthtime: toDate(raw.birthtime) }
}

/** Whether the path names an existing entry; false outside the shell. */
export function exists(path: string): Promise<boolean> {
  return invokePlugin("plugin:fs|exists", { path }, false)
}

/**
 * Watches paths for changes, reported in batches after the debounce delay. Resolves to the function
 * that stops the watcher; outside the shell nothing is watched.
 */
export async function watch(paths: string | readonly string[], callback: (event: WatchEvent) => void, options: WatchOptions = {}): Promise<UnwatchFn> {
  if (!servesPlugin("plugin:fs|watch")) return () => {}
  const list = typeof paths === "string" ? [paths] : [...paths]
  const channel = `fs-watch:${Math.random().toString(36).slice(2)}`
  const unlisten: UnlistenFn = await listen<WatchEvent>(channel, (event) => callback(event.payload))
  let id: number
  try {
    id = await invoke<number>("plugin:fs|watch", { paths: list, options: { recursive: options.recursive ?? false, delayMs: options.delayMs ?? 0 }, channel })
  } catch (error) {
    unlisten()
    throw error
  }
  return () => {
    unlisten()
    invoke("plugin:fs|unwatch", { id }).catch((error) => console.error("Failed to stop a watcher:", error))
  }
}
