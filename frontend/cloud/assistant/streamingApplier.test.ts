import { afterEach, beforeEach, describe, expect, it, vi } from "vitest"
import type { Node } from "prosemirror-model"
import { history, redo, undo } from "prosemirror-history"
import type { EditorView } from "prosemirror-view"
import { collectSuggestionGroups } from "../../document"
import { b } from "../../document/testing"
import { acceptAllReviews, rejectAllReviews } from "../../editor/editReview"
import { applyInlineAiEdit } from "./inlineEdit"
import { partialTarget, revealUnits, RevealPace } from "./reveal"
import { StreamingEditApplier } from "./streamingApplier"
import { reviewView, ScriptedScheduler } from "./testing"
import type { AiEdit } from "./vocabulary"

const { doc, p, h2, hr, ul, li, table, tr, td, strong, em, suggested } = b

const run = (text: string, marks: unknown[] = []) => ({ marks, text })
const words = (text: string, type = "text") => ({ type, align: "left", content: [run(text)] })
const replace = (start: number, deleteCount: number, expect: string, nodes: unknown[], index?: number) =>
  ({ start, deleteCount, expect, nodes, ...(index === undefined ? {} : { index }) }) as AiEdit
const markEdit = (start: number, find: string, mark: unknown, extra: Record<string, unknown> = {}) =>
  ({ start, cell: null, find, remove: false, mark, ...extra }) as AiEdit
const textEdit = (start: number, find: string, replacement: string, extra: Record<string, unknown> = {}) =>
  ({ start, cell: null, find, replace: replacement ? [run(replacement)] : [], ...extra }) as AiEdit
const inserted = (id: string) => ({ suggestion: { id, kind: "insert" } })

const json = (node: Node) => node.toJSON()
let views: EditorView[] = []

function viewOf(start: Node): EditorView {
  const view = reviewView(start)
  views.push(view)
  return view
}

async function applyAll(start: Node, edits: AiEdit[]) {
  const view = viewOf(start)
  const applier = new StreamingEditApplier(view, { shouldPace: () => false, scheduler: new ScriptedScheduler() })
  const outcome = await applier.finish(edits)
  return { view, outcome }
}

function resolvedCopy(view: EditorView, resolve: (view: EditorView) => boolean): Node {
  const copy = viewOf(view.state.doc)
  resolve(copy)
  return copy.state.doc
}

beforeEach(() => {
  vi.spyOn(console, "warn").mockImplementation(() => {})
})
afterEach(() => {
  for (const view of views) view.destroy()
  views = []
  document.body.replaceChildren()
  vi.restoreAllMocks()
})

const border = { color: "border-red-400", width: 2, style: "solid" }
const layoutTable = () =>
  table({ width: 500, widthAnchor: "left" }, tr(td({ colwidth: [200], backgroundColor: "bg-red-200" }, p("Name")), td({ colwidth: [300], borderTop: border }, p("Age"))))

