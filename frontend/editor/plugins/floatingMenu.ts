/**
 * When text is selected with the pointer, the formatting toolbar floats next to it. Keyboard selections
 * do not open it; an outside press, Escape or any other selection closes it.
 */
import { Plugin, PluginKey, type EditorState } from "prosemirror-state"
import type { EditorView } from "prosemirror-view"
import { closeTransientMenusEvent } from "../../shell/transientMenus"

export interface AnchorRect {
  readonly left: number
  readonly right: number
  readonly top: number
  readonly bottom: number
}

export interface FloatingMenuState {
  readonly open: boolean
  readonly anchor: AnchorRect | null
  readonly range: { readonly from: number; readonly to: number } | null
}

export const closedFloatingMenu: FloatingMenuState = { open: false, anchor: null, range: null }

export const floatingMenuKey = new PluginKey<FloatingMenuState>("floatingMenu")

/** The toolbar over the current selection: open for a non-empty selection in text that is not code. */
export function floatingMenuFor(view: EditorView): FloatingMenuState {
  const { selection } = view.state
  const parent = selection.$from.parent
  if (selection.empty || !parent.isTextblock || parent.type.spec.code) return closedFloatingMenu
  try {
    const start = view.coordsAtPos(selection.from)
    const end = view.coordsAtPos(selection.to)
    const anchor = {
      left: Math.min(start.left, end.left),
      right: Math.max(start.right, end.right),
      top: Math.min(start.top, end.top),
      bottom: Math.max(start.bottom, end.bottom),
    }
    return { open: true, anchor, range: { from: selection.from, to: selection.to } }
  } catch {
    return closedFloatingMenu
  }
}

export function floatingMenuState(state: EditorState): FloatingMenuState {
  return floatingMenuKey.getState(state) ?? closedFloatingMenu
}

export function closeFloatingMenu(view: EditorView): void {
  if (floatingMenuState(view.state).open) view.dispatch(view.state.tr.setMeta(floatingMenuKey, closedFloatingMenu))
}

function insideMenu(target: EventTarget | null): boolean {
  return target instanceof Element && Boolean(target.closest("[data-floating-menu], .dropdown-list, [data-dropdown]"))
}

export function floatingMenuPlugin(report: (state: FloatingMenuState) => void): Plugin<FloatingMenuState> {
  return new Plugin<FloatingMenuState>({
    key: floatingMenuKey,
    state: {
      init: () => closedFloatingMenu,
      apply(tr, value) {
        const meta = tr.getMeta(floatingMenuKey) as FloatingMenuState | undefined
        if (meta) return meta
        if (!value.open) return value
        const { from, to, empty } = tr.selection
        if (empty || !value.range || from !== value.range.from || to !== value.range.to) return closedFloatingMenu
        return value
      },
    },
    view(view) {
      let gesture = false
      let timer: ReturnType<typeof setTimeout> | undefined
      const set = (state: FloatingMenuState) => {
        if (!view.isDestroyed && (state.open || floatingMenuState(view.state).open)) view.dispatch(view.state.tr.setMeta(floatingMenuKey, state))
      }
      const isEditorOrMargin = (target: EventTarget | null) => {
        if (!(target instanceof globalThis.Node)) return false
        return view.dom.contains(target) || target === view.dom.parentElement || target === view.dom.closest(".pm-editor")
      }
      const pressed = (event: PointerEvent) => {
        if (insideMenu(event.target)) return
        if (floatingMenuState(view.state).open) set(closedFloatingMenu)
        if (isEditorOrMargin(event.target)) gesture = true
      }
      const released = () => {
        if (!gesture) return
        gesture = false
        clearTimeout(timer)
        timer = setTimeout(() => set(floatingMenuFor(view)), 0)
      }
      const follow = () => {
        if (floatingMenuState(view.state).open) set(floatingMenuFor(view))
      }
      const keydown = (event: KeyboardEvent) => {
        if (event.key !== "Escape" || !floatingMenuState(view.state).open) return
        event.preventDefault()
        set(closedFloatingMenu)
      }
      const close = () => set(closedFloatingMenu)
      document.addEventListener("pointerdown", pressed, true)
      document.addEventListener("pointerup", released, true)
      document.addEventListener("keydown", keydown)
      window.addEventListener("scroll", follow, { capture: true, passive: true })
      window.addEventListener("resize", follow)
      window.addEventListener(closeTransientMenusEvent, close)
      let last = closedFloatingMenu
      return {
        update(view) {
          const state = floatingMenuState(view.state)
          if (state !== last) report((last = state))
        },
        destroy() {
          clearTimeout(timer)
          document.removeEventListener("pointerdown", pressed, true)
          document.removeEventListener("pointerup", released, true)
          document.removeEventListener("keydown", keydown)
          window.removeEventListener("scroll", follow, { capture: true })
          window.removeEventListener("resize", follow)
          window.removeEventListener(closeTransientMenusEvent, close)
          report(closedFloatingMenu)
        },
      }
    },
  })
}

export interface ToolbarPlacement {
  readonly left: number
  readonly top: number
  readonly side: "below" | "above"
}

const viewportMargin = 8
const gap = 8

/** Where the toolbar goes: below the anchor when it fits there (or when neither side fits and below is larger). */
export function placeToolbar(anchor: AnchorRect, size: { readonly width: number; readonly height: number }, viewport: { readonly width: number; readonly height: number }): ToolbarPlacement {
  const above = anchor.top - 2 * viewportMargin
  const below = viewport.height - anchor.bottom - 2 * viewportMargin
  const fitsBelow = size.height <= below
  const fitsAbove = size.height <= above
  const side = fitsBelow || (!fitsAbove && below >= above) ? "below" : "above"
  const left = Math.max(viewportMargin, Math.min(anchor.left, viewport.width - viewportMargin - size.width))
  const wanted = side === "below" ? anchor.bottom + gap : anchor.top - gap - size.height
  const top = Math.max(viewportMargin, Math.min(wanted, viewport.height - viewportMargin - size.height))
  return { left, top, side }
}
