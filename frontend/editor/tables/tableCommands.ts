/**
 * The table commands of the cell menu. On a table without merged cells each command rebuilds the table
 * from a grid of rows and cells, where a cell's index in its row is its column, and leaves a cell selection
 * over the cells it names. A table with merged cells (Word files and pasted HTML bring them) has no such
 * grid: there, the attribute and clearing commands act on the real cells of the selected rectangle, the
 * insertions and deletions go through the table package's span-aware commands, and the commands that move
 * or copy columns of cells, and the border presets, do not apply.
 */
import { Fragment, type Attrs, type Node } from "prosemirror-model"
import { TextSelection, type Command, type EditorState, type Transaction } from "prosemirror-state"
import {
  addColumnAfter,
  addColumnBefore,
  addRowAfter,
  addRowBefore,
  CellSelection,
  deleteColumn,
  deleteRow,
  deleteTable as deleteTableCommand,
  isInTable,
  selectedRect,
  TableMap,
} from "prosemirror-tables"
import { documentSchema, type CellBorder, type CellBorderStyle } from "../../document"
import { blockInsertion } from "../images"

const { table: tableType, table_row: rowType, table_cell: cellType, paragraph } = documentSchema.nodes

/** The selected rectangle of a table, in grid columns and rows; bottom and right exclusive. */
export interface TableRectangle {
  readonly table: Node
  /** The position before the table. */
  readonly tablePos: number
  readonly top: number
  readonly bottom: number
  readonly left: number
  readonly right: number
  readonly map: TableMap
}

interface GridRow {
  readonly attrs: Attrs
  cells: Node[]
}

interface Area {
  readonly top: number
  readonly bottom: number
  readonly left: number
  readonly right: number
}

export type BorderPreset = "all" | "inner" | "horizontal" | "vertical" | "outer" | "left" | "top" | "right" | "bottom" | "none"

export interface BorderStyle {
  readonly color: string
  readonly width: number
  readonly style?: CellBorderStyle
}

export interface TableSize {
  readonly rows: number
  readonly columns: number
}

/** The rectangle the selection covers when its head is in a table or it is a cell selection; else null. */
export function selectedTableRectangle(state: EditorState): TableRectangle | null {
  if (!(state.selection instanceof CellSelection) && !isInTable(state)) return null
  const { table, tableStart, top, bottom, left, right, map } = selectedRect(state)
  return { table, tablePos: tableStart - 1, top, bottom, left, right, map }
}

/** Whether any cell of the table spans more than one row or column. */
export function hasMergedCells(table: Node): boolean {
  let merged = false
  table.forEach((row) => row.forEach((cell) => {
    if (cell.attrs.colspan !== 1 || cell.attrs.rowspan !== 1) merged = true
  }))
  return merged
}

// A fresh copy of a node and everything inside it, so that no node object appears twice in the document.
function copyNode(node: Node): Node {
  return documentSchema.nodeFromJSON(node.toJSON())
}

function emptyCell(attrs: Attrs | null = null): Node {
  return cellType.create(attrs, paragraph.create())
}

function gridOf(table: Node): GridRow[] {
  const rows: GridRow[] = []
  table.forEach((row) => {
    const cells: Node[] = []
    row.forEach((cell) => cells.push(cell))
    rows.push({ attrs: row.attrs, cells })
  })
  return rows
}

function pick<T extends object>(attrs: T, names: readonly (keyof T)[]): Partial<T> {
  return Object.fromEntries(names.map((name) => [name, attrs[name]])) as Partial<T>
}

/** Replaces the table with one built from `rows` and selects the cells of `area`. */
function rebuild(state: EditorState, rect: TableRectangle, rows: readonly GridRow[], area: Area): Transaction {
  const table = tableType.create(rect.table.attrs, rows.map((row) => rowType.create(row.attrs, row.cells)), rect.table.marks)
  const tr = state.tr.replaceWith(rect.tablePos, rect.tablePos + rect.table.nodeSize, table)
  const cellPos = (row: number, column: number): number => {
    let pos = rect.tablePos + 1
    for (let index = 0; index < row; index++) pos += table.child(index).nodeSize
    const rowNode = table.child(row)
    pos += 1
    for (let index = 0; index < column; index++) pos += rowNode.child(index).nodeSize
    return pos
  }
  const lastRow = Math.min(area.bottom, table.childCount) - 1
  const top = Math.min(area.top, lastRow)
  const columnsOf = (row: number) => table.child(row).childCount
  const left = Math.min(area.left, columnsOf(top) - 1)
  const right = Math.min(area.right, columnsOf(lastRow)) - 1
  if (top >= 0 && left >= 0 && right >= 0) tr.setSelection(CellSelection.create(tr.doc, cellPos(top, left), cellPos(lastRow, right)))
  return tr
}

