// Store files held in memory behind a fake desktop shell, for tests of code that reads and writes
// settings. Faults can be switched on per file and per operation.
import { installFakeShell, type FakeShell } from "../../framework/testing"

export type StoreOperation = "load" | "get" | "set" | "delete" | "save"

export interface FakeStores {
  readonly shell: FakeShell
  /** The files' contents by file name. */
  readonly files: Map<string, Map<string, unknown>>
  /** Every load, in order, with the automatic-save setting it asked for. */
  readonly loads: { readonly name: string; readonly autoSave: unknown }[]
  /** Every store operation after loading, in order: [operation, file, key]. */
  readonly operations: [StoreOperation, string, string?][]
  /** Makes every later `operation` on `name` fail with `message`. */
  fail(name: string, operation: StoreOperation, message?: string): void
  /** The value under `key` in `name`, or undefined. */
  value(name: string, key: string): unknown
  uninstall(): void
}

export function installFakeStores(initial: Record<string, Record<string, unknown>> = {}, commands: Parameters<typeof installFakeShell>[0] = {}): FakeStores {
  const files = new Map(Object.entries(initial).map(([name, entries]) => [name, new Map(Object.entries(entries))]))
  const faults = new Map<string, string>()
  const byRid: string[] = []
  const loads: FakeStores["loads"] = []
  const operations: FakeStores["operations"] = []

  const check = (name: string, operation: StoreOperation) => {
    const fault = faults.get(`${operation}:${name}`)
    if (fault !== undefined) throw new Error(fault)
  }
  const fileOf = (args: unknown) => {
    const name = byRid[(args as { rid: number }).rid]
    if (!files.has(name)) files.set(name, new Map())
    return { name, entries: files.get(name)! }
  }

  const shell = installFakeShell({
    "plugin:store|load": (args) => {
      const { path, autoSave } = args as { path: string; autoSave: unknown }
      loads.push({ name: path, autoSave })
      check(path, "load")
      byRid.push(path)
      return byRid.length - 1
    },
    "plugin:store|get": (args) => {
      const { name, entries } = fileOf(args)
      const key = (args as { key: string }).key
      operations.push(["get", name, key])
      check(name, "get")
      return entries.has(key) ? [entries.get(key), true] : [null, false]
    },
    "plugin:store|set": (args) => {
      const { name, entries } = fileOf(args)
      const { key, value } = args as { key: string; value: unknown }
      operations.push(["set", name, key])
      check(name, "set")
      entries.set(key, structuredClone(value))
    },
    "plugin:store|delete": (args) => {
      const { name, entries } = fileOf(args)
      const key = (args as { key: string }).key
      operations.push(["delete", name, key])
      check(name, "delete")
      return entries.delete(key)
    },
    "plugin:store|save": (args) => {
      const { name } = fileOf(args)
      operations.push(["save", name])
      check(name, "save")
    },
    ...commands,
  })

  return {
    shell,
    files,
    loads,
    operations,
    fail: (name, operation, message = `${operation} failed`) => void faults.set(`${operation}:${name}`, message),
    value: (name, key) => files.get(name)?.get(key),
    uninstall: () => shell.uninstall(),
  }
}
