import type { Node } from "prosemirror-model"
import { EditorState, TextSelection } from "prosemirror-state"
import { Transform } from "prosemirror-transform"
import { afterEach, describe, expect, it, vi } from "vitest"
import { documentSchema } from "./schema"
import {
  acceptAllSuggestions,
  collectSuggestionGroups,
  formatOriginalMarks,
  inlineSuggestionOf,
  isDeletedBlock,
  isInsertedBlock,
  keptChildIndexes,
  markSuggested,
  newSuggestionId,
  originalMarksOf,
  rejectAllSuggestions,
  resolveSuggestions,
  suggestionMarkOf,
  visibleText,
  withBlockSuggestion,
  type SuggestionGroup,
} from "./suggestions"
import { b } from "./testing"

const { doc, p, h1, quote, hr, br, ul, li, img, table, tr, td, a, em, strong, color, suggested } = b

const block = (kind: string, id = "s") => ({ suggestion: { id, kind } })
const ins = (id: string, ...content: Parameters<typeof suggested>[1][]) => suggested({ id, kind: "insert" }, ...content)
const del = (id: string, ...content: Parameters<typeof suggested>[1][]) => suggested({ id, kind: "delete" }, ...content)
const fmt = (id: string, original: string | null, ...content: Parameters<typeof suggested>[1][]) =>
  suggested({ id, kind: "format", original }, ...content)

// Groups in a form that reads in a table: parts as [kind, from, to], block parts marked with the node's type.
function summary(groups: readonly SuggestionGroup[]) {
  return groups.map((group) => ({
    id: group.id,
    from: group.from,
    to: group.to,
    parts: group.parts.map((part) =>
      "node" in part ? [part.kind, part.from, part.to, part.node.type.name] : [part.kind, part.from, part.to, part.original],
    ),
  }))
}

function expectSameDocument(actual: Node, expected: Node) {
  actual.check()
  expect(actual.toJSON()).toEqual(expected.toJSON())
  expect(actual.eq(expected)).toBe(true)
}

