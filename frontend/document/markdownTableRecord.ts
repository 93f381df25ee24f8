/**
 * The table record of the Markdown dialect: what a pipe table cannot hold (width, anchor, column widths,
 * cell colours and borders) in a "<!-- vellor-table:{…}-->" comment above the table.
 */
import type { Node } from "prosemirror-model"
import { TableMap } from "prosemirror-tables"
import { cellBorderColors, paletteBackgroundClasses } from "./palette"
import { cellBorderAttributes, isCellBorder } from "./tableCells"

export const tableCommentPrefix = "<!-- vellor-table:"
export const tableCommentSuffix = "-->"

const cellAttributeNames = ["backgroundColor", ...cellBorderAttributes.map(([, attribute]) => attribute)]

/** The record as it is read back: table attributes and, by "row:column", the attributes of each cell. */
export interface TableRecord {
  readonly width: number | null
  readonly widthAnchor: "left" | "right"
  readonly columnWidths: readonly (number | null)[]
  readonly cells: Readonly<Record<string, Readonly<Record<string, unknown>>>>
}

/**
 * The grid a table is written as: one row per table row and one cell per column of the table's map, so
 * that rows of merged cells keep every cell in its column. `null` marks a place a merged cell covers.
 */
export function tableGrid(table: Node): (Node | null)[][] {
  const map = TableMap.get(table)
  const grid: (Node | null)[][] = []
  let rowStart = 0
  for (let row = 0; row < map.height; row++) {
    const rowNode = row < table.childCount ? table.child(row) : null
    // The cells that start in this row come in the row's own order, left to right; `pos` follows them.
    let child = 0
    let pos = rowStart + 1
    const cells: (Node | null)[] = []
    for (let column = 0; column < map.width; column++) {
      const index = row * map.width + column
      const at = map.map[index]
      const starts = (column === 0 || map.map[index - 1] !== at) && (row === 0 || map.map[index - map.width] !== at)
      if (!starts) {
        cells.push(null)
        continue
      }
      while (rowNode && child < rowNode.childCount && pos < at) pos += rowNode.child(child++).nodeSize
      // A place no cell covers holds 0 in the map: it is written as an empty cell.
      const cell = rowNode && child < rowNode.childCount && pos === at ? rowNode.child(child) : table.nodeAt(at)
      cells.push(cell?.type.spec.tableRole === "cell" ? cell : null)
    }
    grid.push(cells)
    if (rowNode) rowStart += rowNode.nodeSize
  }
  return grid
}

/** The record's compact JSON for a table written as `grid`. */
export function writeTableRecord(table: Node, grid: readonly (Node | null)[][]): string {
  const map = TableMap.get(table)
  // Each column's width is read from the first-row cell over it, at the column's place within that cell.
  let cellStart = 0
  const columnWidths = grid[0]?.map((cell, column) => {
    if (cell) cellStart = column
    const covering = cell ?? (map.map[column] === map.map[cellStart] ? grid[0][cellStart] : table.nodeAt(map.map[column]))
    const widths: unknown = covering?.attrs.colwidth
    const width = Array.isArray(widths) ? widths[column - cellStart] : undefined
    return typeof width === "number" ? width : null
  })
  const cells: Record<string, Record<string, unknown>> = {}
  grid.forEach((row, rowIndex) =>
    row.forEach((cell, column) => {
      if (!cell) return
      const attrs: Record<string, unknown> = {}
      for (const name of cellAttributeNames) if (cell.attrs[name] != null) attrs[name] = cell.attrs[name]
      if (Object.keys(attrs).length > 0) cells[`${rowIndex}:${column}`] = attrs
    }),
  )
  const record = {
    version: 2,
    rows: grid.length,
    columns: grid[0]?.length ?? 0,
    width: table.attrs.width ?? null,
    widthAnchor: table.attrs.widthAnchor === "left" ? "left" : "right",
    columnWidths: columnWidths ?? [],
    cells,
  }
  // "<" and ">" as JSON escapes: no text in the record can end the comment or open a tag.
  const json = JSON.stringify(record).replace(/</g, "\\u003c").replace(/>/g, "\\u003e")
  return tableCommentPrefix + json + tableCommentSuffix
}

function isPositiveNumber(value: unknown): value is number {
  return typeof value === "number" && Number.isFinite(value) && value > 0
}

function isObject(value: unknown): value is Record<string, unknown> {
  return typeof value === "object" && value !== null && !Array.isArray(value)
}

function validCell(value: unknown): boolean {
  if (!isObject(value)) return false
  if (value.backgroundColor !== undefined) {
    if (typeof value.backgroundColor !== "string" || !paletteBackgroundClasses.has(value.backgroundColor)) return false
  }
  return cellBorderAttributes.every(([, attribute]) => {
    const border = value[attribute]
    return border === undefined || (isCellBorder(border) && cellBorderColors.has(border.color))
  })
}

/**
 * Reads the JSON text of a table comment for a table of `rows` rows and `columns` columns; null when it is
 * no valid record of exactly that table, which then reads as a plain table.
 */
export function readTableRecord(json: string, rows: number, columns: number): TableRecord | null {
  let value: unknown
  try {
    value = JSON.parse(json)
  } catch {
    return null
  }
  if (!isObject(value) || value.version !== 2 || value.rows !== rows || value.columns !== columns) return null
  const { width, widthAnchor, columnWidths, cells } = value
  if (width !== undefined && width !== null && !isPositiveNumber(width)) return null
  if (!Array.isArray(columnWidths) || columnWidths.length !== columns) return null
  if (!columnWidths.every((entry) => entry === null || isPositiveNumber(entry))) return null
  if (!isObject(cells)) return null
  for (const [key, cell] of Object.entries(cells)) {
    const match = /^(\d+):(\d+)$/.exec(key)
    if (!match || Number(match[1]) >= rows || Number(match[2]) >= columns || !validCell(cell)) return null
  }
  const cellAttrs: Record<string, Record<string, unknown>> = {}
  for (const [key, cell] of Object.entries(cells as Record<string, Record<string, unknown>>)) {
    cellAttrs[key] = Object.fromEntries(cellAttributeNames.filter((name) => cell[name] !== undefined).map((name) => [name, cell[name]]))
  }
  return {
    width: width ?? null,
    widthAnchor: widthAnchor === "left" ? "left" : "right",
    columnWidths: columnWidths as (number | null)[],
    cells: cellAttrs,
  }
}