function finish(dispatch: ((tr: Transaction) => void) | undefined, tr: () => Transaction): boolean {
  if (dispatch) dispatch(tr().scrollIntoView())
  return true
}

/** Positions, relative to the table's content, of the real cells the rectangle touches. */
function selectedCellOffsets(rect: TableRectangle): ReadonlySet<number> {
  return new Set(rect.map.cellsInRect(rect))
}

/** Rebuilds the table with every selected cell replaced by `change`; works through merged cells too. */
function changeSelectedCells(change: (cell: Node) => Node): Command {
  return (state, dispatch) => {
    const rect = selectedTableRectangle(state)
    if (!rect) return false
    return finish(dispatch, () => {
      const selected = selectedCellOffsets(rect)
      const rows = gridOf(rect.table)
      let offset = 0
      for (const row of rows) {
        offset += 1
        row.cells = row.cells.map((cell) => {
          const changed = selected.has(offset) ? change(cell) : cell
          offset += cell.nodeSize
          return changed
        })
        offset += 1
      }
      return rebuild(state, rect, rows, rect)
    })
  }
}

/** Merges `attrs` (such as a background colour) into every selected cell. */
export function setCellAttributes(attrs: Attrs): Command {
  return changeSelectedCells((cell) => cellType.create({ ...cell.attrs, ...attrs }, cell.content, cell.marks))
}

/** Every selected cell keeps its attributes and gets one empty paragraph. */
export const clearCellContent: Command = changeSelectedCells((cell) => cellType.create(cell.attrs, paragraph.create(), cell.marks))

/** A command for span-free tables; on a table with merged cells `merged` answers instead (refusing when absent). */
function gridCommand(run: (state: EditorState, rect: TableRectangle, rows: GridRow[]) => (() => Transaction) | null, merged?: Command): Command {
  return (state, dispatch, view) => {
    const rect = selectedTableRectangle(state)
    if (!rect) return false
    if (hasMergedCells(rect.table)) return merged ? merged(state, dispatch, view) : false
    const build = run(state, rect, gridOf(rect.table))
    return build ? finish(dispatch, build) : false
  }
}

function insertRow(after: boolean): Command {
  return gridCommand(
    (state, rect, rows) => () => {
      const index = after ? rect.bottom : rect.top
      const source = rows[Math.min(index, rows.length - 1)]
      const cells = source.cells.map((cell) => emptyCell(pick(cell.attrs, ["colwidth", "borderLeft", "borderRight"])))
      rows.splice(index, 0, { attrs: {}, cells })
      return rebuild(state, rect, rows, { top: index, bottom: index + 1, left: 0, right: cells.length })
    },
    after ? addRowAfter : addRowBefore,
  )
}

function insertColumn(after: boolean): Command {
  return gridCommand(
    (state, rect, rows) => () => {
      const index = after ? rect.right : rect.left
      for (const row of rows) {
        const source = row.cells[Math.min(index, row.cells.length - 1)]
        row.cells.splice(index, 0, emptyCell(source ? pick(source.attrs, ["borderTop", "borderBottom"]) : null))
      }
      return rebuild(state, rect, rows, { top: 0, bottom: rows.length, left: index, right: index + 1 })
    },
    after ? addColumnAfter : addColumnBefore,
  )
}

export const insertRowBefore = insertRow(false)
export const insertRowAfter = insertRow(true)
export const insertColumnBefore = insertColumn(false)
export const insertColumnAfter = insertColumn(true)

export const duplicateRows: Command = gridCommand((state, rect, rows) => () => {
  const copies = rows.slice(rect.top, rect.bottom).map((row) => ({ attrs: row.attrs, cells: row.cells.map(copyNode) }))
  rows.splice(rect.bottom, 0, ...copies)
  const count = rect.bottom - rect.top
  return rebuild(state, rect, rows, { top: rect.bottom, bottom: rect.bottom + count, left: rect.left, right: rect.right })
})

