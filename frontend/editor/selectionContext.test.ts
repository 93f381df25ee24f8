import type { Node } from "prosemirror-model"
import { EditorState, TextSelection } from "prosemirror-state"
import { describe, expect, it } from "vitest"
import { b } from "../document/testing"
import { findNodesWithText, getCaretNodeIndex, getSelectedNodeRange, getSelectionContext } from "./selectionContext"

const { doc, p, h1, ul, li } = b

function select(node: Node, from: number, to = from): EditorState {
  return EditorState.create({ doc: node, selection: TextSelection.create(node, from, to) })
}

// "Title" 0..7, "one" 7..12, "two" 12..17: positions in the document below.
const three = doc(h1("Title"), p("one"), p("two"))

describe("getSelectionContext", () => {
  it.each([
    ["an empty selection", 2, 2, null],
    ["blank text only", 8, 8, null],
  ])("is null for %s", (_, from, to, expected) => {
    expect(getSelectionContext(select(three, from, to))).toBe(expected)
  })

  it("is null for a selection of blank text", () => {
    const spaced = doc(p("a"), p("   "), p("b"))
    expect(getSelectionContext(select(spaced, 4, 7))).toBeNull()
  })

  it("gives the text joined by line feeds, its lines and its top-level nodes", () => {
    expect(getSelectionContext(select(three, 3, 15))).toEqual({ text: "tle\none\ntw", startLine: 1, endLine: 3, nodeFrom: 0, nodeTo: 2 })
    expect(getSelectionContext(select(three, 8, 11))).toEqual({ text: "one", startLine: 2, endLine: 2, nodeFrom: 1, nodeTo: 1 })
  })

  it("counts nested blocks' line feeds the same way", () => {
    const listed = doc(p("a"), ul(li(p("b")), li(p("c"))), p("d"))
    const state = select(listed, listed.content.size - 2, listed.content.size - 1)
    expect(getSelectionContext(state)).toMatchObject({ text: "d", startLine: 4, nodeFrom: 2, nodeTo: 2 })
  })
})

describe("getSelectedNodeRange", () => {
  it("leaves out the node after a selection that ends at the document level", () => {
    const state = EditorState.create({ doc: three, selection: TextSelection.between(three.resolve(8), three.resolve(12)) })
    // A text selection cannot end between blocks; build the case from positions directly.
    const atDocumentLevel = { ...state, selection: { from: 8, to: 12 } } as unknown as EditorState
    expect(getSelectedNodeRange(atDocumentLevel)).toEqual({ nodeFrom: 1, nodeTo: 1 })
  })

  it("never reports an end before the start", () => {
    const atStart = { doc: three, selection: { from: 7, to: 7 } } as unknown as EditorState
    expect(getSelectedNodeRange(atStart)).toEqual({ nodeFrom: 1, nodeTo: 1 })
  })
})

describe("getCaretNodeIndex and findNodesWithText", () => {
  it("names the top-level node of the caret", () => {
    expect(getCaretNodeIndex(select(three, 14))).toBe(2)
  })

  it.each([
    ["a snippet in one node", "one", undefined, { nodeFrom: 1, nodeTo: 1 }],
    ["a blank snippet", "  ", undefined, null],
    ["a missing snippet", "four", undefined, null],
    ["a snippet across nodes with a hint of two", "one\ntwo", { nodeFrom: 1, nodeTo: 2 }, { nodeFrom: 1, nodeTo: 2 }],
    ["a hint that does not match: the first window that does", "Title", { nodeFrom: 1, nodeTo: 1 }, { nodeFrom: 0, nodeTo: 0 }],
    ["a hint past the end: searched from the top", "two", { nodeFrom: 5, nodeTo: 5 }, { nodeFrom: 2, nodeTo: 2 }],
  ])("finds %s", (_, snippet, hint, expected) => {
    expect(findNodesWithText(three, snippet, hint)).toEqual(expected)
  })
})
