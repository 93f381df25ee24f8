// The tabs state as a value and its changes as pure functions: the provider only dispatches them.
import type { ReactNode } from "react"
import { displayName, fileKind, isInside, isPreviewPath, moveToFront, nextActive, rebasePath } from "../shell"
import { normalizePath } from "./normalizePath"
import type { ProjectTabs } from "./projectStore"

export type TabKind = "editor" | "preview" | "pdf" | "content"

/** One open tab. `id` is the file's normalised path for every kind. */
export interface TabRecord {
  readonly id: string
  readonly title: string
  readonly kind: TabKind
  readonly path: string
  /** The ready-made view of a `content` tab (an image, or the unsupported-file view). */
  readonly content?: ReactNode
}

export interface TabsState {
  /** The tabs in strip order. */
  readonly windows: readonly TabRecord[]
  /** The active tab's id; "" when none is active. */
  readonly activeId: string
  /** Tab ids, most recently activated first, without duplicates. */
  readonly history: readonly string[]
}

export const emptyTabs: TabsState = { windows: [], activeId: "", history: [] }

/** What a file opens as: a preview for Markdown and Word files, else by its kind. */
export function tabKindFor(path: string): { readonly kind: TabKind; readonly view?: "image" | "unsupported" } {
  if (isPreviewPath(path)) return { kind: "preview" }
  switch (fileKind(path)) {
    case "text":
      return { kind: "editor" }
    case "pdf":
      return { kind: "pdf" }
    case "image":
      return { kind: "content", view: "image" }
    default:
      return { kind: "content", view: "unsupported" }
  }
}

/** A new tab goes first in the strip; an open one keeps its place. Either way it becomes active. */
export function addTab(state: TabsState, tab: TabRecord): TabsState {
  const open = state.windows.some((window) => window.id === tab.id)
  return {
    windows: open ? state.windows : [tab, ...state.windows],
    activeId: tab.id,
    history: moveToFront(state.history, tab.id),
  }
}

export function activateTab(state: TabsState, id: string): TabsState {
  if (!state.windows.some((window) => window.id === id)) return state
  if (state.activeId === id && state.history[0] === id) return state
  return { ...state, activeId: id, history: moveToFront(state.history, id) }
}

export function closeTab(state: TabsState, id: string): TabsState {
  if (!state.windows.some((window) => window.id === id)) return state
  const windows = state.windows.filter((window) => window.id !== id)
  const history = state.history.filter((entry) => entry !== id)
  const remaining = windows.map((window) => window.id)
  return { windows, history, activeId: nextActive(history, id, state.activeId, remaining) }
}

/** Closes every tab at `path` or inside it; the active tab stays when it survives. */
export function closeTabsInside(state: TabsState, path: string): TabsState {
  const folder = normalizePath(path)
  const windows = state.windows.filter((window) => !isInside(window.id, folder))
  if (windows.length === state.windows.length) return state
  const remaining = windows.map((window) => window.id)
  const history = state.history.filter((entry) => remaining.includes(entry))
  const activeId = remaining.includes(state.activeId) ? state.activeId : (history[0] ?? remaining[0] ?? "")
  return { windows, history, activeId }
}

/**
 * Follows a rename or move on disk: every tab but `content` tabs at `oldPath` or inside it takes the
 * rebased path; the renamed file's own tab takes the display name of `name` when one is given. A tab
 * that was open at a rebased path (its file was replaced by the move) closes.
 */
export function rebaseTabs(state: TabsState, oldPath: string, newPath: string, name?: string): TabsState {
  const from = normalizePath(oldPath)
  const to = normalizePath(newPath)
  if (from === to) return state
  const moves = new Map<string, string>()
  for (const window of state.windows)
    if (window.kind !== "content" && isInside(window.id, from)) moves.set(window.id, rebasePath(window.id, from, to))
  if (moves.size === 0) return state
  const arriving = new Set(moves.values())
  const rebase = (id: string) => moves.get(id) ?? id
  const windows = state.windows
    .filter((window) => moves.has(window.id) || !arriving.has(window.id))
    .map((window) => {
      const moved = moves.get(window.id)
      if (moved === undefined) return window
      const title = window.id === from && name !== undefined ? displayName(name) : window.title
      return { ...window, id: moved, path: moved, title }
    })
  const remaining = new Set(windows.map((window) => window.id))
  const history = state.history.map(rebase).filter((entry, index, all) => remaining.has(entry) && all.indexOf(entry) === index)
  const active = rebase(state.activeId)
  return { windows, history, activeId: remaining.has(active) ? active : (history[0] ?? windows[0]?.id ?? "") }
}

/** Moves a tab to `index` in the strip (clamped); unchanged when no tab has the id or it is there already. */
export function moveTab(state: TabsState, id: string, index: number): TabsState {
  const from = state.windows.findIndex((window) => window.id === id)
  if (from < 0) return state
  const to = Math.max(0, Math.min(index, state.windows.length - 1))
  if (to === from) return state
  const windows = [...state.windows]
  const [tab] = windows.splice(from, 1)
  windows.splice(to, 0, tab)
  return { ...state, windows }
}

/** The next (`step` 1) or previous (-1) tab in strip order, wrapping; unchanged with fewer than two tabs or none active. */
export function cycleTab(state: TabsState, step: 1 | -1): TabsState {
  const count = state.windows.length
  const index = state.windows.findIndex((window) => window.id === state.activeId)
  if (count < 2 || index < 0) return state
  return activateTab(state, state.windows[(index + step + count) % count].id)
}

/** The stored form: every tab that shows a file through a path, and the active one when it is such a tab. */
export function savedTabs(state: TabsState): ProjectTabs {
  const stored = state.windows.filter((window) => window.kind !== "content")
  return {
    tabs: stored.map(({ path, title }) => ({ path, title })),
    activePath: stored.some((window) => window.id === state.activeId) ? state.activeId : null,
  }
}
