import { isDesktopShell, store as storePlugin } from "../framework"

export type Store = storePlugin.Store

export interface GetStoreOptions {
  /** Save automatically after changes (the default), or only when `save()` is called. */
  readonly autoSave?: boolean
}

// One load per file for the page's life. The first request decides the file's automatic saving, and a
// failed load stays failed, so every later request for that file fails the same way.
const stores = new Map<string, Promise<Store>>()

/** The handle of a store file such as "settings.json", loaded on first use; null outside the desktop shell. */
export async function getStore(name: string, options: GetStoreOptions = {}): Promise<Store | null> {
  if (!isDesktopShell()) return null
  let pending = stores.get(name)
  if (!pending) {
    pending = storePlugin.load(name, { autoSave: options.autoSave !== false })
    stores.set(name, pending)
  }
  return pending
}

/** Forgets every store handle, so that a test starts from a fresh page. @internal */
export function forgetStores(): void {
  stores.clear()
}

export type StoreMap = Record<string, unknown>

function isMap(value: unknown): value is StoreMap {
  return typeof value === "object" && value !== null && !Array.isArray(value)
}

type MapRead = { readonly ok: true; readonly map: StoreMap } | { readonly ok: false; readonly error: unknown }

async function readMap(store: Store, key: string): Promise<MapRead> {
  try {
    const value = await store.get<unknown>(key)
    return { ok: true, map: isMap(value) ? { ...value } : {} }
  } catch (error) {
    return { ok: false, error }
  }
}

/** One key of a store file holding an object map of records, such as project-tabs.json `tabs-by-root`. */
export interface StoreRecord<T> {
  /** The field's value, or null; never fails (a missing or unreadable map reads as empty). */
  get(field: string): Promise<T | null>
  /**
   * Loads the map, lets `mutate` change it in place and sets it back; saving is left to the store's
   * automatic saving. Does nothing outside the shell, and writes nothing when the map could not be
   * read, so that a read error never wipes the other fields. Failures to load the store or to set the
   * value reach the caller.
   */
  update(mutate: (map: Record<string, T>) => void): Promise<void>
}

export function createStoreRecord<T = unknown>(name: string, key: string): StoreRecord<T> {
  return {
    async get(field) {
      let store: Store | null
      try {
        store = await getStore(name)
      } catch {
        return null
      }
      if (!store) return null
      const read = await readMap(store, key)
      return read.ok && Object.hasOwn(read.map, field) ? (read.map[field] as T) : null
    },
    async update(mutate) {
      const store = await getStore(name)
      if (!store) return
      const read = await readMap(store, key)
      if (!read.ok) {
        console.warn(`Couldn't read ${name} "${key}"; it was left as it is:`, read.error)
        return
      }
      const map = read.map as Record<string, T>
      mutate(map)
      await store.set(key, map)
    },
  }
}

/**
 * A writer that keeps only the last value of a burst: each call restarts a timer of `delayMs`, and when
 * it fires the value is set under `key` in the store opened without automatic saving, and the file is
 * saved. Every error is dropped (the value is then simply not saved).
 */
export function createDebouncedStoreWriter<T>(name: string, key: string, delayMs: number): (value: T) => void {
  let timer: ReturnType<typeof setTimeout> | undefined
  const write = async (value: T) => {
    const store = await getStore(name, { autoSave: false })
    if (!store) return
    await store.set(key, value)
    await store.save()
  }
  return (value) => {
    clearTimeout(timer)
    timer = setTimeout(() => {
      write(value).catch(() => {})
    }, delayMs)
  }
}
