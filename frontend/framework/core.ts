import { currentBridge, type InvokeArgs, type InvokeOptions } from "./bridge"

export type { InvokeArgs, InvokeOptions } from "./bridge"

/** Whether the page runs inside the desktop shell (the framework's presence test). */
export function isDesktopShell(): boolean {
  return currentBridge() !== null
}

/**
 * Calls a native command: one of the program's own (`open_document`) or a framework plugin's
 * (`plugin:fs|read_file`). Resolves with the command's JSON answer (a `Uint8Array` for a command that
 * answers bytes) and rejects with the command's message text, a string. Outside the desktop shell
 * the call is skipped and resolves with `undefined`: callers that need another default check
 * `isDesktopShell()` or use the plugin clients, which yield theirs.
 */
export function invoke<T = unknown>(command: string, args: InvokeArgs = {}, options: InvokeOptions = {}): Promise<T> {
  const bridge = currentBridge()
  if (!bridge) return Promise.resolve(undefined as T)
  return bridge.invoke(command, args, options) as Promise<T>
}

/**
 * The address under which the web view loads `filePath` from a custom scheme, such as
 * `convertFileSrc(key + "/" + name, "vellora-asset")`. On Linux the form is
 * `<protocol>://localhost/<percent-encoded path>`, so a "/" in the path becomes "%2F".
 */
export function convertFileSrc(filePath: string, protocol = "asset"): string {
  return `${protocol}://localhost/${encodeURIComponent(filePath)}`
}

/** Whether the shell serves this plugin command's family ("plugin:fs|read_dir": "fs"). */
export function servesPlugin(key: string): boolean {
  const family = key.slice("plugin:".length, key.indexOf("|"))
  return currentBridge()?.servesPlugin(family) ?? false
}

/** Calls a plugin command, or yields `fallback` outside the desktop shell (or for a family it does not serve yet). */
export function invokePlugin<T>(key: string, args: InvokeArgs, fallback: T): Promise<T> {
  return servesPlugin(key) ? invoke<T>(key, args) : Promise.resolve(fallback)
}