describe("edits applied as suggestions: accepting gives the edit, rejecting gives back the original", () => {
  it.each<[string, Node, AiEdit[], Node]>([
    ["a replaced paragraph", doc(p("Alpha"), p("Beta")), [replace(1, 1, "Beta", [words("Better")])], doc(p("Alpha"), p("Better"))],
    ["an insertion between nodes", doc(p("A"), p("B")), [replace(1, 0, "", [words("X"), { type: "divider" }])], doc(p("A"), p("X"), hr(), p("B"))],
    ["an insertion at the end", doc(p("A")), [replace(1, 0, "", [words("Z", "heading-2")])], doc(p("A"), h2("Z"))],
    ["a deletion", doc(p("A"), p("B")), [replace(0, 1, "A", [])], doc(p("B"))],
    [
      "two edits, the second shifted by the first's growth",
      doc(p("A"), p("B"), p("C")),
      [replace(0, 1, "A", [words("A2"), words("A3")]), replace(2, 1, "C", [words("C2")])],
      doc(p("A2"), p("A3"), p("B"), p("C2")),
    ],
    [
      "a table keeping its layout",
      doc(p("Before"), layoutTable()),
      [replace(1, 1, "Name", [{ type: "table", rows: [[{ content: [run("Who")], background: null, borders: null }, { content: [run("Years")], background: null, borders: null }]] }])],
      doc(p("Before"), table({ width: 500, widthAnchor: "left" }, tr(td({ colwidth: [200], backgroundColor: "bg-red-200" }, p("Who")), td({ colwidth: [300], borderTop: border }, p("Years"))))),
    ],
    [
      "a list replaced",
      doc(ul(li(p("one")))),
      [replace(0, 1, "one", [{ type: "bulleted-list", items: [{ checked: false, content: [run("uno")], items: [{ checked: false, content: [run("dos")] }] }] }])],
      doc(ul(li(p("uno"), ul(li(p("dos")))))),
    ],
    ["a mark edit on two occurrences", doc(p("Alpha"), p("Beta ta")), [markEdit(1, "ta", { type: "bold" })], doc(p("Alpha"), p("Be", strong("ta"), " ", strong("ta")))],
    ["a mark removed", doc(p(strong("bold"), " text")), [{ ...markEdit(0, "bold", { type: "bold" }), remove: true } as AiEdit], doc(p("bold text"))],
    ["a text edit", doc(p("Alpha")), [textEdit(0, "pha", "PHA")], doc(p("AlPHA"))],
    ["a text edit deleting", doc(p("Alpha beta")), [textEdit(0, " beta", "")], doc(p("Alpha"))],
    ["a text edit across two blocks", doc(quote2()), [textEdit(0, "one\ntwo", "both")], doc(b.quote(p(), p("both")))],
    [
      "a text edit after a growing replace",
      doc(p("Alpha"), p("Beta")),
      [replace(0, 1, "Alpha", [words("One"), words("Two")]), textEdit(1, "Beta", "Bet")],
      doc(p("One"), p("Two"), p("Bet")),
    ],
    [
      "a text edit in a table cell",
      doc(table(tr(td(p("a")), td(p("a b"))))),
      [textEdit(0, "a", "c", { cell: { row: 0, col: 1 } })],
      doc(table(tr(td(p("a")), td(p("c b"))))),
    ],
  ])("%s", async (_name, start, edits, accepted) => {
    const { view, outcome } = await applyAll(start, edits)
    expect(outcome).toEqual({ applied: edits.length, refused: [] })
    expect(json(resolvedCopy(view, acceptAllReviews))).toEqual(json(accepted))
    expect(json(resolvedCopy(view, rejectAllReviews))).toEqual(json(start))
  })

  it("changes a fresh insertion plainly, inside its own group", async () => {
    const { view } = await applyAll(doc(p(inserted("g1"), "New words")), [markEdit(0, "New", { type: "italic" })])
    expect(json(view.state.doc)).toEqual(json(doc(p(inserted("g1"), em("New"), " words"))))
  })

  it("writes an insertion at an empty paragraph into that paragraph", async () => {
    const { view } = await applyAll(doc(p("Alpha"), p(), p("Gamma")), [replace(1, 0, "", [words("New")])])
    expect(view.state.doc.childCount).toBe(3)
    expect(json(resolvedCopy(view, acceptAllReviews))).toEqual(json(doc(p("Alpha"), p("New"), p("Gamma"))))
  })

  it("writes into the empty document and rejecting gives the empty document back", async () => {
    const { view } = await applyAll(doc(p()), [replace(0, 0, "", [words("First"), words("Second")])])
    expect(json(resolvedCopy(view, acceptAllReviews))).toEqual(json(doc(p("First"), p("Second"))))
    expect(json(resolvedCopy(view, rejectAllReviews))).toEqual(json(doc(p())))
  })

  it("strikes a replaced paragraph and inserts after it under one group id", async () => {
    const { view } = await applyAll(doc(p("Alpha"), p("Beta")), [replace(0, 1, "Alpha", [words("One"), words("Two")])])
    const [group, ...others] = collectSuggestionGroups(view.state.doc)
    expect(others).toEqual([])
    expect(group.parts.map((part) => part.kind)).toEqual(["delete", "insert", "insert"])
    expect(view.state.doc.child(0).attrs.suggestion).toEqual({ id: group.id, kind: "delete" })
  })

  it("overwrites pending insertions of one group in place and keeps their id", async () => {
    const start = doc(p(inserted("g1"), "x"), p(inserted("g1"), "y"), p("z"))
    const { view } = await applyAll(start, [replace(0, 2, "x", [words("new")])])
    expect(json(view.state.doc)).toEqual(json(doc(p(inserted("g1"), "new"), p("z"))))
  })

  it("deletes pending insertions of another group outright when striking", async () => {
    const start = doc(p(inserted("g1"), "x"), p("y"))
    const { view } = await applyAll(start, [replace(0, 2, "x", [words("new")])])
    const groups = collectSuggestionGroups(view.state.doc)
    expect(view.state.doc.childCount).toBe(2)
    expect(groups).toHaveLength(1)
    expect(json(resolvedCopy(view, acceptAllReviews))).toEqual(json(doc(p("new"))))
  })
})

