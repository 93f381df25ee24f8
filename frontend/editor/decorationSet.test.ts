import type { Node } from "prosemirror-model"
import { Plugin } from "prosemirror-state"
import { Decoration, DecorationSet } from "prosemirror-view"
import { afterEach, describe, expect, it } from "vitest"
import { b } from "../document/testing"
import { canJoinDecorationSets, createDecorationSet, type DecoratedRange } from "./decorationSet"
import { findMatches } from "./plugins/findReplace"
import { destroyEditors, mountEditor } from "./testing"

const { doc, p, h1, hr, img, strong, quote, ul, li, table, tr, td } = b

afterEach(destroyEditors)

interface Range extends DecoratedRange {
  readonly kind?: "node" | "widget"
}

const decorate = (ranges: readonly Range[]) => (from: number, to: number, index: number) => {
  const kind = ranges[index].kind
  if (kind === "node") return Decoration.node(from, to, { class: `node-${index}` }, { index })
  if (kind === "widget") return Decoration.widget(from, () => document.createElement("i"), { index })
  return Decoration.inline(from, to, { class: `inline-${index}` }, { index })
}

const created = (node: Node, ranges: readonly Range[]) => DecorationSet.create(node, ranges.map((range, index) => decorate(ranges)(range.from, range.to, index)))

const described = (set: DecorationSet, from?: number, to?: number) =>
  set.find(from, to).map((decoration) => ({ from: decoration.from, to: decoration.to, spec: decoration.spec, attrs: (decoration as unknown as { type: { attrs?: unknown } }).type.attrs }))

const rendered = (node: Node, set: DecorationSet) => mountEditor(node, [new Plugin({ props: { decorations: () => set } })]).dom.innerHTML

const cats = (node: Node): Range[] => findMatches(node, "cat")

describe("createDecorationSet", () => {
  // Otherwise every set below comes from DecorationSet.create itself, and long documents from the slow path.
  it("joins sets from parts with this version of the library", () => expect(canJoinDecorationSets()).toBe(true))

  const lastChild = (node: Node) => node.content.size - node.lastChild!.nodeSize
  it.each<[string, Node, (node: Node) => readonly Range[]]>([
    ["matches in paragraphs", doc(p("cat one"), p("two cat cat"), p("none")), cats],
    ["matches across marks and beside images", doc(p("c", strong("at"), img({ src: "a.png" }), "cat")), cats],
    ["matches in list items, quotes and table cells", doc(ul(li(p("a cat")), li(p("cat"), ul(li(p("cat cat"))))), quote(p("cat"), quote(p("x cat"))), table(tr(td(p("cat")), td(p("no")), td(p("cat"), p("cat"))))), cats],
    ["matches at the very start and end of the document", doc(p("cat"), p("mid"), p("cat")), cats],
    ["matches ending and starting adjacent top-level nodes", doc(p("cat"), h1("cat"), p("cat"), quote(p("cat"))), cats],
    ["no matches", doc(p("dog"), quote(p("dog"))), cats],
    ["no matches in a document of one empty paragraph", doc(p()), cats],
    ["ranges given out of order", doc(p("cat"), quote(p("cat cat")), p("cat")), (node) => cats(node).reverse()],
    ["the same range twice", doc(p("a cat"), p("cat")), (node) => [...cats(node), ...cats(node)]],
    // Decorations that no single top-level node holds stay the document's own.
    ["a range across blocks, the whole document and a block's bounds", doc(p("one"), quote(p("two")), p("three")), (node) => [{ from: 2, to: 9 }, { from: 0, to: node.content.size }, { from: 5, to: 6 }, { from: 4, to: 11 }]],
    [
      "node decorations at the top level, nested and on a leaf",
      doc(p("one"), quote(p("two")), hr(), p("four")),
      () => [{ from: 0, to: 5, kind: "node" }, { from: 6, to: 11, kind: "node" }, { from: 12, to: 13, kind: "node" }, { from: 1, to: 4, kind: "node" }],
    ],
    ["widgets at the document's ends, between blocks and inside them", doc(p("one"), quote(p("two"))), (node) => [{ from: 0, to: 0, kind: "widget" }, { from: 5, to: 5, kind: "widget" }, { from: 7, to: 7, kind: "widget" }, { from: 2, to: 2, kind: "widget" }, { from: node.content.size, to: node.content.size, kind: "widget" }]],
    ["an empty inline range, which no set keeps", doc(p("one"), p("two")), () => [{ from: 2, to: 2 }, { from: 6, to: 8 }]],
    ["a range in the last top-level node only", doc(p("one"), p("two cat")), (node) => [{ from: lastChild(node) + 5, to: lastChild(node) + 8 }]],
  ])("holds what DecorationSet.create holds, for %s", (_, node, rangesOf) => {
    const ranges = rangesOf(node)
    const built = createDecorationSet(node, ranges, decorate(ranges))
    const expected = created(node, ranges)
    expect(described(built)).toEqual(described(expected))
    for (let from = 0; from <= node.content.size; from += 1) {
      for (const width of [0, 1, 4]) expect(described(built, from, from + width), `${from} to ${from + width}`).toEqual(described(expected, from, from + width))
    }
    expect(rendered(node, built)).toBe(rendered(node, expected))
  })

  it("is the empty set when there is nothing to decorate", () => {
    expect(createDecorationSet(doc(p("x")), [], decorate([]))).toBe(DecorationSet.empty)
    expect(createDecorationSet(doc(p("x")), [{ from: 1, to: 1 }], decorate([{ from: 1, to: 1 }]))).toBe(DecorationSet.empty)
  })
})
