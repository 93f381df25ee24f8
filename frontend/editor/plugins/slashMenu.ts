/**
 * The slash menu's plugin: "/" and a query typed alone in a block open a menu of block kinds; the
 * arrows, Enter, ArrowRight and Escape drive it while it is open.
 */
import { Plugin, PluginKey, type EditorState, type Transaction } from "prosemirror-state"
import type { EditorView } from "prosemirror-view"
import type { ReactNode } from "react"
import type { IconName } from "../../shell/icons"
import type { Node } from "prosemirror-model"

export type SubmenuKey = "ArrowUp" | "ArrowDown" | "ArrowLeft" | "ArrowRight"

export interface SlashSubmenu<State = unknown> {
  readonly initialState: State
  readonly move: (state: State, key: SubmenuKey) => State
  readonly toPayload?: (state: State) => unknown
  readonly render: (anchor: HTMLElement | null, open: boolean, state: State, change: (state: State) => void, select: (payload: unknown) => void) => ReactNode
}

export interface SlashItem {
  readonly id: string
  readonly title: string
  readonly icon: IconName
  readonly shortcut?: string
  readonly trailingIcon?: IconName
  readonly keywords: readonly string[]
  readonly run: (view: EditorView, payload?: unknown) => void
  readonly matchesNode?: (node: Node) => boolean
  readonly placeholderValue?: string
  // The submenu's state type is the item's own business.
  readonly submenu?: SlashSubmenu<any>
  readonly refocusEditor?: boolean
}

export interface SlashMenuState {
  readonly from: number | null
  readonly query: string
  readonly activeIndex: number
  readonly submenu: { readonly itemId: string; readonly state: unknown } | null
  readonly dismissedFrom: number | null
}

export type SlashMeta =
  | { readonly type: "move"; readonly index: number }
  | { readonly type: "close" }
  | { readonly type: "open-submenu"; readonly itemId: string; readonly state: unknown }
  | { readonly type: "close-submenu" }
  | { readonly type: "set-submenu-state"; readonly state: unknown }

export interface SlashMenuReport {
  readonly open: boolean
  readonly items: readonly SlashItem[]
  readonly activeIndex: number
  readonly submenu: SlashMenuState["submenu"]
  readonly coords: { readonly left: number; readonly top: number; readonly bottom: number } | null
}

export const closedSlashMenu: SlashMenuReport = { open: false, items: [], activeIndex: -1, submenu: null, coords: null }

export const slashMenuKey = new PluginKey<SlashMenuState>("slashMenu")

const initial: SlashMenuState = { from: null, query: "", activeIndex: -1, submenu: null, dismissedFrom: null }

const trigger = /^\/([^\s/]*)$/

/** Where the menu's block starts and the query after its slash, or null when the menu should not show. */
export function slashTrigger(state: EditorState): { readonly from: number; readonly query: string } | null {
  const { selection } = state
  if (!selection.empty) return null
  const { $from } = selection
  const block = $from.parent
  if (!block.isTextblock || $from.parentOffset !== block.content.size) return null
  const match = trigger.exec(block.textBetween(0, block.content.size, undefined, "\ufffc"))
  return match ? { from: $from.start(), query: match[1] } : null
}

function nextState(tr: Transaction, value: SlashMenuState, state: EditorState): SlashMenuState {
  const meta = tr.getMeta(slashMenuKey) as SlashMeta | undefined
  if (meta) {
    switch (meta.type) {
      case "move":
        return { ...value, activeIndex: meta.index, submenu: null }
      case "close":
        return { ...initial, dismissedFrom: value.from }
      case "open-submenu":
        return { ...value, submenu: { itemId: meta.itemId, state: meta.state } }
      case "close-submenu":
        return { ...value, submenu: null }
      case "set-submenu-state":
        return value.submenu ? { ...value, submenu: { ...value.submenu, state: meta.state } } : value
    }
  }
  const found = slashTrigger(state)
  if (!found) return value === initial ? value : initial
  const dismissed = value.dismissedFrom === null ? null : tr.mapping.map(value.dismissedFrom)
  if (dismissed === found.from) return { ...initial, dismissedFrom: dismissed }
  if (value.from !== null && value.query === found.query) return value.from === found.from ? value : { ...value, from: found.from }
  return { from: found.from, query: found.query, activeIndex: -1, submenu: null, dismissedFrom: null }
}

/** The items a query keeps: those whose title or one of whose keywords contains it. */
export function filterItems(items: readonly SlashItem[], query: string): SlashItem[] {
  const wanted = query.trim().toLowerCase()
  if (wanted === "") return [...items]
  return items.filter((item) => item.title.toLowerCase().includes(wanted) || item.keywords.some((keyword) => keyword.includes(wanted)))
}

