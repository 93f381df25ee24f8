// An in-memory file system behind the fake shell's fs and path commands, for tests of workspace code.
// Paths are texts compared as given; folders are the entries that end in nothing but other entries.
import type { FakeCommand } from "../../framework/testing"

export interface FakeFiles {
  /** File texts by path; folders are listed in `folders`. */
  readonly files: Map<string, string>
  readonly folders: Set<string>
  /** Command handlers to pass to `installFakeShell` or `installFakeStores`. */
  readonly commands: Record<string, FakeCommand>
  /** Makes every later call of `command` ("plugin:fs|exists", "hide_file" …) fail with `message`. */
  fail(command: string, message?: string): void
}

function joinPaths(parts: readonly string[]): string {
  return parts.reduce((joined, part) => (joined === "" ? part : joined.replace(/[\\/]+$/, "") + "/" + part.replace(/^[\\/]+/, "")), "")
}

const isBelow = (path: string, folder: string) => path.startsWith(folder + "/") || path.startsWith(folder + "\\")

export function fakeFiles(initial: { readonly files?: Record<string, string>; readonly folders?: readonly string[] } = {}): FakeFiles {
  const files = new Map(Object.entries(initial.files ?? {}))
  const folders = new Set(initial.folders ?? [])
  const faults = new Map<string, string>()
  const guard = (command: string, handler: FakeCommand): FakeCommand => (args, options) => {
    const fault = faults.get(command)
    if (fault !== undefined) throw new Error(fault)
    return handler(args, options)
  }
  const argument = (args: unknown, key: string) => (args as Record<string, unknown>)[key] as string
  const exists = (path: string) => files.has(path) || folders.has(path)
  const raw: Record<string, FakeCommand> = {
    "plugin:fs|exists": (args) => exists(argument(args, "path")),
    "plugin:fs|read_text_file": (args) => {
      const path = argument(args, "path")
      if (!files.has(path)) throw new Error(`No such file: ${path}`)
      return files.get(path)
    },
    "plugin:fs|write_text_file": (args) => void files.set(argument(args, "path"), argument(args, "data")),
    "plugin:fs|rename": (args) => {
      const from = argument(args, "oldPath")
      const to = argument(args, "newPath")
      if (!exists(from)) throw new Error(`No such file or directory: ${from}`)
      for (const map of [files, folders] as const) {
        for (const key of [...map.keys()]) {
          if (key !== from && !isBelow(key, from)) continue
          const moved = to + key.slice(from.length)
          if (map instanceof Map) {
            const text = map.get(key)!
            map.delete(key)
            map.set(moved, text)
          } else {
            map.delete(key)
            map.add(moved)
          }
        }
      }
    },
    "plugin:path|join": (args) => joinPaths((args as { paths: string[] }).paths),
    hide_file: (args) => {
      if (!exists(argument(args, "path"))) throw new Error("No such file or directory")
    },
  }
  const commands = Object.fromEntries(Object.entries(raw).map(([command, handler]) => [command, guard(command, handler)]))
  return { files, folders, commands, fail: (command, message = `${command} failed`) => void faults.set(command, message) }
}
