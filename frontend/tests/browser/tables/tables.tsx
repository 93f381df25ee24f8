// An editor view with the editor's table plugins, the image node view and the cell menu, for the table
// and image interaction tests. `window.tables` reads the document and sets it up.
import { EditorState, Plugin, TextSelection } from "prosemirror-state"
import { EditorView } from "prosemirror-view"
import { useEffect, useState } from "react"
import { createRoot } from "react-dom/client"
import { documentSchema } from "../../../document"
import { createImageNodeView } from "../../../editor/imageView"
import { buildSpacerDecorations } from "../../../editor/pagination"
import { CellActionsMenu, closedCellActions, editorTablePlugins, type CellActionsState } from "../../../editor/tables"
import "../layout/styles"

const { doc, paragraph, table, table_row, table_cell, image } = documentSchema.nodes
let report: (update: Partial<CellActionsState>) => void = () => {}
const transactions: string[] = []

function grid(rows: number, columns: number, colwidth: number | null) {
  return table.create(
    null,
    Array.from({ length: rows }, (_, row) =>
      table_row.create(
        null,
        Array.from({ length: columns }, (_, column) =>
          table_cell.create(colwidth ? { colwidth: [colwidth] } : null, paragraph.create(null, documentSchema.text(`${"abc"[row] ?? "r"}${column + 1}`))),
        ),
      ),
    ),
  )
}

// A small red picture, so the image view has something that loads.
const picture =
  "data:image/svg+xml;base64," + btoa('<svg xmlns="http://www.w3.org/2000/svg" width="400" height="200"><rect width="400" height="200" fill="red"/></svg>')

// Merged cells, as Word files bring them:  m m x / p q r
function merged() {
  const cell = (text: string, attrs: Record<string, unknown> = {}) => table_cell.create({ colwidth: [150], ...attrs }, paragraph.create(null, documentSchema.text(text)))
  return table.create(null, [
    table_row.create(null, [cell("m", { colspan: 2, colwidth: [150, 150] }), cell("x")]),
    table_row.create(null, [cell("p"), cell("q"), cell("r")]),
  ])
}

const fixture = new URLSearchParams(location.search).get("fixture")
const withMerged = fixture === "merged"
const start = doc.create(null, [
  paragraph.create(null, documentSchema.text("Before")),
  withMerged ? merged() : grid(3, 3, 150),
  paragraph.create(null, documentSchema.text("Between")),
  image.create({ src: picture, alt: "red.svg", width: 400 }),
  paragraph.create(null, documentSchema.text("After")),
])

// A page break before the table's second row, drawn as pagination draws it: a spacer row in the table.
const secondRowPos = start.child(0).nodeSize + 1 + start.child(1).child(0).nodeSize
const pageBreak = new Plugin({
  props: { decorations: (state) => buildSpacerDecorations(state.doc, [{ pos: secondRowPos, spacerHeight: 200, spacerOffset: 0, placement: "table-row", tableColumnCount: 3 }]) },
})

const view = new EditorView(document.getElementById("editor"), {
  state: EditorState.create({ doc: start, plugins: [...editorTablePlugins((update) => report(update)), ...(fixture === "pagebreak" ? [pageBreak] : [])] }),
  attributes: { class: "doc-content" },
  nodeViews: { image: createImageNodeView },
  dispatchTransaction(tr) {
    if (tr.docChanged) transactions.push(tr.steps.map((step) => step.constructor.name).join(","))
    view.updateState(view.state.apply(tr))
  },
})
const viewRef = { current: view }

function Menu() {
  const [state, setState] = useState<CellActionsState>(closedCellActions)
  useEffect(() => {
    report = (update) => setState((current) => ({ ...current, ...update }))
  }, [])
  return <CellActionsMenu state={state} viewRef={viewRef} onStateChange={setState} />
}
createRoot(document.getElementById("menu")!).render(<Menu />)

function tableNode() {
  let found = view.state.doc.child(1)
  view.state.doc.forEach((node) => {
    if (node.type === table) found = node
  })
  return found
}

declare global {
  interface Window {
    tables: unknown
  }
}

window.tables = {
  /** Each cell's text and colwidth, row by row. */
  cells: () => {
    const rows: { text: string; colwidth: unknown; backgroundColor: unknown }[][] = []
    tableNode().forEach((row) => {
      const cells: { text: string; colwidth: unknown; backgroundColor: unknown }[] = []
      row.forEach((cell) => cells.push({ text: cell.textContent, colwidth: cell.attrs.colwidth, backgroundColor: cell.attrs.backgroundColor }))
      rows.push(cells)
    })
    return rows
  },
  tableAttrs: () => tableNode().attrs,
  imageAttrs: () => view.state.doc.child(3).attrs,
  transactions: () => transactions.length,
  /** The top-level blocks' type names, in order. */
  blocks: () => {
    const names: string[] = []
    view.state.doc.forEach((node) => names.push(node.type.name === "paragraph" ? node.textContent || "(empty)" : node.type.name))
    return names
  },
  selection: () => view.state.selection.toJSON(),
  /** Puts the caret in the document's first paragraph, so no cell is selected. */
  caretOutside: () => view.dispatch(view.state.tr.setSelection(TextSelection.create(view.state.doc, 1))),
}
document.documentElement.dataset.tables = "ready"
