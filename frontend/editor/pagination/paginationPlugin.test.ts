import { describe, expect, it } from "vitest"
import type { Node } from "prosemirror-model"
import { EditorState, NodeSelection, TextSelection, type Transaction } from "prosemirror-state"
import type { DecorationSet, EditorView } from "prosemirror-view"
import { documentSchema } from "../../document"
import type { PageBreak } from "./breaks"
import { paginationKey, paginationPlugin, setPaginationEnabled, type PaginationMeta } from "./paginationPlugin"

const { nodes, marks } = documentSchema
const paragraph = (text: string) => nodes.paragraph.create(null, documentSchema.text(text))
// Positions: paragraph "one two" at 0 (text 1..8), paragraph "three" at 9 (text 10..15), end 16.
const doc = nodes.doc.create(null, [paragraph("one two"), paragraph("three"), nodes.horizontal_rule.create()])

function stateWith(document: Node = doc): EditorState {
  return EditorState.create({ doc: document, plugins: [paginationPlugin()] })
}

function meta(state: EditorState, value: PaginationMeta): EditorState {
  return state.apply(state.tr.setMeta(paginationKey, value).setMeta("addToHistory", false))
}

const plugin = (state: EditorState) => paginationKey.getState(state)!
const widgets = (state: EditorState) =>
  plugin(state)
    .decorations.find()
    .sort((a, b) => a.from - b.from)
    .map((decoration) => decoration.spec.key as string)

const layout: PageBreak[] = [
  { pos: 5, spacerHeight: 150, spacerOffset: 0, placement: "inline" },
  { pos: 9, spacerHeight: 160.5, spacerOffset: 6, placement: "block" },
]

function laidOut(): EditorState {
  return meta(meta(stateWith(), { type: "set-enabled", enabled: true }), { type: "apply-layout", breaks: layout })
}

// A view for `setPaginationEnabled`: it only reads the state and dispatches.
function fakeView(state: EditorState): EditorView & { state: EditorState } {
  const view = {
    state,
    dispatch(tr: Transaction) {
      view.state = view.state.apply(tr)
    },
  }
  return view as unknown as EditorView & { state: EditorState }
}

describe("the pagination state", () => {
  it("measures from the start once enabled, and is ready with widgets once a layout is applied", () => {
    const enabled = meta(stateWith(), { type: "set-enabled", enabled: true })
    expect(plugin(enabled)).toMatchObject({ enabled: true, status: "measuring", dirtyFrom: 0, hasLayout: false })
    const ready = laidOut()
    expect(plugin(ready)).toMatchObject({ status: "ready", dirtyFrom: null, hasLayout: true, breaks: layout })
    expect(widgets(ready)).toEqual(["page-break:inline:5:150:0", "page-break:block:9:160.5:0"])
    const same = meta(ready, { type: "apply-layout", breaks: layout.map((item) => ({ ...item, spacerHeight: item.spacerHeight + 0.25 })) })
    expect(plugin(same).decorations).toBe(plugin(ready).decorations)
  })

  it("keeps the breaks while disabled and is ready again at once when enabled without edits", () => {
    const disabled = meta(laidOut(), { type: "set-enabled", enabled: false })
    expect(plugin(disabled)).toMatchObject({ status: "disabled", hasLayout: true, breaks: layout })
    expect(widgets(disabled)).toEqual([])
    const again = meta(disabled, { type: "set-enabled", enabled: true })
    expect(plugin(again)).toMatchObject({ status: "ready", dirtyFrom: null })
    expect(widgets(again)).toHaveLength(2)
  })

  it("measures edits made while disabled once enabled again, from where they were made", () => {
    const disabled = meta(laidOut(), { type: "set-enabled", enabled: false })
    const edited = disabled.apply(disabled.tr.insertText("!", 12))
    expect(plugin(edited).dirtyFrom).toBe(12)
    const again = meta(edited, { type: "set-enabled", enabled: true })
    expect(plugin(again)).toMatchObject({ status: "measuring", dirtyFrom: 12 })
    expect(widgets(again)).toHaveLength(2)
  })

  it("drops everything measured on invalidation", () => {
    const invalid = meta(laidOut(), { type: "invalidate-layout" })
    expect(plugin(invalid)).toMatchObject({ status: "measuring", dirtyFrom: 0, layoutRevision: 1, hasLayout: false })
    expect(widgets(invalid)).toEqual([])
  })

  it("maps inline breaks before and block breaks after text typed at their position, and stays ready", () => {
    const ready = laidOut()
    const typedAtInline = ready.apply(ready.tr.insertText("x", 5))
    expect(plugin(typedAtInline).breaks.map((item) => item.pos)).toEqual([5, 10])
    expect(plugin(typedAtInline)).toMatchObject({ status: "ready", dirtyFrom: 5 })
    const typedAtBlock = ready.apply(ready.tr.insert(9, paragraph("new")))
    expect(plugin(typedAtBlock).breaks.map((item) => item.pos)).toEqual([5, 14])
    // The widget of the block break follows its break, not the inserted paragraph's start.
    expect(widgets(typedAtBlock)).toEqual(["page-break:inline:5:150:0", "page-break:block:14:160.5:0"])
  })

  // Mark and attribute steps have empty step maps: the first difference of the contents is measured again.
  it.each([
    ["bold", (state: EditorState) => state.tr.addMark(11, 14, marks.strong.create()), 11],
    ["a link", (state: EditorState) => state.tr.addMark(2, 4, marks.link.create({ href: "https://example.com/" })), 2],
    ["an attribute", (state: EditorState) => state.tr.setNodeAttribute(9, "align", "center"), 9],
  ])("measures again after %s", (_name, change, dirtyFrom) => {
    const ready = laidOut()
    const tr = change(ready)
    expect(plugin(ready.apply(tr)).dirtyFrom).toBe(dirtyFrom)
  })

  it("moves a divider's node selection after it when the page view is enabled", () => {
    const withParagraph = EditorState.create({ doc: nodes.doc.create(null, [...doc.children, paragraph("end")]), plugins: [paginationPlugin()] })
    const view = fakeView(withParagraph.apply(withParagraph.tr.setSelection(NodeSelection.create(withParagraph.doc, 16))))
    setPaginationEnabled(view, true)
    expect(plugin(view.state).enabled).toBe(true)
    expect(view.state.selection).not.toBeInstanceOf(NodeSelection)
    expect(view.state.selection.from).toBe(18)
    const before = view.state
    setPaginationEnabled(view, true)
    expect(view.state).toBe(before)
  })

  it("paints a non-empty selection while enabled, and nothing while disabled", () => {
    const decorationsOf = (state: EditorState) => paginationKey.get(state)!.props.decorations!.call(paginationKey.get(state)!, state) as DecorationSet
    const ready = laidOut()
    expect(decorationsOf(ready)).toBe(plugin(ready).decorations)
    const selecting = ready.apply(ready.tr.setSelection(TextSelection.create(ready.doc, 2, 12)))
    const painted = decorationsOf(selecting).find().filter((decoration) => decoration.spec.pageBreak !== true)
    expect(painted.map((decoration) => [decoration.from, decoration.to])).toEqual([[2, 12]])
    const disabled = meta(selecting, { type: "set-enabled", enabled: false })
    expect(decorationsOf(disabled).find()).toEqual([])
  })
})