function quote2() {
  return b.quote(p("one"), p("two"))
}

describe("refusals", () => {
  const start = () => doc(p("Alpha a a"), p("Beta"))
  it.each<[string, AiEdit[], string[]]>([
    ["a start past the end", [replace(5, 0, "", [words("x")])], ["there is no node 5 — the document has 2"]],
    ["nodes past the end", [replace(1, 2, "Beta", [])], ["nodes 1-2 run past the end of the document"]],
    ["a changed node", [replace(0, 1, "Something else", [])], ["node 0 has changed since it was read"]],
    [
      "an overlap, later edits still applied",
      [replace(0, 2, "", [words("x")]), replace(1, 1, "", [words("y")]), textEdit(1, "Beta", "B")],
      ["edit at node 1 arrived after one at node 2 and would overlap it"],
    ],
    ["a text that is not there", [markEdit(0, "zzz", { type: "bold" })], ['node 0 does not contain "zzz"']],
    ["a text that appears twice", [textEdit(0, " a", "b")], ['" a" appears 2 times in node 0 — name one of them with more of the words around it']],
    ["a cell of a paragraph", [textEdit(0, "a", "b", { cell: { row: 0, col: 1 } })], ["node 0 is not a table, so it has no cell (0, 1)"]],
    ["a link that may not be stored", [markEdit(0, "Alpha", { type: "link", href: "javascript:x" })], ["A link with that scheme can't be stored in node 0"]],
    ["a mark edit past the end", [markEdit(9, "x", { type: "bold" })], ["there is no node 9 — the document has 2"]],
    ["a mark edit at the end", [markEdit(2, "x", { type: "bold" })], ["there is no node 2 to change"]],
    ["a long text quoted cut", [markEdit(1, "x".repeat(50), { type: "bold" })], [`node 1 does not contain "${"x".repeat(40)}…"`]],
  ])("%s", async (_name, edits, refused) => {
    const { outcome } = await applyAll(start(), edits)
    expect(outcome.refused).toEqual(refused)
    expect(outcome.applied).toBe(edits.length - refused.length)
  })

  it("names a missing cell of a table", () => {
    const view = viewOf(doc(table(tr(td(p("a"))))))
    expect(applyInlineAiEdit(view, textEdit(0, "a", "b", { cell: { row: 3, col: 0 } }) as never, 0, { suggestionId: "s" })).toBe("node 0 has no cell at row 3, column 0")
  })

  it("records the marks before a format change, and rejecting gives them back", () => {
    const start = doc(p(em("Alpha"), " and Alpha"))
    const view = viewOf(start)
    expect(applyInlineAiEdit(view, markEdit(0, "Alpha", { type: "bold" }) as never, 0, { suggestionId: "f1" })).toBeUndefined()
    const originals = collectSuggestionGroups(view.state.doc)[0].parts.map((part) => ("original" in part ? part.original : null))
    expect(originals).toEqual(['[{"type":"em"}]', "[]"])
    expect(json(resolvedCopy(view, rejectAllReviews))).toEqual(json(start))
  })

  it("rewrites fresh suggested text inside its own group", () => {
    const view = viewOf(doc(p("Old ", suggested({ id: "g1", kind: "insert" }, "fresh words"))))
    applyInlineAiEdit(view, textEdit(0, "fresh", "new") as never, 0, { suggestionId: "other" })
    expect(json(view.state.doc)).toEqual(json(doc(p("Old ", suggested({ id: "g1", kind: "insert" }, "new", " words")))))
  })

  it("changes text plainly without a suggestion id", () => {
    const view = viewOf(doc(p("Alpha")))
    applyInlineAiEdit(view, textEdit(0, "Alpha", "Omega") as never, 0, { suggestionId: null })
    expect(json(view.state.doc)).toEqual(json(doc(p("Omega"))))
  })
})

