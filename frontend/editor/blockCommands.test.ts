import type { Node } from "prosemirror-model"
import { EditorState, TextSelection, type Command } from "prosemirror-state"
import { afterEach, describe, expect, it } from "vitest"
import { documentSchema } from "../document"
import { b } from "../document/testing"
import {
  clampTableDimension,
  convertBlock,
  currentAlignment,
  currentBlockItemId,
  boundedTableSize,
  insertDivider,
  setAlignment,
  setHeading,
  type ConversionTarget,
} from "./blockCommands"
import { inputRulesPlugin, spaceRunsInputRules } from "./plugins/inputRules"
import { destroyEditors, mountEditor, typeText } from "./testing"

const { doc, p, h1, h2, ul, ol, li, tasks, task, quote, hr, pre, strong } = b

/** A state over a builder document whose `<a>` (and `<b>`) tags give the selection. */
function stateOf(node: Node): EditorState {
  const tags = (node as Node & { tag: Record<string, number> }).tag
  return EditorState.create({ doc: node, selection: TextSelection.create(node, tags.a, tags.b ?? tags.a) })
}

function applied(command: Command, node: Node): Node | null {
  let result: Node | null = null
  command(stateOf(node), (tr) => (result = tr.doc))
  return result
}

afterEach(destroyEditors)

describe("block conversion", () => {
  const cases: [string, ConversionTarget, Node, Node | null][] = [
    ["a paragraph becomes a heading", { kind: "heading", level: 2 }, doc(p("a<a>b")), doc(h2("ab"))],
    ["a heading keeps its alignment as a paragraph", { kind: "paragraph" }, doc(h1({ align: "center" }, "x<a>")), doc(p({ align: "center" }, "x"))],
    [
      "a bulleted list becomes a to-do list with its items",
      { kind: "wrap", type: "task_list" },
      doc(ul(li(p("o<a>ne")), li(p("two")))),
      doc(tasks(task(p("one")), task(p("two")))),
    ],
    ["a to-do list becomes a numbered list", { kind: "wrap", type: "ordered_list" }, doc(tasks(task({ checked: true }, p("a<a>")))), doc(ol(li(p("a"))))],
    ["the same list type does not apply", { kind: "wrap", type: "bullet_list" }, doc(ul(li(p("a<a>")))), null],
    ["a list item to a heading is lifted out first", { kind: "heading", level: 2 }, doc(ul(li(p("a")), li(p("b<a>")))), doc(ul(li(p("a"))), h2("b"))],
    ["a quote's paragraph becomes a bulleted list outside it", { kind: "wrap", type: "bullet_list" }, doc(quote(p("q<a>"))), doc(ul(li(p("q"))))],
    ["a quote inside a quote does not apply", { kind: "wrap", type: "blockquote" }, doc(quote(p("q<a>"))), null],
    ["a paragraph goes into a quote", { kind: "wrap", type: "blockquote" }, doc(p("q<a>")), doc(quote(p("q")))],
    ["a paragraph as a paragraph changes nothing", { kind: "paragraph" }, doc(p("q<a>")), null],
  ]
  it.each(cases)("%s", (_, target, before, after) => {
    const result = applied(convertBlock(target), before)
    if (after === null) expect(result).toBeNull()
    else expect(result?.toJSON()).toEqual(after.toJSON())
  })

  it("is one undoable step that keeps the caret in the converted text", () => {
    const view = mountEditor(doc(ul(li(p("a")), li(p("bc")))), [], 9)
    convertBlock({ kind: "heading", level: 1 })(view.state, view.dispatch)
    expect(view.state.selection.$from.parent.textContent).toBe("bc")
    expect(view.state.selection.$from.parentOffset).toBe(1)
  })
})

