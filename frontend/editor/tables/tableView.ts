/**
 * The table node view: the table package's view inside a scroll wrapper that carries the table's own
 * width, pushed to the right edge when the table is anchored there.
 */
import type { Node } from "prosemirror-model"
import { TableView } from "prosemirror-tables"
import type { ViewMutationRecord } from "prosemirror-view"

/** The narrowest a cell is drawn without a width of its own, in pixels. */
export const tableCellMinWidth = 100

/** The table's shown width: its own, else the sum of the first row's widths when all are known; else null. */
export function displayedTableWidth(node: Node): number | null {
  if (typeof node.attrs.width === "number" && node.attrs.width > 0) return node.attrs.width
  const row = node.firstChild
  if (!row || row.childCount === 0) return null
  let sum = 0
  for (let index = 0; index < row.childCount; index++) {
    const { colspan, colwidth } = row.child(index).attrs
    for (let column = 0; column < colspan; column++) {
      const width: unknown = Array.isArray(colwidth) ? colwidth[column] : undefined
      if (typeof width !== "number" || width <= 0) return null
      sum += width
    }
  }
  return sum
}

export class ScrollingTableView extends TableView {
  readonly wrapper: HTMLDivElement
  readonly outer: HTMLDivElement

  constructor(node: Node) {
    super(node, tableCellMinWidth)
    this.wrapper = this.dom
    this.outer = document.createElement("div")
    this.outer.className = "pm-table-scroll"
    this.outer.append(this.wrapper)
    this.dom = this.outer
    this.applyWidth()
  }

  override update(node: Node): boolean {
    if (!super.update(node)) return false
    this.applyWidth()
    return true
  }

  private applyWidth(): void {
    const width = displayedTableWidth(this.node)
    const own = typeof this.node.attrs.width === "number"
    this.outer.style.width = width === null ? "" : `${width}px`
    this.outer.style.marginLeft = own && this.node.attrs.widthAnchor !== "left" ? "auto" : ""
    if (own) {
      this.table.style.width = "100%"
      this.table.style.minWidth = ""
    }
  }

  override ignoreMutation(record: ViewMutationRecord): boolean {
    if (record.type === "attributes" && (record.target === this.outer || record.target === this.wrapper)) return true
    return super.ignoreMutation(record)
  }
}

export function createTableView(node: Node): ScrollingTableView {
  return new ScrollingTableView(node)
}
