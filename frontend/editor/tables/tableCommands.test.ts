import type { Node } from "prosemirror-model"
import { EditorState, TextSelection, type Command, type Transaction } from "prosemirror-state"
import { history, undo } from "prosemirror-history"
import { CellSelection } from "prosemirror-tables"
import { describe, expect, it } from "vitest"
import { b } from "../../document/testing"
import * as commands from "./tableCommands"

const { doc, p, table, tr, td } = b
const red = { color: "border-red-400", width: 2, style: "solid" as const }

/** A 3 × 3 table whose cells read a1 … c3 (row letter, column number), between two paragraphs. */
function grid(cellAttrs: (row: number, column: number) => Record<string, unknown> = () => ({})): Node {
  const rows = ["a", "b", "c"].map((letter, row) => tr(...[1, 2, 3].map((number, column) => td(cellAttrs(row, column), p(`${letter}${number}`)))))
  return doc(p("before"), table(...rows), p("after"))
}

/**
 * A table with merged cells, as Word files bring them:
 *   m m x
 *   p q r
 *   p s t
 */
function merged(): Node {
  return doc(
    table(tr(td({ colspan: 2 }, p("m")), td(p("x"))), tr(td({ rowspan: 2 }, p("p")), td(p("q")), td(p("r"))), tr(td(p("s")), td(p("t")))),
    p("after"),
  )
}

function cellPos(node: Node, text: string): number {
  let found = -1
  node.descendants((child, pos) => {
    if (found < 0 && child.type.name === "table_cell" && child.textContent === text) found = pos
    return found < 0
  })
  if (found < 0) throw new Error(`no cell ${text}`)
  return found
}

/** A state with the caret in cell `anchor`, or a cell selection from `anchor` to `head`. */
function stateAt(node: Node, anchor: string, head?: string): EditorState {
  const selection = head
    ? CellSelection.create(node, cellPos(node, anchor), cellPos(node, head))
    : TextSelection.create(node, cellPos(node, anchor) + 2)
  return EditorState.create({ doc: node, selection, plugins: [history()] })
}

function run(command: Command, state: EditorState): EditorState {
  let next: Transaction | null = null
  expect(command(state, (tr) => (next = tr))).toBe(true)
  return state.apply(next!)
}

/** The table's cell texts, row by row; null when the document holds no table. */
function texts(state: EditorState): string[][] | null {
  const tableNode = state.doc.firstChild?.type.name === "table" ? state.doc.firstChild : state.doc.maybeChild(1)
  if (tableNode?.type.name !== "table") return null
  const rows: string[][] = []
  tableNode.forEach((row) => {
    const cells: string[] = []
    row.forEach((cell) => cells.push(cell.textContent))
    rows.push(cells)
  })
  return rows
}

/** The texts of the selected cells, row by row. */
function selectedTexts(state: EditorState): string[] {
  const { selection } = state
  expect(selection).toBeInstanceOf(CellSelection)
  const cells: string[] = []
  ;(selection as CellSelection).forEachCell((cell) => cells.push(cell.textContent))
  return cells
}

function cellAttrs(state: EditorState, text: string): Record<string, unknown> {
  return state.doc.nodeAt(cellPos(state.doc, text))!.attrs
}