export const duplicateColumns: Command = gridCommand((state, rect, rows) => () => {
  for (const row of rows) row.cells.splice(rect.right, 0, ...row.cells.slice(rect.left, rect.right).map(copyNode))
  const count = rect.right - rect.left
  return rebuild(state, rect, rows, { top: rect.top, bottom: rect.bottom, left: rect.right, right: rect.right + count })
})

function moveRows(direction: -1 | 1): Command {
  return gridCommand((state, rect, rows) => {
    if (direction < 0 ? rect.top === 0 : rect.bottom >= rows.length) return null
    return () => {
      const moved = rows.splice(rect.top, rect.bottom - rect.top)
      rows.splice(rect.top + direction, 0, ...moved)
      return rebuild(state, rect, rows, { ...rect, top: rect.top + direction, bottom: rect.bottom + direction })
    }
  })
}

function moveColumns(direction: -1 | 1): Command {
  return gridCommand((state, rect, rows) => {
    if (direction < 0 ? rect.left === 0 : rect.right >= rows[0].cells.length) return null
    return () => {
      for (const row of rows) {
        const moved = row.cells.splice(rect.left, rect.right - rect.left)
        row.cells.splice(rect.left + direction, 0, ...moved)
      }
      return rebuild(state, rect, rows, { ...rect, left: rect.left + direction, right: rect.right + direction })
    }
  })
}

export const moveRowsUp = moveRows(-1)
export const moveRowsDown = moveRows(1)
export const moveColumnsLeft = moveColumns(-1)
export const moveColumnsRight = moveColumns(1)

/** The table package's delete-table command. */
export const deleteTable: Command = deleteTableCommand

// On a table with merged cells, deleting every row or column deletes the table; else the package decides.
function spanningDelete(whole: (rect: TableRectangle) => boolean, remove: Command): Command {
  return (state, dispatch, view) => {
    const rect = selectedTableRectangle(state)
    if (!rect) return false
    return whole(rect) ? deleteTableCommand(state, dispatch) : remove(state, dispatch, view)
  }
}

function afterDeletion(state: EditorState, rect: TableRectangle, rows: GridRow[]): Transaction {
  const row = Math.min(rect.top, rows.length - 1)
  const column = Math.min(rect.left, rows[row].cells.length - 1)
  return rebuild(state, rect, rows, { top: row, bottom: row + 1, left: column, right: column + 1 })
}

export const deleteRows: Command = gridCommand(
  (state, rect, rows) => () => {
    if (rect.bottom - rect.top >= rows.length) return deletedTable(state, rect)
    rows.splice(rect.top, rect.bottom - rect.top)
    return afterDeletion(state, rect, rows)
  },
  spanningDelete((rect) => rect.top === 0 && rect.bottom === rect.map.height, deleteRow),
)

export const deleteColumns: Command = gridCommand(
  (state, rect, rows) => () => {
    if (rows.every((row) => row.cells.length <= rect.right - rect.left)) return deletedTable(state, rect)
    for (const row of rows) row.cells.splice(rect.left, rect.right - rect.left)
    const kept = rows.filter((row) => row.cells.length > 0)
    return afterDeletion(state, rect, kept)
  },
  spanningDelete((rect) => rect.left === 0 && rect.right === rect.map.width, deleteColumn),
)

function deletedTable(state: EditorState, rect: TableRectangle): Transaction {
  let tr: Transaction | null = null
  deleteTableCommand(state, (deleted) => {
    tr = deleted
  })
  return tr ?? state.tr.delete(rect.tablePos, rect.tablePos + rect.table.nodeSize)
}

// The presets that draw, along one axis, the first outer line, the last one, and the lines between.
type AxisPresets = readonly [first: BorderPreset, last: BorderPreset, between: BorderPreset]
const verticalPresets: AxisPresets = ["left", "right", "vertical"]
const horizontalPresets: AxisPresets = ["top", "bottom", "horizontal"]