describe("streaming", () => {
  function streaming(start: Node, pacing: boolean) {
    const scheduler = new ScriptedScheduler()
    const view = viewOf(start)
    const applier = new StreamingEditApplier(view, { shouldPace: () => pacing, scheduler })
    return { scheduler, view, applier }
  }

  it("draws on its own tick, never inside a stream callback, and redraws a longer version of the open edit", async () => {
    const { scheduler, view, applier } = streaming(doc(p("Alpha"), p("Beta")), false)
    applier.update(replace(0, 1, "Alpha", [words("Ne")], 0))
    expect(json(view.state.doc)).toEqual(json(doc(p("Alpha"), p("Beta"))))
    scheduler.advance(150)
    expect(view.state.doc.textContent).toBe("AlphaNeBeta")
    applier.update(replace(0, 1, "Alpha", [words("New"), words("Second")], 0))
    scheduler.advance(150)
    expect(view.state.doc.textContent).toBe("AlphaNewSecondBeta")
    applier.update(replace(1, 1, "Beta", [words("Last")], 1))
    scheduler.advance(150)
    const outcome = await applier.finish([replace(0, 1, "Alpha", [words("New"), words("Second")]), replace(1, 1, "Beta", [words("Last")])])
    expect(outcome).toEqual({ applied: 2, refused: [] })
    expect(json(resolvedCopy(view, acceptAllReviews))).toEqual(json(doc(p("New"), p("Second"), p("Last"))))
    applier.update(replace(0, 0, "", [words("late")], 2))
    scheduler.advance(1000)
    expect(view.state.doc.textContent).not.toContain("late")
  })

  it("keeps the other edits at their indexes when one of the final list failed its declaration", async () => {
    const { scheduler, view, applier } = streaming(doc(p("Alpha"), p("Beta")), false)
    applier.update(replace(0, 1, "Alpha", [words("New")], 0))
    applier.update(replace(2, 0, "", [words("End")], 2))
    scheduler.advance(150)
    const outcome = await applier.finish([replace(0, 1, "Alpha", [words("New")]), null, replace(2, 0, "", [words("End")])])
    expect(outcome).toEqual({ applied: 2, refused: [] })
    expect(json(resolvedCopy(view, acceptAllReviews))).toEqual(json(doc(p("New"), p("Beta"), p("End"))))
  })

  it("keeps the drawn nodes' DOM while the tail grows", () => {
    const { scheduler, view, applier } = streaming(doc(p("Alpha")), false)
    applier.update(replace(1, 0, "", [words("First"), words("Sec")], 0))
    scheduler.advance(150)
    const first = view.nodeDOM(7)
    applier.update(replace(1, 0, "", [words("First"), words("Second")], 0))
    scheduler.advance(150)
    expect(view.nodeDOM(7)).toBe(first)
    expect(view.state.doc.textContent).toBe("AlphaFirstSecond")
  })

  it("abandoning keeps what arrived as suggestions and applies held edits", () => {
    const { view, applier } = streaming(doc(p("Alpha"), p("Beta")), true)
    applier.update(replace(0, 1, "Alpha", [words("One")], 0))
    applier.update(textEdit(1, "Beta", "Bet", { index: 1 }))
    expect(applier.abandon()).toEqual({ applied: 2, refused: [] })
    expect(json(resolvedCopy(view, acceptAllReviews))).toEqual(json(doc(p("One"), p("Bet"))))
  })

  it("reveals paced text over frames with a fading tail, then resolves", async () => {
    const { scheduler, view, applier } = streaming(doc(p("Alpha")), true)
    const text = "word ".repeat(40).trim()
    applier.update(replace(1, 0, "", [words(text)], 0))
    let resolved = false
    const done = applier.finish([replace(1, 0, "", [words(text)])]).then((outcome) => {
      resolved = true
      return outcome
    })
    scheduler.advance(160)
    await Promise.resolve()
    expect(resolved).toBe(false)
    const partial = view.state.doc.child(1).textContent
    expect(partial.length).toBeGreaterThan(0)
    expect(partial.length).toBeLessThan(text.length)
    expect(text.startsWith(partial)).toBe(true)
    expect(view.dom.querySelector(".pm-stream-fade")).not.toBeNull()
    scheduler.advance(2000)
    expect(view.state.doc.child(1).textContent).toBe(text)
    expect(await done).toEqual({ applied: 1, refused: [] })
    expect(view.dom.querySelector(".pm-stream-fade")).toBeNull()
    expect(scheduler.idle).toBe(true)
  })

  it("never leaves a struck paragraph without its replacement, and one answer is one undo step", async () => {
    const start = doc(p("The tide came in at seven."), p("The boats stayed out."))
    const view = reviewView(start, [history()])
    views.push(view)
    // Every state the document passes through is one its file may be written with.
    const states: Node[] = []
    view.setProps({
      dispatchTransaction: (tr) => {
        view.updateState(view.state.apply(tr))
        if (tr.docChanged) states.push(view.state.doc)
      },
    })
    view.dispatch(view.state.tr.insertText("!", 27))
    const scheduler = new ScriptedScheduler()
    const applier = new StreamingEditApplier(view, { shouldPace: () => true, scheduler })
    const text = "The tide came in at eight, and the harbour filled with the evening boats."
    const edits = [replace(0, 1, "The tide", [words(text)]), textEdit(1, "boats", "ships")]
    applier.update({ ...edits[0], index: 0 } as AiEdit)
    const done = applier.finish(edits)
    scheduler.advance(3000)
    expect(await done).toEqual({ applied: 2, refused: [] })
    expect(states.length).toBeGreaterThan(3)
    for (const state of states.slice(1)) {
      const kinds = collectSuggestionGroups(state).map((group) => new Set(group.parts.map((part) => part.kind)))
      expect(kinds.every((kind) => !kind.has("delete") || kind.has("insert"))).toBe(true)
      expect(state.child(1).textContent).not.toBe("")
    }
    expect(view.state.doc.textContent).toContain("evening boats.")
    undo(view.state, view.dispatch)
    expect(json(view.state.doc)).toEqual(json(doc(p("The tide came in at seven.!"), p("The boats stayed out."))))
    // The writer's next change after the answer is an undo step of its own.
    redo(view.state, view.dispatch)
    view.dispatch(view.state.tr.insertText("?", 1))
    undo(view.state, view.dispatch)
    expect(view.state.doc.textContent).toContain("evening boats.")
  })

  it("stops drawing after a draw that froze the page too long, keeping what it drew", async () => {
    const view = viewOf(doc(p("Alpha")))
    const scheduler = new ScriptedScheduler()
    // Every reading of the clock is two seconds on: each draw seems to take that long.
    const slowClock = Object.assign(scheduler, { now: () => (scheduler.time += 2000) })
    const onSlowDraw = vi.fn()
    const applier = new StreamingEditApplier(view, { shouldPace: () => false, scheduler: slowClock, onSlowDraw })
    applier.update(replace(1, 0, "", [words("First")], 0))
    applier.update(replace(1, 0, "", [words("Second")], 1))
    scheduler.advance(150)
    expect(onSlowDraw).toHaveBeenCalledTimes(1)
    expect(view.state.doc.textContent).toBe("AlphaFirst")
    expect(await applier.finish([replace(1, 0, "", [words("First")]), replace(1, 0, "", [words("Second")])])).toEqual({ applied: 0, refused: [] })
    expect(view.state.doc.textContent).toBe("AlphaFirst")
  })

  it("ends with what it has when the view goes", async () => {
    const { scheduler, view, applier } = streaming(doc(p("Alpha")), true)
    applier.update(replace(1, 0, "", [words("Words")], 0))
    view.destroy()
    views = views.filter((other) => other !== view)
    scheduler.advance(500)
    expect(await applier.finish([])).toEqual({ applied: 0, refused: [] })
  })
})

