import { afterEach, describe, expect, it, vi } from "vitest"
import type { Node } from "prosemirror-model"
import { EditorState } from "prosemirror-state"
import { EditorView } from "prosemirror-view"
import { documentSchema } from "../../document"
import { createBreakOffsetMap } from "./breaks"
import { createGeometryCache, createMeasureState, enumerateCandidates, measureSlice, type NodeGeometry } from "./measure"

const { nodes } = documentSchema
const paragraph = (text: string) => nodes.paragraph.create(null, text ? documentSchema.text(text) : null)

function geometry(width = 700): NodeGeometry {
  return { revision: 0, width, height: 10, blockAnchorOffset: 0, lines: [], previous: null, next: null }
}

describe("enumerateCandidates", () => {
  const row = (cells: number) => nodes.table_row.create(null, Array.from({ length: cells }, () => nodes.table_cell.create(null, paragraph("c"))))
  const doc = nodes.doc.create(null, [
    paragraph("a"),
    nodes.bullet_list.create(null, [nodes.list_item.create(null, [paragraph("b"), paragraph("c")])]),
    nodes.code_block.create(null, documentSchema.text("x")),
    nodes.table.create(null, [row(2), row(3)]),
  ])
  const listed = (start: number) =>
    Array.from(enumerateCandidates(doc, start), (candidate) => [candidate.node.type.name, candidate.pos, candidate.keepTogether, candidate.breakPos ?? null, candidate.breakPlacement ?? null, candidate.tableColumnCount ?? null])

  it("yields textblocks, keep-together blocks (a code block among them) and table rows in order", () => {
    expect(listed(0)).toEqual([
      ["paragraph", 0, false, null, null, null],
      ["paragraph", 5, false, null, null, null],
      ["paragraph", 8, false, null, null, null],
      ["code_block", 13, true, null, null, null],
      ["table_row", 17, true, 16, "block", 2],
      ["table_row", 29, true, 29, "table-row", 3],
    ])
  })

  it("starts with the node that contains or follows the start", () => {
    // The paragraph at 5 ends at 8: it is passed.
    expect(listed(8).map(([name, pos]) => [name, pos])).toEqual([["paragraph", 8], ["code_block", 13], ["table_row", 17], ["table_row", 29]])
    expect(listed(30).map(([name, pos]) => [name, pos])).toEqual([["table_row", 29]])
  })
})

describe("createGeometryCache", () => {
  it("answers an entry for its node object, revision and width within 0.5 px", () => {
    const cache = createGeometryCache()
    const node = paragraph("a")
    cache.set(node, geometry(700))
    expect(cache.get(node, 700.4)).toBeDefined()
    expect(cache.get(node, 700.6)).toBeUndefined()
    expect(cache.get(paragraph("a"), 700)).toBeUndefined()
    cache.setRevision(1)
    expect(cache.get(node, 700)).toBeUndefined()
  })

  it("drops the nodes around an edit and keeps those farther away", () => {
    const items = ["a", "b", "c", "d", "e", "f", "g"].map((text) => nodes.list_item.create(null, paragraph(text)))
    const list = nodes.bullet_list.create(null, items)
    const far = paragraph("far")
    const doc = nodes.doc.create(null, [far, paragraph("near"), list])
    const cache = createGeometryCache()
    const all = [far, doc.child(1), list, ...items, ...items.map((item) => item.firstChild!)]
    for (const node of all) cache.set(node, geometry())
    // Inside the fourth item's paragraph: the list starts at 11, each item takes 5.
    const inFourth = 11 + 1 + 3 * 5 + 2
    expect(doc.resolve(inFourth).parent.textContent).toBe("d")
    cache.invalidateAround(doc, inFourth)
    const kept = (node: Node) => cache.get(node, 700) !== undefined
    expect(kept(far)).toBe(true)
    expect([kept(doc.child(1)), kept(list)]).toEqual([false, false])
    // The list's first and last items (the list is the edit's neighbour in the document) and the items
    // around the edited one.
    expect(items.map(kept)).toEqual([false, true, false, false, false, true, false])
    expect(items.map((item) => kept(item.firstChild!))).toEqual([false, true, false, false, false, true, false])
  })
})

