import type { Node } from "prosemirror-model"
import { EditorState, NodeSelection } from "prosemirror-state"
import { describe, expect, it } from "vitest"
import { b } from "../document/testing"
import { autoScrollStep, moveBlock } from "./blockDragHandle"

const { doc, p, hr, img, table, tr, td } = b

const state = (node: Node) => EditorState.create({ doc: node })

describe("moving a block", () => {
  it("moves an image into a table cell", () => {
    const start = doc(img({ src: "a.png" }), table(tr(td(p("x")))))
    // The cell's content starts at 1 (image) + 1 (table) + 1 (row) + 1 (cell).
    const moved = moveBlock(state(start), 0, "image", 4)!
    expect(moved.doc.toJSON()).toEqual(doc(table(tr(td(img({ src: "a.png" }), p("x"))))).toJSON())
    expect(moved.selection).toBeInstanceOf(NodeSelection)
    expect((moved.selection as NodeSelection).node.type.name).toBe("image")
  })

  it("leaves an empty paragraph in a cell that loses its only block", () => {
    const start = doc(table(tr(td(img({ src: "a.png" })))), p("end"))
    const end = start.content.size
    const moved = moveBlock(state(start), 3, "image", end)!
    expect(moved.doc.toJSON()).toEqual(doc(table(tr(td(p()))), p("end"), img({ src: "a.png" })).toJSON())
  })

  it.each([
    ["its own place", 3],
    ["right after itself", 4],
  ])("does nothing for a divider dropped at %s", (_, target) => {
    expect(moveBlock(state(doc(p("a"), hr(), p("b"))), 3, "horizontal_rule", target)).toBeNull()
  })

  it("does nothing when the node at the position is of another type now", () => {
    expect(moveBlock(state(doc(p("a"), hr(), p("b"))), 3, "image", 0)).toBeNull()
  })

  it("moves a divider above the paragraph before it", () => {
    expect(moveBlock(state(doc(p("a"), hr(), p("b"))), 3, "horizontal_rule", 0)!.doc.toJSON()).toEqual(doc(hr(), p("a"), p("b")).toJSON())
  })

  it.each([
    [10, 13],
    [0, 16],
    [-5, 16],
    [47, 1],
  ])("scrolls %i px from the edge by %i px a frame", (distance, step) => expect(autoScrollStep(distance)).toBe(step))
})
