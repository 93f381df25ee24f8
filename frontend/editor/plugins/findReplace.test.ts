import { Fragment, type Node } from "prosemirror-model"
import { undo, redo, history } from "prosemirror-history"
import { EditorState, type Transaction } from "prosemirror-state"
import { Transform, type Mapping } from "prosemirror-transform"
import type { DecorationSet, EditorView } from "prosemirror-view"
import { afterEach, describe, expect, it } from "vitest"
import { b } from "../../document/testing"
import { destroyEditors, mountEditor, typeText } from "../testing"
import { findMatches, findReplaceKey, findReplacePlugin, findReplaceUpdateEvent, findState, foldCase, replaceAllMatches, replaceCurrentMatch, setFindQuery, stepFindMatch, type FindMatch, type FindState } from "./findReplace"

const { doc, p, br, img, strong, a, suggested, h1, h2, quote, ul, li, table, tr, td } = b

afterEach(destroyEditors)

const texts = (node: Node, query: string) => findMatches(node, query).map(({ from, to }) => node.textBetween(from, to))

describe("matching", () => {
  it.each([
    ["any case", doc(p("ab AB aB")), "Ab", ["ab", "AB", "aB"]],
    ["without overlaps", doc(p("aaaa")), "aa", ["aa", "aa"]],
    ["across text nodes of one run", doc(p("bo", strong("ld"), " bold")), "bold", ["bold", "bold"]],
    ["never across a hard break", doc(p("wo", br(), "rd word")), "word", ["word"]],
    ["never across blocks", doc(p("wo"), p("rd")), "word", []],
    ["nothing for an empty query", doc(p("x")), "", []],
    ["after a character that lengthens when lower-cased", doc(p("İstanbul x")), "x", ["x"]],
    ["the lengthening character itself", doc(p("aİb")), "İ", ["İ"]],
    ["past astral characters", doc(p("😀 Ünïcode 😀 ünÏcode")), "ÜNÏCODE", ["Ünïcode", "ünÏcode"]],
  ])("finds %s", (_, node, query, expected) => expect(texts(node, query)).toEqual(expected))

  it("maps folded offsets back to their characters", () => {
    const folded = foldCase("İx")
    expect(folded.text).toBe("i\u0307x")
    expect(Array.from(folded.starts!)).toEqual([0, 0, 1])
    expect(foldCase("plain").starts).toBeNull()
  })

  it("finds matches on both sides of an image and in every block", () => {
    const node = doc(h1("Cat"), p("cat", img({ src: "a.png" }), "CAT"))
    expect(findMatches(node, "cat").map(({ from }) => from)).toEqual([1, 6, 10])
  })
})

describe("replacing", () => {
  const mount = (node: Node) => mountEditor(node, [history(), findReplacePlugin()])

  it("replaces after a lengthening character without drifting", () => {
    const view = mount(doc(p("İstanbul x")))
    setFindQuery(view, "x")
    replaceCurrentMatch(view, "y")
    expect(view.state.doc.textContent).toBe("İstanbul y")
  })

  it("replacing the first of three makes the former second active", () => {
    const view = mount(doc(p("one two one two one")))
    setFindQuery(view, "ONE")
    replaceCurrentMatch(view, "1")
    expect(view.state.doc.textContent).toBe("1 two one two one")
    const { activeIndex, matches } = findState(view.state)
    expect([activeIndex, matches.length]).toEqual([0, 2])
    expect(matches[0].from).toBe(view.state.doc.textContent.indexOf("one") + 1)
  })

  it("keeps the marks of the replaced text", () => {
    const view = mount(doc(p("a ", strong("bold"), " b")))
    setFindQuery(view, "bold")
    replaceCurrentMatch(view, "strong")
    expect(view.state.doc.toJSON()).toEqual(doc(p("a ", strong("strong"), " b")).toJSON())
  })

  it("replaces all in one undo step and puts the caret at the first", () => {
    const view = mount(doc(p("x cat"), p("cat and cat")))
    setFindQuery(view, "cat")
    replaceAllMatches(view, "dog")
    expect(view.state.doc.textBetween(0, view.state.doc.content.size, "|")).toBe("x dog|dog and dog")
    expect(view.state.selection.from).toBe(3)
    undo(view.state, view.dispatch)
    expect(view.state.doc.textBetween(0, view.state.doc.content.size, "|")).toBe("x cat|cat and cat")
  })

  it("steps around the matches and follows typing", () => {
    const view = mount(doc(p("a a a")))
    setFindQuery(view, "a")
    stepFindMatch(view, -1)
    expect(findState(view.state).activeIndex).toBe(2)
    stepFindMatch(view, 1)
    expect(findState(view.state).activeIndex).toBe(0)
    const reported: FindState[] = []
    view.dom.addEventListener(findReplaceUpdateEvent, (event) => reported.push((event as CustomEvent<FindState>).detail))
    typeText(view, " a")
    expect(findState(view.state).matches).toHaveLength(4)
    expect(reported.at(-1)?.matches).toHaveLength(4)
    expect(view.dom.querySelectorAll(".pm-find-match")).toHaveLength(4)
    expect(view.dom.querySelectorAll(".pm-find-match-active")).toHaveLength(1)
  })
})