// A view over a document of dividers whose boxes are given, enough for measuring keep-together blocks.
function viewWithBoxes(doc: Node, boxes: Map<number, { top: number; height: number }>): EditorView {
  const dom = document.createElement("div")
  dom.getBoundingClientRect = () => DOMRect.fromRect({ x: 0, y: 0, width: 700, height: 2000 })
  const elements = new Map<number, HTMLElement>()
  for (const [pos, box] of boxes) {
    const element = document.createElement("hr")
    element.getBoundingClientRect = () => DOMRect.fromRect({ x: 0, y: box.top, width: 700, height: box.height })
    elements.set(pos, element)
  }
  return {
    state: EditorState.create({ doc }),
    dom,
    nodeDOM: (pos: number) => elements.get(pos) ?? null,
    coordsAtPos: (pos: number) => ({ top: boxes.get(pos)?.top ?? 0, bottom: 0, left: 0, right: 0 }),
  } as unknown as EditorView
}

describe("measureSlice", () => {
  it("never takes one position's gap for another position holding the same node object", () => {
    // One divider object X and one Y, each standing twice: X Y ... X Y, with different gaps between them.
    const x = nodes.horizontal_rule.create()
    const y = nodes.horizontal_rule.create()
    const doc = nodes.doc.create(null, [x, y, x, y])
    const boxes = new Map([
      [0, { top: 0, height: 10 }],
      [1, { top: 20, height: 10 }],
      [2, { top: 100, height: 10 }],
      [3, { top: 150, height: 10 }],
    ])
    const view = viewWithBoxes(doc, boxes)
    const cache = createGeometryCache()
    const tops = () => measureSlice(createMeasureState(view, 0, createBreakOffsetMap([]), cache, Number.POSITIVE_INFINITY)).candidates.map((candidate) => candidate.top)
    expect(tops()).toEqual([0, 20, 100, 150])
    // The second run chains cached geometry where it can; every top must still be its own.
    expect(tops()).toEqual([0, 20, 100, 150])
  })
})

describe("measureSlice in a rendered document", () => {
  afterEach(() => {
    vi.restoreAllMocks()
    delete (Range.prototype as { getClientRects?: unknown }).getClientRects
  })

  it("finds each position's own element where one node object stands at several positions", () => {
    // X stands twice at the top level, A twice inside a list: each element is given a box by its place in
    // the page, and every candidate must be measured at its own.
    const x = paragraph("x")
    const a = paragraph("a")
    const doc = nodes.doc.create(null, [
      x,
      nodes.bullet_list.create(null, [nodes.list_item.create(null, a), nodes.list_item.create(null, a)]),
      nodes.horizontal_rule.create(),
      x,
    ])
    const view = new EditorView(document.createElement("div"), { state: EditorState.create({ doc }) })
    const blocks = () => Array.from(view.dom.querySelectorAll("p, hr"))
    // jsdom lays nothing out: text has no boxes, so each textblock is one line as tall as its box.
    Object.defineProperty(Range.prototype, "getClientRects", { configurable: true, value: () => [] })
    vi.spyOn(HTMLElement.prototype, "getBoundingClientRect").mockImplementation(function (this: HTMLElement) {
      const index = blocks().indexOf(this)
      return index < 0 ? DOMRect.fromRect({ x: 0, y: 0, width: 700, height: 1000 }) : DOMRect.fromRect({ x: 0, y: index * 100, width: 700, height: 20 })
    })
    const measured = measureSlice(createMeasureState(view, 0, createBreakOffsetMap([]), createGeometryCache(), Number.POSITIVE_INFINITY))
    expect(measured.candidates.map((candidate) => [candidate.pos, candidate.top])).toEqual([
      [0, 0],
      [4, 100],
      [9, 200],
      [15, 300],
      [16, 400],
    ])
    view.destroy()
  })
})
