// Path plugin client: base folders and path arithmetic as the native side computes them. Outside the
// shell every function yields "" (or false).
import { invokePlugin } from "./core"

export type BaseDirectory = "home" | "desktop" | "document" | "download" | "appData" | "appCache" | "appConfig" | "appLocalData" | "appLog" | "temp"

/** A base folder, without a trailing separator. */
export function resolveDirectory(directory: BaseDirectory): Promise<string> {
  return invokePlugin("plugin:path|resolve_directory", { directory }, "")
}

export const homeDir = () => resolveDirectory("home")
export const desktopDir = () => resolveDirectory("desktop")
export const documentDir = () => resolveDirectory("document")
export const downloadDir = () => resolveDirectory("download")
export const appDataDir = () => resolveDirectory("appData")
export const appCacheDir = () => resolveDirectory("appCache")
export const appConfigDir = () => resolveDirectory("appConfig")
export const appLocalDataDir = () => resolveDirectory("appLocalData")
export const appLogDir = () => resolveDirectory("appLog")
export const tempDir = () => resolveDirectory("temp")

/** Joins segments with the system's separator and normalises the result. */
export function join(...paths: string[]): Promise<string> {
  return invokePlugin("plugin:path|join", { paths }, "")
}

/** Resolves "." and ".." segments and repeated separators. */
export function normalize(path: string): Promise<string> {
  return invokePlugin("plugin:path|normalize", { path }, "")
}

/** The parent folder; fails for a path that has none. */
export function dirname(path: string): Promise<string> {
  return invokePlugin("plugin:path|dirname", { path }, "")
}

/** The last component, without `ext` when it ends with it. */
export function basename(path: string, ext?: string): Promise<string> {
  return invokePlugin("plugin:path|basename", { path, ext: ext ?? null }, "")
}

/** The extension of the last component, without the dot. */
export function extname(path: string): Promise<string> {
  return invokePlugin("plugin:path|extname", { path }, "")
}

export function isAbsolute(path: string): Promise<boolean> {
  return invokePlugin("plugin:path|is_absolute", { path }, false)
}

/** Joins and normalises segments against the working folder into an absolute path. */
export function resolve(...paths: string[]): Promise<string> {
  return invokePlugin("plugin:path|resolve", { paths }, "")
}