describe("collectSuggestionGroups", () => {
  it.each<[string, Node, ReturnType<typeof summary>]>([
    ["no suggestions", doc(p("plain ", strong("text"))), []],
    [
      "an inserted paragraph",
      doc(p("a"), p(block("insert", "x"), "new")),
      [{ id: "x", from: 3, to: 8, parts: [["insert", 3, 8, "paragraph"]] }],
    ],
    [
      "a deleted word",
      doc(p("keep ", del("d", "gone"))),
      [{ id: "d", from: 6, to: 10, parts: [["delete", 6, 10, null]] }],
    ],
    [
      "a mark change with its original marks",
      doc(p("x ", fmt("f", '[{"type":"em"}]', strong("bold")))),
      [{ id: "f", from: 3, to: 7, parts: [["format", 3, 7, '[{"type":"em"}]']] }],
    ],
    [
      "an attribute change of a link",
      doc(p(fmt("f", '[{"type":"link","attrs":{"href":"a","title":null}}]', a({ href: "b" }, "go")))),
      [{ id: "f", from: 1, to: 3, parts: [["format", 1, 3, '[{"type":"link","attrs":{"href":"a","title":null}}]']] }],
    ],
    [
      "one id in two paragraphs",
      doc(p(ins("x", "one")), p("middle"), p("two ", ins("x", "more"))),
      [{ id: "x", from: 1, to: 22, parts: [["insert", 1, 4, null], ["insert", 18, 22, null]] }],
    ],
    [
      "one id over text with different marks",
      doc(p(del("x", "a", strong("b")), ins("x", "c"))),
      [{ id: "x", from: 1, to: 4, parts: [["delete", 1, 2, null], ["delete", 2, 3, null], ["insert", 3, 4, null]] }],
    ],
    [
      "adjacent suggestions of two ids",
      doc(p(del("old", "before"), ins("new", "after"))),
      [
        { id: "old", from: 1, to: 7, parts: [["delete", 1, 7, null]] },
        { id: "new", from: 7, to: 12, parts: [["insert", 7, 12, null]] },
      ],
    ],
    [
      "an inserted hard break",
      doc(p("a", ins("x", br()), "b")),
      [{ id: "x", from: 2, to: 3, parts: [["insert", 2, 3, null]] }],
    ],
    [
      "nested blocks of two ids, outer first",
      doc(quote(block("insert", "outer"), p(block("insert", "inner"), "x"))),
      [
        { id: "outer", from: 0, to: 5, parts: [["insert", 0, 5, "blockquote"]] },
        { id: "inner", from: 1, to: 4, parts: [["insert", 1, 4, "paragraph"]] },
      ],
    ],
    [
      "nested blocks of one id",
      doc(quote(block("insert", "q"), p(block("insert", "q"), "x"))),
      [{ id: "q", from: 0, to: 5, parts: [["insert", 0, 5, "blockquote"], ["insert", 1, 4, "paragraph"]] }],
    ],
    [
      "text suggestions inside a suggested block",
      doc(p(block("delete", "b"), "a", ins("t", "b"))),
      [
        { id: "b", from: 0, to: 4, parts: [["delete", 0, 4, "paragraph"]] },
        { id: "t", from: 2, to: 3, parts: [["insert", 2, 3, null]] },
      ],
    ],
    [
      "a later group that starts earlier, sorted by its start",
      doc(p(ins("late", "a")), p(ins("early", "b")), p(ins("late", "c"))),
      [
        { id: "late", from: 1, to: 8, parts: [["insert", 1, 2, null], ["insert", 7, 8, null]] },
        { id: "early", from: 4, to: 5, parts: [["insert", 4, 5, null]] },
      ],
    ],
    [
      "blocks deep in a list and a table",
      doc(ul(li(p("a"), ul(li(p(block("delete", "l"), "b"))))), table(tr(td(hr(block("insert", "t")))))),
      [
        { id: "l", from: 7, to: 10, parts: [["delete", 7, 10, "paragraph"]] },
        { id: "t", from: 17, to: 18, parts: [["insert", 17, 18, "horizontal_rule"]] },
      ],
    ],
  ])("finds %s", (_name, document, expected) => {
    expect(summary(collectSuggestionGroups(document))).toEqual(expected)
  })

  it.each<[string, Node]>([
    ["a mark with an empty id", doc(p(suggested({ id: "", kind: "insert" }, "x")))],
    ["a mark of an unknown kind", doc(p(suggested({ id: "a", kind: "replace" }, "x")))],
    ["a block attribute of an unknown kind", doc(p(block("move"), "x"))],
    ["a block attribute that is a reference text", doc(p({ suggestion: "insert:a" }, "x"))],
    ["a block attribute without an id", doc(p({ suggestion: { kind: "insert" } }, "x"))],
  ])("ignores %s", (_name, document) => {
    expect(collectSuggestionGroups(document)).toEqual([])
    expect(rejectAllSuggestions(document)).toBe(document)
  })
})