describe("block commands", () => {
  it("a heading loses bold", () => {
    expect(applied(setHeading(1), doc(p(strong("bo<a>ld"), " x")))?.toJSON()).toEqual(doc(h1("bold x")).toJSON())
  })

  it.each([
    ["a divider at the document end", insertDivider, doc(p("<a>")), doc(hr(), p())],
    ["a divider after text", insertDivider, doc(p("text<a>")), doc(p("text"), hr(), p())],
  ])("%s adds a paragraph after it", (_, insert, before, after) => {
    const tr = insert(stateOf(before))
    expect(tr.doc.toJSON()).toEqual(after.toJSON())
  })

  it("bounds a typed table size", () => {
    expect(boundedTableSize({ rows: 100_000, columns: 100_000 })).toEqual({ rows: 1000, columns: 100 })
    expect(boundedTableSize({ rows: 12, columns: 3 })).toEqual({ rows: 12, columns: 3 })
    expect([12.7, 0, -3, Number.NaN].map((value) => clampTableDimension(value, 8))).toEqual([8, 1, 1, 1])
  })

  it.each([
    [doc(h1("a<a>")), "heading-1"],
    [doc(ul(li(p("a<a>")))), "bulleted-list"],
    [doc(quote(tasks(task(p("a<a>"))))), "task-list"],
    [doc(quote(p("a<a>"))), "blockquote"],
    [doc(p("a<a>")), "text"],
  ])("names the current block %#", (node, id) => expect(currentBlockItemId(stateOf(node))).toBe(id))

  it("aligns every textblock of the selection", () => {
    const result = applied(setAlignment("right"), doc(p("a<a>"), pre("code"), h2({ align: "right" }, "b<b>")))
    expect(result?.toJSON()).toEqual(doc(p({ align: "right" }, "a"), pre("code"), h2({ align: "right" }, "b")).toJSON())
    expect(currentAlignment(stateOf(doc(h1({ align: "center" }, "x<a>"))))).toBe("center")
  })
})

describe("input rules", () => {
  const rules = () => {
    const plugin = inputRulesPlugin(documentSchema)
    return [plugin, spaceRunsInputRules(plugin)]
  }
  const typed = (start: Node, text: string) => {
    const view = mountEditor(start, rules())
    typeText(view, text)
    return view.state.doc
  }

  it.each([
    ["# ", doc(h1())],
    ["### x", doc(b.h3("x"))],
    ["#### ", doc(p("#### "))],
    ["- a", doc(ul(li(p("a"))))],
    ["1. a", doc(ol(li(p("a"))))],
    ["4. ", doc(ol({ order: 4 }, li(p())))],
    ["[] a", doc(tasks(task(p("a"))))],
    ["[ ] ", doc(tasks(task(p())))],
    ["--- ", doc(hr(), p())],
    ["----", doc(hr(), p())],
    ["a # ", doc(p("a # "))],
  ])("%j at the start of a block", (text, expected) => {
    expect(typed(doc(p()), text).toJSON()).toEqual(expected.toJSON())
  })

  it("fires no rule inside a code block", () => {
    expect(typed(doc(pre()), "# ").toJSON()).toEqual(doc(pre("# ")).toJSON())
  })

  it("continues a numbered list when the number follows it, else starts a new one", () => {
    const list = ol(li(p("one")), li(p("two")))
    expect(typed(doc(list, p()), "3. ").toJSON()).toEqual(doc(ol(li(p("one")), li(p("two")), li(p()))).toJSON())
    expect(typed(doc(list, p()), "1. ").toJSON()).toEqual(doc(list, ol(li(p()))).toJSON())
  })

  it("runs the rules for Space pressed as a key", () => {
    const view = mountEditor(doc(p("##")), rules())
    const event = new KeyboardEvent("keydown", { key: " ", bubbles: true, cancelable: true })
    view.dom.dispatchEvent(event)
    expect(view.state.doc.toJSON()).toEqual(doc(h2()).toJSON())
    expect(event.defaultPrevented).toBe(true)
  })
})