describe("table commands on a table without merged cells", () => {
  it("insert a row after the last one, copying its widths and side borders, and select the new row", () => {
    const state = stateAt(grid((row) => (row === 2 ? { colwidth: [120], borderLeft: red, borderRight: red, borderTop: red } : {})), "c2")
    const next = run(commands.insertRowAfter, state)
    expect(texts(next)).toEqual([["a1", "a2", "a3"], ["b1", "b2", "b3"], ["c1", "c2", "c3"], ["", "", ""]])
    const tableNode = next.doc.child(1)
    tableNode.child(3).forEach((cell) => {
      expect(cell.attrs).toMatchObject({ colwidth: [120], borderLeft: red, borderRight: red, borderTop: null })
    })
    expect(selectedTexts(next)).toEqual(["", "", ""])
  })

  it.each([
    ["insert row before", commands.insertRowBefore, [["a1", "a2", "a3"], ["", "", ""], ["b1", "b2", "b3"], ["c1", "c2", "c3"]]],
    ["insert column before", commands.insertColumnBefore, [["a1", "", "a2", "a3"], ["b1", "", "b2", "b3"], ["c1", "", "c2", "c3"]]],
    ["insert column after", commands.insertColumnAfter, [["a1", "a2", "", "a3"], ["b1", "b2", "", "b3"], ["c1", "c2", "", "c3"]]],
    ["delete rows", commands.deleteRows, [["a1", "a2", "a3"], ["c1", "c2", "c3"]]],
    ["delete columns", commands.deleteColumns, [["a1", "a3"], ["b1", "b3"], ["c1", "c3"]]],
    ["move rows up", commands.moveRowsUp, [["b1", "b2", "b3"], ["a1", "a2", "a3"], ["c1", "c2", "c3"]]],
    ["move columns right", commands.moveColumnsRight, [["a1", "a3", "a2"], ["b1", "b3", "b2"], ["c1", "c3", "c2"]]],
  ])("%s from cell b2", (_, command, expected) => {
    expect(texts(run(command, stateAt(grid(), "b2")))).toEqual(expected)
  })

  it("insert a column copying the top and bottom borders of each row's cell at that place", () => {
    const next = run(commands.insertColumnAfter, stateAt(grid((_, column) => (column === 2 ? { borderTop: red, borderRight: red } : {})), "b3"))
    next.doc.child(1).forEach((row) => expect(row.child(3).attrs).toMatchObject({ borderTop: red, borderRight: null }))
    expect(selectedTexts(next)).toEqual(["", "", ""])
  })

  it("duplicate rows and columns insert fresh copies after the originals and select the copies", () => {
    const rows = run(commands.duplicateRows, stateAt(grid(), "a2", "b3"))
    expect(texts(rows)).toEqual([["a1", "a2", "a3"], ["b1", "b2", "b3"], ["a1", "a2", "a3"], ["b1", "b2", "b3"], ["c1", "c2", "c3"]])
    expect(selectedTexts(rows)).toEqual(["a2", "a3", "b2", "b3"])
    const tableNode = rows.doc.child(1)
    expect(tableNode.child(2).child(0)).not.toBe(tableNode.child(0).child(0))

    const columns = run(commands.duplicateColumns, stateAt(grid(), "b1", "c2"))
    expect(texts(columns)).toEqual([["a1", "a2", "a1", "a2", "a3"], ["b1", "b2", "b1", "b2", "b3"], ["c1", "c2", "c1", "c2", "c3"]])
    expect(selectedTexts(columns)).toEqual(["b1", "b2", "c1", "c2"])
  })

  it("moved rows and columns stay selected", () => {
    expect(selectedTexts(run(commands.moveRowsDown, stateAt(grid(), "a1", "b2")))).toEqual(["a1", "a2", "b1", "b2"])
    expect(selectedTexts(run(commands.moveColumnsLeft, stateAt(grid(), "b2", "c3")))).toEqual(["b2", "b3", "c2", "c3"])
  })

  it.each([
    ["moving the first row up", commands.moveRowsUp, "a2"],
    ["moving the last row down", commands.moveRowsDown, "c2"],
    ["moving the first column left", commands.moveColumnsLeft, "b1"],
    ["moving the last column right", commands.moveColumnsRight, "b3"],
  ])("%s does not apply", (_, command, cell) => {
    expect(command(stateAt(grid(), cell))).toBe(false)
  })

  it("deleting rows selects the cell now at the first deleted place, clamped to the table", () => {
    expect(selectedTexts(run(commands.deleteRows, stateAt(grid(), "b3", "c3")))).toEqual(["a3"])
    expect(selectedTexts(run(commands.deleteColumns, stateAt(grid(), "a2", "a3")))).toEqual(["a1"])
  })

  it.each([
    ["every row", commands.deleteRows, "a1", "c2"],
    ["every column", commands.deleteColumns, "b1", "b3"],
  ])("deleting %s deletes the table", (_, command, anchor, head) => {
    const next = run(command, stateAt(grid(), anchor, head))
    expect(texts(next)).toBeNull()
    expect(next.doc.textContent).toBe("beforeafter")
  })

  it("set attributes merges into every selected cell; clear content keeps attributes", () => {
    const coloured = run(commands.setCellAttributes({ backgroundColor: "bg-red-100" }), stateAt(grid(), "a2", "b3"))
    expect(["a2", "a3", "b2", "b3"].map((text) => cellAttrs(coloured, text).backgroundColor)).toEqual(Array(4).fill("bg-red-100"))
    expect(cellAttrs(coloured, "a1").backgroundColor).toBeNull()
    expect(selectedTexts(coloured)).toEqual(["a2", "a3", "b2", "b3"])

    const cleared = run(commands.clearCellContent, stateAt(coloured.doc, "a2", "a3"))
    expect(texts(cleared)![0]).toEqual(["a1", "", ""])
    expect(cleared.doc.child(1).child(0).child(1).attrs.backgroundColor).toBe("bg-red-100")
  })

  it("every command is one undo step", () => {
    const all = [
      commands.insertRowBefore, commands.insertRowAfter, commands.insertColumnBefore, commands.insertColumnAfter,
      commands.duplicateRows, commands.duplicateColumns, commands.moveRowsUp, commands.moveRowsDown,
      commands.moveColumnsLeft, commands.moveColumnsRight, commands.deleteRows, commands.deleteColumns,
      commands.clearCellContent, commands.setCellAttributes({ backgroundColor: "bg-red-100" }),
      commands.applyBorderPreset("all", red), commands.deleteTable,
    ]
    for (const command of all) {
      const state = stateAt(grid(), "b2")
      const undone = run(undo, run(command, state))
      expect(undone.doc.eq(state.doc)).toBe(true)
    }
  })

  it("no command applies outside a table", () => {
    const state = EditorState.create({ doc: grid(), selection: TextSelection.create(grid(), 2) })
    for (const command of [commands.insertRowAfter, commands.deleteColumns, commands.clearCellContent, commands.applyBorderPreset("all", red)]) {
      expect(command(state)).toBe(false)
    }
  })
})