describe("accepting and rejecting every suggestion", () => {
  // Each row: the document with suggestions, then as it reads when they are all accepted, then when they are
  // all rejected, which is the document before the suggestions were made.
  it.each<[string, Node, Node, Node]>([
    [
      "an inserted paragraph and a deleted word",
      doc(p("Keep ", del("d", "this"), " text"), p(block("insert", "i"), "Added")),
      doc(p("Keep  text"), p("Added")),
      doc(p("Keep this text")),
    ],
    [
      "a replaced word",
      doc(p("The ", del("r", "old"), ins("r", "new"), " word")),
      doc(p("The new word")),
      doc(p("The old word")),
    ],
    [
      "a word made bold",
      doc(p("a ", fmt("f", "[]", strong("word")), " b")),
      doc(p("a ", strong("word"), " b")),
      doc(p("a word b")),
    ],
    [
      "bold changed to italic over a link",
      doc(p(fmt("f", '[{"type":"link","attrs":{"href":"x","title":null}},{"type":"strong"}]', a({ href: "x" }, em("w"))))),
      doc(p(a({ href: "x" }, em("w")))),
      doc(p(a({ href: "x" }, strong("w")))),
    ],
    [
      "a changed link address",
      doc(p("go ", fmt("f", '[{"type":"link","attrs":{"href":"https://a.example","title":null}}]', a({ href: "https://b.example" }, "here")))),
      doc(p("go ", a({ href: "https://b.example" }, "here"))),
      doc(p("go ", a({ href: "https://a.example" }, "here"))),
    ],
    [
      "a changed text colour",
      doc(p(fmt("f", '[{"type":"text_color","attrs":{"className":"text-red-400"}}]', color({ className: "text-blue-600" }, "hue")))),
      doc(p(color({ className: "text-blue-600" }, "hue"))),
      doc(p(color({ className: "text-red-400" }, "hue"))),
    ],
    [
      "one id in two paragraphs",
      doc(p("a", ins("x", "b")), p(del("x", "c"), "d")),
      doc(p("ab"), p("d")),
      doc(p("a"), p("cd")),
    ],
    [
      "adjacent suggestions of several ids",
      doc(p(ins("a", "1"), del("b", "2"), ins("c", "3"), del("d", "4"))),
      doc(p("13")),
      doc(p("24")),
    ],
    [
      "an inserted hard break",
      doc(p("line", ins("x", br(), "next"))),
      doc(p("line", br(), "next")),
      doc(p("line")),
    ],
    [
      "an inserted quote holding an inserted paragraph",
      doc(p("before"), quote(block("insert", "q"), p(block("insert", "p"), "inside"))),
      doc(p("before"), quote(p("inside"))),
      doc(p("before")),
    ],
    [
      "a deleted quote holding a deleted paragraph of the same id",
      doc(quote(block("delete", "q"), p(block("delete", "q"), "gone")), p("after")),
      doc(p("after")),
      doc(quote(p("gone")), p("after")),
    ],
    [
      "an inserted paragraph inside a deleted quote",
      doc(quote(block("delete", "q"), p("old"), p(block("insert", "n"), "new"))),
      doc(p()),
      doc(quote(p("old"))),
    ],
    [
      "text suggestions inside a deleted block",
      doc(p(block("delete", "b"), "a", ins("t", "b"), del("u", "c")), p("z")),
      doc(p("z")),
      doc(p("ac"), p("z")),
    ],
    [
      "the document's only block, inserted",
      doc(p(block("insert"), "all new")),
      doc(p("all new")),
      doc(p()),
    ],
    [
      "the only block of a table cell, inserted",
      doc(table(tr(td(p(block("insert"), "cell")), td(p("b"))))),
      doc(table(tr(td(p("cell")), td(p("b"))))),
      doc(table(tr(td(p()), td(p("b"))))),
    ],
    [
      "the first paragraph of a list item, inserted",
      doc(ul(li(p(block("insert"), "first"), ul(li(p("nested")))))),
      doc(ul(li(p("first"), ul(li(p("nested")))))),
      doc(ul(li(p(), ul(li(p("nested")))))),
    ],
    [
      "an inserted table and a deleted rule and image",
      doc(p("a"), table(block("insert", "t"), tr(td(p("x")))), hr(block("delete", "h")), img({ src: "i.png", ...block("delete", "m") })),
      doc(p("a"), table(tr(td(p("x"))))),
      doc(p("a"), hr(), img({ src: "i.png" })),
    ],
    [
      "a deleted heading keeping its other attributes when rejected",
      doc(h1({ level: 1, align: "center", ...block("delete") }, "Title"), p("x")),
      doc(p("x")),
      doc(h1({ level: 1, align: "center" }, "Title"), p("x")),
    ],
  ])("%s", (_name, suggestedDoc, accepted, rejected) => {
    expectSameDocument(rejectAllSuggestions(suggestedDoc), rejected)
    expectSameDocument(acceptAllSuggestions(EditorState.create({ doc: suggestedDoc })).doc, accepted)
  })

  it.each<[string, string | null]>([
    ["not JSON", "{not json"],
    ["a JSON object, not an array", '{"type":"em"}'],
    ["an unknown mark type", '[{"type":"sparkle"}]'],
    ["a mark without its required attribute", '[{"type":"link"}]'],
    ["a list of names", '["em"]'],
    ["missing", null],
  ])("rejects a format suggestion whose original is %s to no marks at all", (_name, original) => {
    const suggestedDoc = doc(p("a ", fmt("f", original, strong(em("word"))), " b"))
    expectSameDocument(rejectAllSuggestions(suggestedDoc), doc(p("a word b")))
  })

  it("rejects every suggestion of an edit back to the original document, node for node", () => {
    const original = doc(
      h1("Plan"),
      p("We ", strong("ship"), " on Monday."),
      ul(li(p("one")), li(p("two"))),
      table(tr(td(p("cell")))),
    )
    const edited = doc(
      h1(block("insert", "h"), "New heading"),
      h1("Plan"),
      p("We ", fmt("f", '[{"type":"strong"}]', em("ship")), " on ", del("d", "Monday"), ins("d", "Friday"), "."),
      ul(li(p("one")), li(p("two", ins("i", " and three")))),
      p(block("insert", "p"), "Added"),
      table(tr(td(p(del("c", "cell"))))),
    )
    const rejected = rejectAllSuggestions(edited)
    rejected.check()
    expect(rejected.eq(original)).toBe(true)
    expect(rejected.childCount).toBe(original.childCount)
    rejected.forEach((child, _offset, index) => expect(child.eq(original.child(index))).toBe(true))
  })

  it("returns the same document and state when there is nothing to resolve", () => {
    const document = doc(p("plain"))
    const state = EditorState.create({ doc: document })
    expect(rejectAllSuggestions(document)).toBe(document)
    expect(acceptAllSuggestions(state)).toBe(state)
  })

  it("accepts all in one step of history and keeps the selection where it was in the text", () => {
    const document = doc(p("ab", del("d", "cd"), "ef"), p(block("delete", "x"), "gone"), p("tail"))
    const state = EditorState.create({
      doc: document,
      selection: TextSelection.create(document, 6, 7),
    })
    const accepted = acceptAllSuggestions(state)
    expectSameDocument(accepted.doc, doc(p("abef"), p("tail")))
    expect(accepted.selection.from).toBe(4)
    expect(accepted.selection.to).toBe(5)
    expect(accepted.doc.textBetween(accepted.selection.from, accepted.selection.to)).toBe("f")
    expect(state.doc).toBe(document)
  })
})