describe("replacing all", () => {
  // Replace-all as first written, a step per match from the last: the reference for the document and the
  // mapping. It costs matches times blocks, so in a long document it runs on each top-level block alone,
  // which gives the same blocks: each of its steps changes only the textblock of its match.
  const oneByOne = (tr: Transform, matches: readonly FindMatch[], text: string) => {
    for (let index = matches.length - 1; index >= 0; index -= 1) {
      const { from, to } = matches[index]
      const marks = tr.doc.resolve(from).marksAcross(tr.doc.resolve(to)) ?? []
      if (text === "") tr.delete(from, to)
      else tr.replaceWith(from, to, tr.doc.type.schema.text(text, marks))
    }
    return tr
  }
  const blockByBlock = (node: Node, query: string, text: string) => {
    const blocks: Node[] = []
    node.forEach((block) => {
      const alone = doc(block)
      blocks.push(oneByOne(new Transform(alone), findMatches(alone, query), text).doc.firstChild!)
    })
    return node.copy(Fragment.fromArray(blocks))
  }

  // An editor without a page: replace-all needs only the state and dispatch, and a long document is not drawn.
  const headless = (node: Node, query: string) => {
    const view = {
      state: EditorState.create({ doc: node, plugins: [history(), findReplacePlugin()] }),
      dispatched: [] as Transaction[],
      dispatch: (transaction: Transaction) => {
        view.dispatched.push(transaction)
        view.state = view.state.apply(transaction)
      },
    }
    view.dispatch(view.state.tr.setMeta(findReplaceKey, { type: "set-query", query }))
    return view
  }
  const replaceAll = (node: Node, query: string, text: string) => {
    const view = headless(node, query)
    replaceAllMatches(view as unknown as EditorView, text)
    return { view, tr: view.dispatched.at(-1)! }
  }
  const positions = (node: Node) => Array.from({ length: node.content.size + 1 }, (_, pos) => pos)
  const mapped = (mapping: Mapping, node: Node) => positions(node).flatMap((pos) => [mapping.map(pos, -1), mapping.map(pos, 1)])

  const link = { href: "https://example.com" }
  const inserted = { id: "s1", kind: "insert" }
  it.each<[string, Node, string, string]>([
    ["in several blocks", doc(p("x cat"), p("cat and cat")), "cat", "dog"],
    ["keeping the marks of the replaced text", doc(p("a ", strong("bold"), " b", a(link, "bold"))), "bold", "strong"],
    ["taking the marks where a match across text nodes starts", doc(p("bo", strong("ld"), " bo", strong("LD"), "x")), "bold", "x"],
    ["after a character that lengthens when lower-cased", doc(p("İstanbul x")), "x", "y"],
    ["a lengthening character and past astral characters", doc(p("aİb 😀 Ünïcode 😀 ünÏcode İ")), "ünÏcode", "code"],
    ["nested in lists, quotes and table cells", doc(p("Cat"), ul(li(p("a cat"))), quote(p("cat"), quote(p("x ca", strong("t")))), table(tr(td(p("cat")), td(p("no")))), p("cat")), "cat", "dog"],
    ["around hard breaks and an image", doc(p("cat", br(), "CAT", br(), "cat"), img({ src: "a.png" }), p("cat")), "cat", "dog"],
    ["by nothing, emptying a block", doc(p("cat"), p("a cat b cat")), "cat", ""],
    ["by nothing, matches side by side", doc(p("aaaa", strong("a")), p("a")), "a", ""],
    ["by text that holds the query", doc(p("cat cat"), p("concat")), "cat", "concatenate"],
    // A suggestion mark does not extend past its end: a replacement keeps it only when what follows has it,
    // and what follows a match is the next one's replacement when the two touch.
    ["a suggestion at the end of a block, matches side by side", doc(p("x ", suggested(inserted, "aa"))), "a", "b"],
    ["a suggestion followed by more of it", doc(p(suggested(inserted, "a ab"), " z")), "a", "c"],
    ["a suggestion followed by a touching match outside it", doc(p(suggested(inserted, "a"), "a")), "a", "c"],
  ])("replaces %s as a step per match from the last would", (_, node, query, text) => {
    const before = findMatches(node, query)
    const reference = oneByOne(new Transform(node), before, text)
    const { view, tr } = replaceAll(node, query, text)
    expect(view.state.doc.toJSON()).toEqual(reference.doc.toJSON())
    expect(mapped(tr.mapping, node)).toEqual(mapped(reference.mapping, node))
    expect(findState(view.state)).toMatchObject({ activeIndex: 0, matches: findMatches(reference.doc, query) })
    undo(view.state, view.dispatch)
    expect(view.state.doc.toJSON()).toEqual(node.toJSON())
    redo(view.state, view.dispatch)
    expect(view.state.doc.toJSON()).toEqual(reference.doc.toJSON())
  })

  // Thousands of blocks and tens of thousands of matches: a step per match takes seconds here, and runs out
  // of memory in a long manuscript.
  const longDocument = (blocks: number) => {
    const children: Node[] = []
    for (let index = 0; index < blocks; index += 1) {
      const suggestion = { id: `s${index}`, kind: "insert" }
      if (index % 10 === 0) children.push(h2(`Part ${index}`))
      else if (index % 10 === 1) children.push(ul(li(p("The list")), li(p("none here"))))
      else if (index % 10 === 2) children.push(quote(p("quoted, the", strong(" other"))))
      else if (index % 10 === 3) children.push(table(tr(td(p("the")), td(p("x")))))
      else if (index % 10 === 4) children.push(img({ src: "a.png" }))
      else children.push(p("The theme of the ", strong("then"), " other", a(link, " the"), suggested(suggestion, "the"), " the", suggested(suggestion, "the x")))
    }
    return doc(...children)
  }
  it.each([["the end"], [""]])("replaces all in a long document in a few steps, as a step per match would (%j)", (text) => {
    const node = longDocument(5000)
    const matches = findMatches(node, "the")
    expect(matches.length).toBeGreaterThan(20000)
    const { view, tr } = replaceAll(node, "the", text)
    const expected = blockByBlock(node, "the", text)
    expect(view.state.doc.eq(expected)).toBe(true)
    expect(tr.steps.length).toBeLessThan(matches.length / 100)
    // The blocks without a match stay the same objects: later work compares top-level nodes by identity.
    const kept = Array.from({ length: node.childCount }, (_, index) => index).filter((index) => findMatches(doc(node.child(index)), "the").length === 0)
    expect(kept.length).toBeGreaterThan(0)
    expect(kept.every((index) => view.state.doc.child(index) === node.child(index))).toBe(true)
    // The mapping may take a step's span as replaced whole, but a block boundary it keeps must land where
    // that boundary now is; between the steps' spans lie the widest gaps, here each across whole blocks.
    const starts = (of: Node) => {
      const result = [0]
      of.forEach((child) => result.push(result.at(-1)! + child.nodeSize))
      return result
    }
    const after = starts(expected)
    const keptBoundaries = starts(node).flatMap((pos, index) => {
      const result = tr.mapping.mapResult(pos)
      return result.deleted ? [] : [[result.pos, after[index]]]
    })
    expect(keptBoundaries.length).toBeGreaterThanOrEqual(tr.steps.length + 1)
    expect(keptBoundaries.filter(([pos, expectedPos]) => pos !== expectedPos)).toEqual([])
    expect(view.state.selection.from).toBe(matches[0].from)
    expect(findState(view.state)).toMatchObject({ query: "the", activeIndex: 0, matches: findMatches(expected, "the") })
    undo(view.state, view.dispatch)
    expect(view.state.doc.eq(node)).toBe(true)
    redo(view.state, view.dispatch)
    expect(view.state.doc.eq(expected)).toBe(true)
  })
})