export function slashMenuState(state: EditorState): SlashMenuState {
  return slashMenuKey.getState(state) ?? initial
}

function dispatchMeta(view: EditorView, meta: SlashMeta): void {
  view.dispatch(view.state.tr.setMeta(slashMenuKey, meta))
}

export function closeSlashMenu(view: EditorView): void {
  if (slashMenuState(view.state).from !== null) dispatchMeta(view, { type: "close" })
}

export function openSlashItemSubmenu(view: EditorView, item: SlashItem): void {
  if (item.submenu) dispatchMeta(view, { type: "open-submenu", itemId: item.id, state: item.submenu.initialState })
}

export function closeSlashItemSubmenu(view: EditorView): void {
  dispatchMeta(view, { type: "close-submenu" })
}

export function setSlashItemSubmenuState(view: EditorView, state: unknown): void {
  dispatchMeta(view, { type: "set-submenu-state", state })
}

/** Runs an item: the slash and its query are removed first when the menu is open. */
export function runSlashItem(view: EditorView, item: SlashItem, payload?: unknown): void {
  const { from } = slashMenuState(view.state)
  if (from !== null) view.dispatch(view.state.tr.delete(from, view.state.selection.from))
  item.run(view, payload)
  if (item.refocusEditor !== false) view.focus()
}

function visibleItems(view: EditorView, items: readonly SlashItem[]): { state: SlashMenuState; items: SlashItem[] } | null {
  const state = slashMenuState(view.state)
  if (state.from === null) return null
  const shown = filterItems(items, state.query)
  return shown.length > 0 ? { state, items: shown } : null
}

function handleKey(view: EditorView, event: KeyboardEvent, allItems: readonly SlashItem[]): boolean {
  const visible = visibleItems(view, allItems)
  if (!visible) return false
  const { state, items } = visible
  const active = state.activeIndex >= 0 ? items[Math.min(state.activeIndex, items.length - 1)] : undefined
  if (state.submenu) {
    const owner = items.find((item) => item.id === state.submenu!.itemId)
    if (!owner?.submenu || owner !== active) {
      closeSlashItemSubmenu(view)
    } else {
      const { submenu } = owner
      switch (event.key) {
        case "ArrowUp":
        case "ArrowDown":
        case "ArrowLeft":
        case "ArrowRight":
          setSlashItemSubmenuState(view, submenu.move(state.submenu.state, event.key))
          return true
        case "Enter":
          runSlashItem(view, owner, submenu.toPayload ? submenu.toPayload(state.submenu.state) : state.submenu.state)
          return true
        case "Escape":
          closeSlashItemSubmenu(view)
          return true
      }
    }
  }
  switch (event.key) {
    case "ArrowDown":
    case "ArrowUp": {
      const step = event.key === "ArrowDown" ? 1 : -1
      const current = Math.min(state.activeIndex, items.length - 1)
      const index = current < 0 ? (step > 0 ? 0 : items.length - 1) : (current + step + items.length) % items.length
      dispatchMeta(view, { type: "move", index })
      return true
    }
    case "Enter":
      if (!active) return false
      runSlashItem(view, active)
      return true
    case "ArrowRight":
      if (!active?.submenu) return false
      openSlashItemSubmenu(view, active)
      return true
    case "Escape":
      dispatchMeta(view, { type: "close" })
      return true
  }
  return false
}

function reportOf(view: EditorView, items: readonly SlashItem[]): SlashMenuReport {
  const visible = visibleItems(view, items)
  if (!visible) return closedSlashMenu
  let coords: SlashMenuReport["coords"] = null
  try {
    const { left, top, bottom } = view.coordsAtPos(visible.state.from!)
    coords = { left, top, bottom }
  } catch {
    coords = null
  }
  return {
    open: true,
    items: visible.items,
    activeIndex: Math.min(visible.state.activeIndex, visible.items.length - 1),
    submenu: visible.state.submenu,
    coords,
  }
}

export function slashMenuPlugin(items: readonly SlashItem[], report: (update: SlashMenuReport) => void): Plugin<SlashMenuState> {
  return new Plugin<SlashMenuState>({
    key: slashMenuKey,
    state: {
      init: () => initial,
      apply: (tr, value, _old, state) => nextState(tr, value, state),
    },
    props: {
      handleKeyDown: (view, event) => handleKey(view, event, items),
    },
    view() {
      let last: SlashMenuReport = closedSlashMenu
      return {
        update(view, previous) {
          if (slashMenuState(view.state) === slashMenuState(previous)) return
          const next = reportOf(view, items)
          if (next === closedSlashMenu && last === closedSlashMenu) return
          last = next
          report(next)
        },
        destroy() {
          if (last !== closedSlashMenu) report(closedSlashMenu)
        },
      }
    },
  })
}