describe("resolveSuggestions", () => {
  const document = doc(p(ins("a", "one"), " ", del("b", "two")), p(block("insert", "c"), "three"))

  it.each<[string, string[], "accept" | "reject", Node]>([
    ["accepts one group and leaves the others", ["b"], "accept", doc(p(ins("a", "one"), " "), p(block("insert", "c"), "three"))],
    ["rejects one group and leaves the others", ["a"], "reject", doc(p(" ", del("b", "two")), p(block("insert", "c"), "three"))],
    ["accepts two groups", ["a", "c"], "accept", doc(p("one ", del("b", "two")), p("three"))],
    ["rejects two groups", ["b", "c"], "reject", doc(p(ins("a", "one"), " two"))],
    ["does nothing without groups", [], "accept", document],
  ])("%s", (_name, ids, mode, expected) => {
    const groups = collectSuggestionGroups(document).filter((group) => ids.includes(group.id))
    const transform = new Transform(document)
    expect(resolveSuggestions(transform, groups, mode)).toBe(transform)
    expectSameDocument(transform.doc, expected)
  })

  it("maps only through its own steps when the transaction already holds some", () => {
    const transform = new Transform(document).insert(1, documentSchema.text("Start "))
    const groups = collectSuggestionGroups(transform.doc)
    resolveSuggestions(transform, groups, "reject")
    expectSameDocument(transform.doc, doc(p("Start  two")))
  })
})