describe("border presets", () => {
  const sides = ["borderTop", "borderRight", "borderBottom", "borderLeft"] as const
  // Every cell's drawn sides as "T", "R", "B", "L" letters, row by row.
  function drawn(state: EditorState): string[][] {
    const rows: string[][] = []
    state.doc.child(1).forEach((row) => {
      const cells: string[] = []
      row.forEach((cell) => cells.push(sides.filter((side) => cell.attrs[side]).map((side) => side[6]).join("")))
      rows.push(cells)
    })
    return rows
  }

  it.each([
    ["all", "b2", "c3", [["", "B", "B"], ["R", "RB", "RB"], ["R", "RB", "RB"]]],
    ["inner", "a1", "b3", [["RB", "RB", "B"], ["R", "R", ""], ["", "", ""]]],
    ["horizontal", "a1", "c1", [["B", "", ""], ["B", "", ""], ["", "", ""]]],
    ["vertical", "b1", "b3", [["", "", ""], ["R", "R", ""], ["", "", ""]]],
    ["outer", "b3", "c3", [["", "", "B"], ["", "R", "R"], ["", "R", "RB"]]],
    ["left", "a1", "a1", [["L", "", ""], ["", "", ""], ["", "", ""]]],
    ["top", "a2", "a2", [["", "T", ""], ["", "", ""], ["", "", ""]]],
    ["right", "c3", "c3", [["", "", ""], ["", "", ""], ["", "", "R"]]],
    ["bottom", "b1", "b2", [["", "", ""], ["B", "B", ""], ["", "", ""]]],
  ] as const)("%s from %s to %s", (preset, anchor, head, expected) => {
    const next = run(commands.applyBorderPreset(preset, red), stateAt(grid(), anchor, head))
    expect(drawn(next)).toEqual(expected)
    expect(selectedTexts(next)).toEqual(selectedTexts(stateAt(grid(), anchor, head)))
  })

  it("the all preset on the whole table draws the top and left lines on row 0 and column 0", () => {
    const next = run(commands.applyBorderPreset("all", red), stateAt(grid(), "a1", "c3"))
    expect(drawn(next)).toEqual([["TRBL", "TRB", "TRB"], ["RBL", "RB", "RB"], ["RBL", "RB", "RB"]])
    expect(cellAttrs(next, "a1").borderTop).toEqual(red)
  })

  it("outer borders on a rectangle starting at column 2 put its left line on column 1's right border", () => {
    const next = run(commands.applyBorderPreset("outer", red), stateAt(grid(), "a3", "a3"))
    expect(cellAttrs(next, "a2").borderRight).toEqual(red)
    expect(cellAttrs(next, "a3").borderLeft).toBeNull()
  })

  it("none clears every line inside and around the selection, and only those", () => {
    const boxed = run(commands.applyBorderPreset("all", red), stateAt(grid(), "a1", "c3"))
    const next = run(commands.applyBorderPreset("none", red), stateAt(boxed.doc, "b2", "b2"))
    expect(drawn(next)).toEqual([["TRBL", "TR", "TRB"], ["BL", "", "RB"], ["RBL", "RB", "RB"]])
  })

  it("drops left and top borders off selected cells that are not in column 0 or row 0", () => {
    const state = stateAt(grid(() => ({ borderLeft: red, borderTop: red })), "a1", "b2")
    const next = run(commands.applyBorderPreset("right", red), state)
    expect(drawn(next)).toEqual([["TL", "TR", "TL"], ["L", "R", "TL"], ["TL", "TL", "TL"]])
  })
})