describe("highlights", () => {
  it("are drawn on every match, nested ones too, with the active one set apart", () => {
    const view = mountEditor(doc(p("Cat"), ul(li(p("a cat"))), quote(p("cat"), quote(p("x ca", strong("t")))), table(tr(td(p("cat")), td(p("no")))), p("cat")), [findReplacePlugin()])
    const drawn = () => Array.from(view.dom.querySelectorAll(".pm-find-match"), (element) => (element.classList.contains("pm-find-match-active") ? `[${element.textContent}]` : element.textContent))
    setFindQuery(view, "cat")
    expect(drawn()).toEqual(["[Cat]", "cat", "cat", "ca", "t", "cat", "cat"])
    stepFindMatch(view, -1)
    expect(drawn()).toEqual(["Cat", "cat", "cat", "ca", "t", "cat", "[cat]"])
    setFindQuery(view, "zebra")
    expect(drawn()).toEqual([])
  })
})

describe("matches and highlights after changes", () => {
  // The matches and highlights of each state are taken over from the state before, redrawn where the
  // change was; they must be those a search afresh finds and shows.
  const start = () => doc(p("cat one"), p("two cat cat"), h1("no match"), p("three"), p("cat four"))
  const nth = (node: Node, n: number) => {
    let pos = 0
    for (let i = 0; i < n; i++) pos += node.child(i).nodeSize
    return pos
  }
  const shown = (state: EditorState) =>
    ((findReplacePlugin().props.decorations!.call(findReplacePlugin(), state) as DecorationSet | null)?.find() ?? [])
      .map((decoration) => [decoration.from, decoration.to, (decoration as unknown as { type: { attrs: { class: string } } }).type.attrs.class])
      .sort((x, y) => Number(x[0]) - Number(y[0]))
  const afresh = (state: EditorState) => {
    const { query, activeIndex } = findState(state)
    let fresh = EditorState.create({ doc: state.doc, plugins: [findReplacePlugin()] })
    fresh = fresh.apply(fresh.tr.setMeta(findReplaceKey, { type: "set-query", query }))
    return fresh.apply(fresh.tr.setMeta(findReplaceKey, { type: "set-active-index", activeIndex }))
  }
  it.each<[string, (state: EditorState) => Transaction]>([
    ["text typed in a block without a match", (state) => state.tr.insertText("x", nth(state.doc, 3) + 1)],
    ["a match typed into a block", (state) => state.tr.insertText(" cat", nth(state.doc, 3) + 6)],
    ["the block of the active match deleted", (state) => state.tr.delete(nth(state.doc, 1), nth(state.doc, 2))],
    ["a match broken up", (state) => state.tr.insertText("-", nth(state.doc, 1) + 7)],
    ["blocks joined into one", (state) => state.tr.delete(nth(state.doc, 1) - 1, nth(state.doc, 1) + 1)],
    ["a block inserted at the start", (state) => state.tr.insert(0, p("cat"))],
    ["the document replaced by its own blocks", (state) => state.tr.replaceWith(0, state.doc.content.size, state.doc.content)],
    ["the active match replaced", (state) => state.tr.insertText("dog", findState(state).matches[findState(state).activeIndex].from, findState(state).matches[findState(state).activeIndex].to).setMeta(findReplaceKey, { type: "set-active-index", activeIndex: findState(state).activeIndex })],
  ])("after %s, with each match active in turn, the highlights are those of a fresh search", (_, change) => {
    for (const active of [0, 1, 2, 3]) {
      let state = EditorState.create({ doc: start(), plugins: [findReplacePlugin()] })
      state = state.apply(state.tr.setMeta(findReplaceKey, { type: "set-query", query: "CAT" }))
      state = state.apply(state.tr.setMeta(findReplaceKey, { type: "set-active-index", activeIndex: active }))
      shown(state)
      state = state.apply(change(state))
      // The changed document's index is built from the one before; a copy of it is searched from nothing.
      expect(findState(state).matches).toEqual(findMatches(state.schema.nodeFromJSON(state.doc.toJSON()), "CAT"))
      expect(shown(state)).toEqual(shown(afresh(state)))
      for (let index = 0; index < findState(state).matches.length; index++) {
        state = state.apply(state.tr.setMeta(findReplaceKey, { type: "set-active-index", activeIndex: index }))
        expect(shown(state)).toEqual(shown(afresh(state)))
      }
    }
  })
})
