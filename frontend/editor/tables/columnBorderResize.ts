/**
 * Resizing the border between two columns: a press within 5 px of an inner border drags it, the two
 * columns keeping their sum and at least 24 px each; the release writes both widths in one transaction.
 */
import type { Node } from "prosemirror-model"
import { Plugin, PluginKey } from "prosemirror-state"
import { TableMap } from "prosemirror-tables"
import type { EditorView } from "prosemirror-view"

/** How near a cell's edge the pointer grabs the border, in pixels. */
export const borderGrab = 5
/** The narrowest a column is dragged to, in pixels. */
export const minColumnWidth = 24

export const columnBorderResizeKey = new PluginKey("columnBorderResize")

interface Border {
  readonly tablePos: number
  readonly table: Node
  readonly map: TableMap
  /** The grid column left of the border. */
  readonly column: number
  /** The grid row of the cell the pointer is over. */
  readonly row: number
  readonly tableElement: HTMLTableElement
}

/** The inner border under the pointer, if any. */
function borderAt(view: EditorView, event: MouseEvent): Border | null {
  const target = event.target instanceof Element ? event.target.closest("td, th") : null
  if (!(target instanceof HTMLElement) || !view.dom.contains(target)) return null
  const rect = target.getBoundingClientRect()
  const side = event.clientX - rect.left <= borderGrab ? "left" : rect.right - event.clientX <= borderGrab ? "right" : null
  if (!side) return null
  let cellPos: number
  try {
    cellPos = view.posAtDOM(target, 0) - 1
  } catch {
    return null
  }
  const $cell = view.state.doc.resolve(cellPos)
  if ($cell.nodeAfter?.type.spec.tableRole !== "cell") return null
  const table = $cell.node(-1)
  const tablePos = $cell.before(-1)
  const map = TableMap.get(table)
  const found = map.findCell(cellPos - tablePos - 1)
  const column = side === "left" ? found.left - 1 : found.right - 1
  const tableElement = target.closest("table")
  if (column < 0 || column >= map.width - 1 || !tableElement) return null
  return { tablePos, table, map, column, row: found.top, tableElement }
}

/** The position of the cell covering grid column `column` in grid row `row`, relative to the table's content. */
function cellOffsetAt(border: Border, row: number, column: number): number {
  return border.map.map[row * border.map.width + column]
}

/**
 * The transaction writing `width` into every cell covering `column`: a cell spanning several columns keeps a
 * width per column and gets this one in its place.
 */
function writeColumnWidth(view: EditorView, border: Border, column: number, width: number, tr = view.state.tr) {
  const seen = new Set<number>()
  for (let row = 0; row < border.map.height; row++) {
    const offset = cellOffsetAt(border, row, column)
    if (seen.has(offset)) continue
    seen.add(offset)
    // Read from the transaction: a cell spanning both columns gets both widths.
    const pos = tr.mapping.map(border.tablePos + 1 + offset)
    const cell = tr.doc.nodeAt(pos)
    if (!cell) continue
    const left = border.map.colCount(offset)
    const widths: number[] = Array.from({ length: cell.attrs.colspan }, (_, index) => {
      const known: unknown = Array.isArray(cell.attrs.colwidth) ? cell.attrs.colwidth[index] : undefined
      return typeof known === "number" ? known : 0
    })
    widths[column - left] = width
    tr.setNodeMarkup(pos, undefined, { ...cell.attrs, colwidth: widths })
  }
  return tr
}

function columnWidth(view: EditorView, border: Border, column: number): { readonly start: number; readonly left: number; readonly right: number } {
  const offset = cellOffsetAt(border, border.row, column)
  const element = view.nodeDOM(border.tablePos + 1 + offset)
  const rect = element instanceof HTMLElement ? element.getBoundingClientRect() : new DOMRect()
  const cell = border.table.nodeAt(offset)
  const left = border.map.colCount(offset)
  const span = cell?.attrs.colspan ?? 1
  const known: unknown = Array.isArray(cell?.attrs.colwidth) ? cell.attrs.colwidth[column - left] : undefined
  const rendered = rect.width / span
  const start = typeof known === "number" && known > 0 ? known : rendered
  // A spanning cell's column edges are found by its rendered share of the cell.
  return { start, left: rect.left + rendered * (column - left), right: rect.left + rendered * (column - left + 1) }
}

function startDrag(view: EditorView, border: Border, event: MouseEvent): void {
  const leftColumn = columnWidth(view, border, border.column)
  const rightColumn = columnWidth(view, border, border.column + 1)
  const leftAnchor = leftColumn.left
  const rightAnchor = rightColumn.right
  const cols = border.tableElement.querySelectorAll(":scope > colgroup > col")
  const leftCol = cols[border.column] as HTMLElement | undefined
  const rightCol = cols[border.column + 1] as HTMLElement | undefined
  const startLeft = Math.round(leftColumn.start)
  const startRight = Math.round(rightColumn.start)
  let widths = [startLeft, startRight]
  event.preventDefault()
  const move = (moved: MouseEvent) => {
    const low = leftAnchor + minColumnWidth
    const high = rightAnchor - minColumnWidth
    const x = low > high ? (leftAnchor + rightAnchor) / 2 : Math.min(Math.max(moved.clientX, low), high)
    widths = [Math.round(x - leftAnchor), Math.round(rightAnchor - x)]
    if (leftCol) leftCol.style.width = `${widths[0]}px`
    if (rightCol) rightCol.style.width = `${widths[1]}px`
  }
  const up = () => {
    window.removeEventListener("mousemove", move)
    window.removeEventListener("mouseup", up)
    if (state) state.drag = null
    if (widths[0] === startLeft && widths[1] === startRight) return
    if (view.isDestroyed) return
    const tr = writeColumnWidth(view, border, border.column, widths[0])
    view.dispatch(writeColumnWidth(view, border, border.column + 1, widths[1], tr))
  }
  const state = pluginStates.get(view)
  if (!state) return
  state.drag = () => {
    window.removeEventListener("mousemove", move)
    window.removeEventListener("mouseup", up)
  }
  window.addEventListener("mousemove", move)
  window.addEventListener("mouseup", up)
}

interface ResizeState {
  border: Border | null
  drag: (() => void) | null
}

const pluginStates = new WeakMap<EditorView, ResizeState>()

/** The plugin of the column-border resize. */
export function columnBorderResize(): Plugin {
  return new Plugin({
    key: columnBorderResizeKey,
    view(view) {
      const state: ResizeState = { border: null, drag: null }
      pluginStates.set(view, state)
      return {
        destroy() {
          state.drag?.()
          pluginStates.delete(view)
        },
      }
    },
    props: {
      handleDOMEvents: {
        mousemove(view, event) {
          const state = pluginStates.get(view)
          if (!state || state.drag || !view.editable) return false
          state.border = borderAt(view, event)
          view.dom.classList.toggle("resize-cursor", state.border !== null)
          return false
        },
        mouseleave(view) {
          const state = pluginStates.get(view)
          if (state && !state.drag) {
            state.border = null
            view.dom.classList.remove("resize-cursor")
          }
          return false
        },
        mousedown(view, event) {
          const state = pluginStates.get(view)
          if (!state || event.button !== 0 || !view.editable || state.drag) return false
          const border = borderAt(view, event)
          if (!border) return false
          startDrag(view, border, event)
          return true
        },
      },
    },
  })
}