describe("suggestion vocabulary of nodes", () => {
  it.each<[string, Node, { id: string; kind: string } | null, boolean]>([
    ["an inserted text", p(ins("a1", "x")).firstChild!, { id: "a1", kind: "insert" }, true],
    ["a format text", p(fmt("f", "[]", "x")).firstChild!, { id: "f", kind: "format" }, true],
    ["a plain text", p(strong("x")).firstChild!, null, false],
    ["a mark with an unknown kind", p(suggested({ id: "a", kind: "other" }, "x")).firstChild!, null, true],
  ])("reads the inline suggestion of %s", (_name, node, expected, hasMark) => {
    expect(inlineSuggestionOf(node)).toEqual(expected)
    expect(suggestionMarkOf(node)?.type.name ?? null).toBe(hasMark ? "suggestion" : null)
  })

  it.each<[string, Node, boolean, boolean]>([
    ["an inserted block", p(block("insert")), true, false],
    ["a deleted block", hr(block("delete")), false, true],
    ["a format block", p(block("format")), false, false],
    ["an invalid attribute", p({ suggestion: { id: "", kind: "delete" } }), false, false],
    ["a plain block", p(), false, false],
  ])("tells %s", (_name, node, inserted, deleted) => {
    expect([isInsertedBlock(node), isDeletedBlock(node)]).toEqual([inserted, deleted])
  })

  it("keeps the indexes of children that are not deleted blocks", () => {
    const node = doc(p("a"), p(block("delete"), "b"), p(block("insert"), "c"), hr(block("delete")), p({ suggestion: { id: "", kind: "delete" } }))
    expect(keptChildIndexes(node)).toEqual([0, 2, 4])
  })

  it.each<[string, Node, string]>([
    ["a paragraph whose last letter is deleted", p("a", del("d", "b")), "a"],
    ["inserted and formatted text", p(ins("i", "new"), " ", fmt("f", "[]", strong("bold"))), "new bold"],
    ["nested blocks", quote(p("x", del("d", "y")), ul(li(p(del("d", "gone"), "z")))), "xz"],
    ["a deletion mark with an invalid id", p(suggested({ id: "", kind: "delete" }, "stays")), "stays"],
    ["no text", hr(), ""],
  ])("reads the visible text of %s", (_name, node, text) => {
    expect(visibleText(node)).toBe(text)
  })

  it("sets and clears a block suggestion, keeping the node's other attributes and content", () => {
    const heading = h1({ level: 1, align: "right" }, "T", strong("x"))
    const marked = withBlockSuggestion(heading, { id: "n", kind: "insert" })
    expect(marked.attrs).toEqual({ level: 1, align: "right", suggestion: { id: "n", kind: "insert" } })
    expect(marked.content.eq(heading.content)).toBe(true)
    expect(withBlockSuggestion(marked, null).eq(heading)).toBe(true)
  })

  it.each<[string, Node]>([
    ["a list item", li(p("x"))],
    ["a table cell", td(p("x"))],
    ["a text", p("x").firstChild!],
  ])("leaves %s without the block attribute unchanged", (_name, node) => {
    expect(withBlockSuggestion(node, { id: "n", kind: "insert" })).toBe(node)
  })

  it("marks every inline child of a fragment as suggested, keeping its marks", () => {
    const fragment = p("a", strong("b"), br(), a({ href: "x" }, "c")).content
    const marked = markSuggested(fragment, { id: "m", kind: "insert" })
    const paragraph = documentSchema.nodes.paragraph.create(null, marked)
    expect(paragraph.eq(p(ins("m", "a", strong("b"), br(), a({ href: "x" }, "c"))))).toBe(true)
  })

  it("writes a node's marks without its suggestion as the original of a format suggestion, and reads them back", () => {
    const node = p(fmt("f", "[]", a({ href: "x" }, strong(color({ className: "text-red-400" }, "w"))))).firstChild!
    const original = formatOriginalMarks(node)
    expect(original).toBe(
      '[{"type":"link","attrs":{"href":"x","title":null}},{"type":"strong"},{"type":"text_color","attrs":{"className":"text-red-400"}}]',
    )
    const marks = originalMarksOf({ original }, doc(p()))
    expect(marks.map((mark) => mark.type.name)).toEqual(["link", "strong", "text_color"])
    expect(marks.every((mark) => mark.type.schema === documentSchema)).toBe(true)
    expect(formatOriginalMarks(p("plain").firstChild!)).toBe("[]")
  })
})

describe("newSuggestionId", () => {
  afterEach(() => {
    vi.useRealTimers()
  })

  it("writes the time in base 36 followed by a counter that grows by one", () => {
    vi.useFakeTimers()
    vi.setSystemTime(1_700_000_000_000)
    const time = (1_700_000_000_000).toString(36)
    const first = newSuggestionId()
    const second = newSuggestionId()
    expect(first.startsWith(time) && second.startsWith(time)).toBe(true)
    expect(Number.parseInt(second.slice(time.length), 36)).toBe(Number.parseInt(first.slice(time.length), 36) + 1)
    expect(second).toMatch(/^[0-9a-z]+$/)
    expect(first).not.toBe(second)
  })
})
