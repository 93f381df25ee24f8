// Tables: the node view, the column-border resize, the controls layer, the cell menu and its commands.
import { Plugin } from "prosemirror-state"
import { tableEditing } from "prosemirror-tables"
import { cellActions, type CellActionsUpdate } from "./cellActions"
import { columnBorderResize } from "./columnBorderResize"
import { tableControls } from "./tableControls"
import { createTableView } from "./tableView"

export { CellActionsMenu } from "./CellActionsMenu"
export type { CellActionsMenuProps } from "./CellActionsMenu"
export { cellActions, cellActionsKey, closedCellActions } from "./cellActions"
export type { CellActionsState, CellActionsUpdate } from "./cellActions"
export { columnBorderResize, minColumnWidth } from "./columnBorderResize"
export { tableControls, tableControlsKey } from "./tableControls"
export { createTableView, displayedTableWidth, tableCellMinWidth } from "./tableView"
export * from "./tableCommands"

/** The table node view with its scroll wrapper, as a plugin. */
export function tableNodeView(): Plugin {
  return new Plugin({ props: { nodeViews: { table: (node) => createTableView(node) } } })
}

/** The table plugins every view of a document needs, the PDF export's included: node view, resize, table editing. */
export function baseTablePlugins(): Plugin[] {
  return [tableNodeView(), columnBorderResize(), tableEditing({ allowTableNodeSelection: false })]
}

/** The editor's table plugins: the base list, then the controls layer and the cell menu. */
export function editorTablePlugins(onCellActionsUpdate: CellActionsUpdate): Plugin[] {
  return [...baseTablePlugins(), tableControls(), cellActions(onCellActionsUpdate)]
}
