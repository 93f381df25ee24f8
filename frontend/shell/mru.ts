import { rebasePath } from "./paths"

// Most-recently-used orders (tabs, recent folders): plain lists, newest first, never mutated.

/** The item followed by the list without it; the list unchanged for an empty item. */
export function moveToFront<T extends string>(list: readonly T[], item: T | ""): T[] {
  if (item === "") return [...list]
  return [item, ...list.filter((entry) => entry !== item)]
}

export function removeItem<T>(list: readonly T[], item: T): T[] {
  return list.filter((entry) => entry !== item)
}

/** Every entry below `oldFolder` moved below `newFolder`. */
export function rebaseAll(list: readonly string[], oldFolder: string, newFolder: string): string[] {
  return list.map((entry) => rebasePath(entry, oldFolder, newFolder))
}

/**
 * Which id becomes active when `closing` closes: the active one when another closes; else the most
 * recently used id that remains; else the first remaining id; else "".
 */
export function nextActive(mru: readonly string[], closing: string, active: string, remaining: readonly string[]): string {
  if (active !== closing) return active
  const recent = mru.find((id) => id !== closing && remaining.includes(id))
  return recent ?? remaining[0] ?? ""
}