describe("reveal units and partial targets", () => {
  const target = [{ type: "text", align: "left", content: [{ marks: [{ type: "bold" }], text: "ab😀c" }] }]

  it("counts objects and text characters", () => {
    expect(revealUnits(target)).toBe(3 + 5)
  })

  it.each([
    [0, []],
    [1, [{ type: "text", align: "left", content: [] }]],
    [3, [{ type: "text", align: "left", content: [{ marks: [{ type: "bold" }], text: "" }] }]],
    [4, [{ type: "text", align: "left", content: [{ marks: [{ type: "bold" }], text: "a" }] }]],
    [6, [{ type: "text", align: "left", content: [{ marks: [{ type: "bold" }], text: "ab" }] }]],
    [7, [{ type: "text", align: "left", content: [{ marks: [{ type: "bold" }], text: "ab😀" }] }]],
    [99, target],
  ])("%i units", (units, expected) => {
    expect(partialTarget(target, units)).toEqual(expected)
  })

  it("paces from 40 units a second towards showing the rest in 400 ms", () => {
    const pace = new RevealPace()
    const first = pace.advance(400, false, 16)
    expect(first).toBeGreaterThan(0.64)
    expect(first).toBeLessThan(16)
    let shown = first
    for (let tick = 0; tick < 60 && shown < 400; tick++) shown += pace.advance(400 - shown, true, 16)
    expect(shown).toBeCloseTo(400)
    pace.rest()
    expect(pace.speed).toBe(40)
  })
})