// Whether the preset draws line `line` of a rectangle whose lines along this axis run from `low` to `high`.
function lineSelected(preset: BorderPreset, line: number, low: number, high: number, [first, last, between]: AxisPresets): boolean {
  if (preset === "all" || preset === "none") return true
  if (preset === "inner" || preset === between) return low < line && line < high
  if (preset === "outer") return line === low || line === high
  return (preset === first && line === low) || (preset === last && line === high)
}

/**
 * Draws the preset's lines in the selected rectangle with `style`, or clears them for "none". A line
 * belongs to the cell on its left or above it; the leftmost and the top line of the table to column 0 and
 * row 0. Not available on a table with merged cells, whose lines have no single owner.
 */
export function applyBorderPreset(preset: BorderPreset, style: BorderStyle): Command {
  return gridCommand((state, rect, rows) => () => {
    const value: CellBorder | null = preset === "none" ? null : { ...style }
    const attrs = rows.map((row) => row.cells.map((cell) => ({ ...cell.attrs })))
    for (let row = rect.top; row < rect.bottom; row++) {
      for (let column = rect.left; column < rect.right; column++) {
        if (!attrs[row][column]) continue
        if (column !== 0) attrs[row][column].borderLeft = null
        if (row !== 0) attrs[row][column].borderTop = null
      }
    }
    const write = (row: number, column: number, name: string) => {
      const cell = attrs[row]?.[column]
      if (cell) cell[name] = value
    }
    for (let row = rect.top; row < rect.bottom; row++) {
      for (let line = rect.left; line <= rect.right; line++) {
        if (!lineSelected(preset, line, rect.left, rect.right, verticalPresets)) continue
        if (line === 0) write(row, 0, "borderLeft")
        else write(row, line - 1, "borderRight")
      }
    }
    for (let column = rect.left; column < rect.right; column++) {
      for (let line = rect.top; line <= rect.bottom; line++) {
        if (!lineSelected(preset, line, rect.top, rect.bottom, horizontalPresets)) continue
        if (line === 0) write(0, column, "borderTop")
        else write(line - 1, column, "borderBottom")
      }
    }
    for (const [index, row] of rows.entries()) {
      row.cells = row.cells.map((cell, column) => cellType.create(attrs[index][column], cell.content, cell.marks))
    }
    return rebuild(state, rect, rows, rect)
  })
}

function selectedCells(state: EditorState): Node[] {
  const rect = selectedTableRectangle(state)
  if (!rect) return []
  const start = rect.tablePos + 1
  return rect.map.cellsInRect(rect).flatMap((offset) => {
    const cell = state.doc.nodeAt(start + offset)
    return cell ? [cell] : []
  })
}

/** The first drawn border among the selected cells (row by row; top, right, bottom, left); else null. */
export function currentSelectionBorder(state: EditorState): BorderStyle | null {
  for (const cell of selectedCells(state)) {
    for (const name of ["borderTop", "borderRight", "borderBottom", "borderLeft"]) {
      const border = cell.attrs[name] as CellBorder | null
      if (border && border.width > 0 && border.color !== "transparent") return border
    }
  }
  return null
}

/** The background colour of the top-left selected cell; else null. */
export function currentCellColor(state: EditorState): string | null {
  const [first] = selectedCells(state)
  return (first?.attrs.backgroundColor as string | null | undefined) ?? null
}

/** A table of `rows` rows of `columns` empty cells, each dimension at least 1. */
export function createTable({ rows, columns }: TableSize): Node {
  const count = (value: number) => Math.max(1, Math.floor(Number.isFinite(value) ? value : 1))
  const row = () => rowType.create(null, Fragment.from(Array.from({ length: count(columns) }, () => emptyCell())))
  return tableType.create(null, Array.from({ length: count(rows) }, row))
}

/**
 * Inserts a table of the given size at the selection, with an empty paragraph after it when no textblock
 * follows, and puts the caret in its first cell.
 */
export function insertTable(state: EditorState, size: TableSize): Transaction {
  const table = createTable(size)
  const tr = blockInsertion(state, table)
  let start: number | null = null
  tr.doc.descendants((node, pos) => {
    if (start !== null) return false
    if (node === table) start = pos
    return node.type !== tableType
  })
  if (start !== null) tr.setSelection(TextSelection.near(tr.doc.resolve((start as number) + 3)))
  return tr.scrollIntoView()
}