describe("table queries", () => {
  it("the current border is the first drawn, non-transparent one; the colour is the top-left cell's", () => {
    const transparent = { color: "transparent", width: 1 }
    const node = grid((row, column) => {
      if (row === 0 && column === 1) return { borderTop: transparent, borderBottom: { color: "border-main", width: 0 }, backgroundColor: "bg-blue-100" }
      if (row === 0 && column === 2) return { borderLeft: red }
      return {}
    })
    expect(commands.currentSelectionBorder(stateAt(node, "a2", "b3"))).toEqual(red)
    expect(commands.currentSelectionBorder(stateAt(node, "b1", "c3"))).toBeNull()
    expect(commands.currentCellColor(stateAt(node, "a2", "b3"))).toBe("bg-blue-100")
    expect(commands.currentCellColor(stateAt(node, "a1"))).toBeNull()
  })
})

describe("table commands on a table with merged cells", () => {
  it.each([
    ["delete columns at the last column", commands.deleteColumns, "x", [["m"], ["p", "q"], ["s"]]],
    ["delete columns at the middle column", commands.deleteColumns, "q", [["m", "x"], ["p", "r"], ["t"]]],
    ["delete rows at the first row", commands.deleteRows, "x", [["p", "q", "r"], ["s", "t"]]],
    ["insert column after", commands.insertColumnAfter, "q", [["m", "", "x"], ["p", "q", "", "r"], ["s", "", "t"]]],
    ["insert row before", commands.insertRowBefore, "q", [["m", "x"], ["", "", ""], ["p", "q", "r"], ["s", "t"]]],
  ])("%s goes through the table's map and keeps every other column's content", (_, command, cell, expected) => {
    const next = run(command, stateAt(merged(), cell))
    const cells = texts(next)!
    expect(cells.map((row) => row.filter(Boolean))).toEqual(expected.map((row) => row.filter(Boolean)))
  })

  it("deleting every column deletes the table", () => {
    expect(texts(run(commands.deleteColumns, stateAt(merged(), "m", "t")))).toBeNull()
  })

  it.each([
    ["move columns left", commands.moveColumnsLeft],
    ["move columns right", commands.moveColumnsRight],
    ["move rows up", commands.moveRowsUp],
    ["move rows down", commands.moveRowsDown],
    ["duplicate rows", commands.duplicateRows],
    ["duplicate columns", commands.duplicateColumns],
    ["a border preset", commands.applyBorderPreset("outer", red)],
  ])("%s does not apply", (_, command) => {
    expect(command(stateAt(merged(), "q"))).toBe(false)
    expect(command(stateAt(merged(), "q", "t"))).toBe(false)
  })

  it("set attributes and clear content reach the real cells of the rectangle only", () => {
    const state = stateAt(merged(), "q", "t")
    const coloured = run(commands.setCellAttributes({ backgroundColor: "bg-red-100" }), state)
    expect(["q", "r", "s", "t"].map((text) => cellAttrs(coloured, text).backgroundColor)).toEqual(Array(4).fill("bg-red-100"))
    expect(["m", "x", "p"].map((text) => cellAttrs(coloured, text).backgroundColor)).toEqual([null, null, null])
    expect(texts(run(commands.clearCellContent, state))).toEqual([["m", "x"], ["p", "", ""], ["", ""]])
    expect(commands.currentCellColor(stateAt(coloured.doc, "q", "t"))).toBe("bg-red-100")
  })
})

describe("inserting a table", () => {
  it("puts a rows × columns table at the selection, a paragraph after it and the caret in its first cell", () => {
    const node = doc(p("x"))
    const state = EditorState.create({ doc: node, selection: TextSelection.create(node, 2) })
    const next = state.apply(commands.insertTable(state, { rows: 2, columns: 4 }))
    expect(texts(next)).toEqual([["", "", "", ""], ["", "", "", ""]])
    expect(next.doc.lastChild!.type.name).toBe("paragraph")
    expect(next.selection.$head.node(-1).type.name).toBe("table_cell")
    expect(next.selection.from).toBe(next.doc.child(0).nodeSize + 4)
  })

  it("sizes below one or not a number give one row or column", () => {
    const tableNode = commands.createTable({ rows: 0, columns: Number.NaN })
    expect([tableNode.childCount, tableNode.child(0).childCount]).toEqual([1, 1])
  })
})
