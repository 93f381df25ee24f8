/**
 * Opening the cell menu: a right click on a cell (selecting it first unless it lies in the cell
 * selection), or the release of a drag across cells. The state goes to the editor, which draws the menu.
 */
import type { EditorState } from "prosemirror-state"
import { Plugin, PluginKey } from "prosemirror-state"
import { CellSelection, cellAround, selectedRect } from "prosemirror-tables"
import type { BorderStyle } from "./tableCommands"

export const cellActionsKey = new PluginKey("cellActions")

export interface CellActionsState {
  readonly open: boolean
  readonly coords: { readonly left: number; readonly top: number } | null
  readonly target: { readonly type: "cell" } | null
  readonly selectionBorderStyle: BorderStyle | null
}

export const closedCellActions: CellActionsState = { open: false, coords: null, target: null, selectionBorderStyle: null }

export type CellActionsUpdate = (state: Partial<CellActionsState>) => void

/** Whether the table cell element lies in the rectangle of the current cell selection. */
function insideCellSelection(state: EditorState, cell: HTMLTableCellElement): boolean {
  if (!(state.selection instanceof CellSelection)) return false
  const row = cell.parentElement
  const table = cell.closest("table")
  if (!(row instanceof HTMLTableRowElement) || !table) return false
  const rowIndex = Array.from(table.rows).indexOf(row)
  const cellIndex = Array.from(row.cells).indexOf(cell)
  const rect = selectedRect(state)
  return rowIndex >= rect.top && rowIndex < rect.bottom && cellIndex >= rect.left && cellIndex < rect.right
}

function cellElementOf(target: EventTarget | null): HTMLTableCellElement | null {
  return target instanceof Element ? target.closest<HTMLTableCellElement>("td, th") : null
}

/** The cell-actions plugin; `report` receives each change of the menu's open state. */
export function cellActions(report: CellActionsUpdate): Plugin {
  return new Plugin({
    key: cellActionsKey,
    view(view) {
      // A right press inside the cell selection would collapse it before the menu opens.
      const keepSelection = (event: MouseEvent) => {
        const cell = cellElementOf(event.target)
        if (event.button === 2 && cell && insideCellSelection(view.state, cell)) event.preventDefault()
      }
      let open = false
      const close = () => {
        if (!open) return
        open = false
        report({ open: false, coords: null, target: null })
      }
      const pressed = (event: Event) => {
        if (event.target instanceof Element && event.target.closest(".dropdown-list, .pm-table-controls")) return
        close()
      }
      // The view scrolls in its own updates too: a command scrolls its new cells into sight, and the
      // scroll anchoring and the page layout keep the text in place. The scroll events of an update come
      // before the animation frame after it, and they leave the menu open; any other scroll is the
      // writer's (the wheel, a scroll bar) and closes it.
      let ownScrolls = 0
      const updated = () => {
        if (!open) return
        cancelAnimationFrame(ownScrolls)
        ownScrolls = requestAnimationFrame(() => {
          ownScrolls = 0
        })
      }
      const scrolled = () => {
        if (!ownScrolls) close()
      }
      const opened = (left: number, top: number) => {
        open = true
        report({ open: true, coords: { left, top }, target: { type: "cell" } })
      }
      const released = (event: MouseEvent) => {
        if (event.button === 0 && view.state.selection instanceof CellSelection && view.dom.contains(event.target as globalThis.Node)) opened(event.clientX, event.clientY)
      }
      const contextMenu = (event: MouseEvent) => {
        const found = view.posAtCoords({ left: event.clientX, top: event.clientY })
        const $cell = found ? cellAround(view.state.doc.resolve(found.pos)) : null
        if (!$cell) return
        event.preventDefault()
        const cell = cellElementOf(event.target)
        if (!cell || !insideCellSelection(view.state, cell)) {
          view.dispatch(view.state.tr.setSelection(CellSelection.create(view.state.doc, $cell.pos)))
        }
        opened(event.clientX, event.clientY)
      }
      const listeners: ReadonlyArray<readonly [EventTarget, string, (event: never) => void, boolean]> = [
        [view.dom, "mousedown", keepSelection, true],
        [view.dom, "contextmenu", contextMenu, false],
        [view.dom, "mouseup", released, false],
        [document, "mousedown", pressed, true],
        [window, "scroll", scrolled, true],
        [window, "keydown", close, true],
      ]
      for (const [target, type, listener, capture] of listeners) target.addEventListener(type, listener as EventListener, capture)
      return {
        update: updated,
        destroy() {
          for (const [target, type, listener, capture] of listeners) target.removeEventListener(type, listener as EventListener, capture)
          cancelAnimationFrame(ownScrolls)
          close()
        },
      }
    },
  })
}
