// Store plugin client: JSON key-value files in the application data folder.
import { invokePlugin } from "./core"

export interface StoreOptions {
  /**
   * Save automatically after changes: true for the plugin's own delay, a number for a delay in
   * milliseconds, false to save only on `save()` (and at exit).
   */
  readonly autoSave?: boolean | number
}

/** One loaded store file. Outside the shell every read yields its default and writes do nothing. */
export interface Store {
  get<T>(key: string): Promise<T | undefined>
  set(key: string, value: unknown): Promise<void>
  has(key: string): Promise<boolean>
  /** Whether the key was present. */
  delete(key: string): Promise<boolean>
  keys(): Promise<string[]>
  /** Writes the file now. */
  save(): Promise<void>
}

class ShellStore implements Store {
  constructor(private readonly rid: number | null) {}

  async get<T>(key: string): Promise<T | undefined> {
    const [value, found] = await this.call<[unknown, boolean]>("get", { key }, [null, false])
    return found ? (value as T) : undefined
  }
  async set(key: string, value: unknown): Promise<void> {
    await this.call("set", { key, value: value ?? null }, null)
  }
  has(key: string): Promise<boolean> {
    return this.call("has", { key }, false)
  }
  delete(key: string): Promise<boolean> {
    return this.call("delete", { key }, false)
  }
  keys(): Promise<string[]> {
    return this.call("keys", {}, [])
  }
  async save(): Promise<void> {
    await this.call("save", {}, null)
  }

  private call<T>(command: string, args: Record<string, unknown>, fallback: T): Promise<T> {
    if (this.rid === null) return Promise.resolve(fallback)
    return invokePlugin(`plugin:store|${command}`, { rid: this.rid, ...args }, fallback)
  }
}

/** Loads (or creates) the store file with this bare name, such as "settings.json". */
export async function load(name: string, options: StoreOptions = {}): Promise<Store> {
  const rid = await invokePlugin<number | null>("plugin:store|load", { path: name, autoSave: options.autoSave ?? true }, null)
  return new ShellStore(rid ?? null)
}
