import { afterEach, beforeEach, describe, expect, it, vi } from "vitest"
import type { Node } from "prosemirror-model"
import { b } from "../../document/testing"
import { aiMarkToSchemaMark, aiNodesToBlocks, aiNodesToDocument, aiRunsToInline, keepTableLayout } from "./aiBuild"
import { documentToAiNodes } from "./aiText"
import { aiColorNames, checkWorkspaceRelativePath, parseAiEdits, parseAiEntries } from "./vocabulary"

const { doc, p, h1, h2, h3, quote, hr, pre, br, ol, ul, li, tasks, task, img, table, tr, td, a, em, strong, color, highlight, u, code, suggested } = b

const run = (text: string, marks: unknown[] = []) => ({ marks, text })
const text = (content: unknown[], type = "text", align = "left") => ({ type, align, content })

beforeEach(() => {
  vi.spyOn(console, "warn").mockImplementation(() => {})
})
afterEach(() => {
  vi.restoreAllMocks()
})

describe("the colour names", () => {
  it("are the 27 palette names in palette order", () => {
    expect(aiColorNames).toHaveLength(27)
    expect(aiColorNames.slice(0, 5)).toEqual(["gray-200", "gray-400", "gray-600", "red-200", "red-400"])
    expect(aiColorNames.at(-1)).toBe("blue-800")
  })
})

describe("parseAiEdits", () => {
  const replace = { start: 0, deleteCount: 1, expect: "Old", nodes: [text([run("New")])] }
  const markEdit = { start: 1, cell: null, find: "word", remove: false, mark: { type: "bold" } }
  const textEdit = { start: 2, cell: { row: 0, col: 1 }, find: "a", replace: [run("b")] }

  it("keeps valid edits in order and classifies them by their fields", () => {
    expect(parseAiEdits([replace, markEdit, textEdit])).toEqual([replace, markEdit, textEdit])
  })

  it.each([
    ["not a list", { edits: [replace] }],
    ["a negative start", [{ ...replace, start: -1 }]],
    ["a fractional deleteCount", [{ ...replace, deleteCount: 0.5 }]],
    ["a node of unknown type", [{ ...replace, nodes: [{ type: "video" }] }]],
    ["a heading level 4", [{ ...replace, nodes: [text([], "heading-4")] }]],
    ["an unknown colour", [{ ...markEdit, mark: { type: "color", color: "purple-400" } }]],
    ["a link without an address", [{ ...markEdit, mark: { type: "link", href: "" } }]],
    ["an empty find", [{ ...textEdit, find: "" }]],
    ["a cell with a negative row", [{ ...textEdit, cell: { row: -1, col: 0 } }]],
    ["a replace without runs", [{ ...textEdit, replace: undefined }]],
    ["a border of fractional width", [{ ...replace, nodes: [{ type: "table", rows: [[{ content: [], background: null, borders: { top: { width: 1.5, color: "red-400", style: "solid" }, right: null, bottom: null, left: null } }]] }] }]],
    ["a mark edit whose mark is unknown", [{ ...markEdit, mark: { type: "code" } }]],
    ["a text that is not a record", ["edit"]],
  ])("drops %s", (_name, value) => {
    expect(parseAiEdits(value)).toEqual([])
  })

  it("drops only the invalid records of a list", () => {
    expect(parseAiEdits([replace, null, { ...markEdit, remove: "yes" }, textEdit])).toEqual([replace, textEdit])
  })
})

describe("parseAiEntries", () => {
  const entry = { path: "notes/plan", kind: "file", content: [text([run("Hi")])] }

  it("keeps positions with null for invalid entries", () => {
    expect(parseAiEntries([entry, { ...entry, kind: "link" }, { ...entry, path: "/etc/passwd" }, { ...entry, index: 3 }])).toEqual([
      entry,
      null,
      null,
      { ...entry, index: 3 },
    ])
    expect(parseAiEntries("entries")).toEqual([])
  })

  it("writes a backslash path with slashes", () => {
    expect(parseAiEntries([{ ...entry, path: "notes\\plan" }])[0]?.path).toBe("notes/plan")
  })
})

describe("workspaceRelativePath", () => {
  const absolute = "Path must be relative to the open folder, not absolute."
  const parent = 'Path must not contain "..".'
  it.each([
    ["notes/plan", { ok: true, path: "notes/plan" }],
    ["a\\b", { ok: true, path: "a/b" }],
    ["a..b/c.", { ok: true, path: "a..b/c." }],
    ["/x", { ok: false, reason: absolute }],
    ["\\x", { ok: false, reason: absolute }],
    ["\\\\server\\share", { ok: false, reason: absolute }],
    ["C:\\x", { ok: false, reason: absolute }],
    ["c:x", { ok: false, reason: absolute }],
    ["a/../b", { ok: false, reason: parent }],
    ["a\\..\\b", { ok: false, reason: parent }],
    ["..", { ok: false, reason: parent }],
    ["", { ok: false, reason: "No file path was given." }],
    [7, { ok: false, reason: "No file path was given." }],
  ])("%j", (path, expected) => {
    expect(checkWorkspaceRelativePath(path)).toEqual(expected)
  })
})

describe("documentToAiNodes", () => {
  it("writes one compact record per line, numbered", () => {
    expect(documentToAiNodes(doc(h1({ align: "center" }, "Title"), p("Body ", strong("bold"))))).toBe(
      "[\n" +
        '  {"n":0,"type":"heading-1","align":"center","content":[{"marks":[],"text":"Title"}]},\n' +
        '  {"n":1,"type":"text","align":"left","content":[{"marks":[],"text":"Body "},{"marks":[{"type":"bold"}],"text":"bold"}]}\n' +
        "]",
    )
  })

  it("gives [] for a document without nodes", () => {
    expect(documentToAiNodes(b.schema.nodes.doc.create())).toBe("[]")
  })

  const recordOf = (node: Node) => JSON.parse(documentToAiNodes(doc(node)))[0]

  it.each<[string, Node, unknown]>([
    ["a heading of level 5 as heading-3", b.heading({ level: 5 }, "Deep"), { n: 0, type: "heading-3", align: "left", content: [run("Deep")] }],
    ["a code block by its type only", pre("let x"), { n: 0, type: "code" }],
    ["an image by its type only", img({ src: "https://example.com/a.png" }), { n: 0, type: "image" }],
    ["a divider", hr(), { n: 0, type: "divider" }],
    [
      "marks, merging equal neighbours and dropping code and suggestions",
      p(strong("a"), strong(em("b")), em(strong("c")), code("d"), suggested({ id: "s", kind: "insert" }, "e"), a({ href: "x" }, "f"), color({ className: "text-red-400" }, "g"), highlight({ className: "bg-blue-200" }, "h"), u("i"), br(), "j"),
      {
        n: 0,
        type: "text",
        align: "left",
        content: [
          run("a", [{ type: "bold" }]),
          run("bc", [{ type: "italic" }, { type: "bold" }]),
          run("de"),
          run("f", [{ type: "link", href: "x" }]),
          run("g", [{ type: "color", color: "red-400" }]),
          run("h", [{ type: "highlight", color: "blue-200" }]),
          run("i", [{ type: "underline" }]),
          run("\nj"),
        ],
      },
    ],
    [
      "a blockquote, a list inside it flattened as text",
      quote(p("one"), h3("two"), ul(li(p("three")), li(p("four")))),
      {
        n: 0,
        type: "blockquote",
        content: [text([run("one")]), text([run("two")], "heading-3"), text([run("three\nfour")])],
      },
    ],
    [
      "a task list nested three deep, flattened into one level",
      tasks(task({ checked: true }, p("top"), tasks(task(p("second"), tasks(task({ checked: true }, p("third"))))))),
      {
        n: 0,
        type: "task-list",
        items: [
          {
            checked: true,
            content: [run("top")],
            items: [
              { checked: false, content: [run("second")] },
              { checked: true, content: [run("third")] },
            ],
          },
        ],
      },
    ],
    [
      "a list item of two paragraphs with a line break between",
      ol(li(p("one"), p("more"))),
      { n: 0, type: "numbered-list", items: [{ checked: false, content: [run("one\nmore")], items: [] }] },
    ],
    [
      "table cells with spans, valid colours and borders only",
      table(
        tr(
          td({ colspan: 2, backgroundColor: "bg-red-200", borderTop: { color: "border-blue-400", width: 2, style: "dashed" }, borderLeft: { color: "border-main", width: 1 } }, p("A"), p("B")),
          td({ backgroundColor: "bg-custom", borderRight: { color: "transparent", width: 0 }, borderBottom: { color: "border-red-400", width: -1 } }, p("C")),
        ),
      ),
      {
        n: 0,
        type: "table",
        rows: [
          [
            { content: [run("A\nB")], background: "red-200", borders: { top: { width: 2, color: "blue-400", style: "dashed" }, right: null, bottom: null, left: null }, colspan: 2 },
            { content: [run("C")], background: null, borders: { top: null, right: { width: 0, color: "transparent", style: "solid" }, bottom: null, left: null } },
          ],
        ],
      },
    ],
  ])("reports %s", (_name, node, record) => {
    expect(recordOf(node)).toEqual(record)
  })
})

describe("aiNodesToBlocks", () => {
  it.each<[string, unknown[], Node[]]>([
    ["a line break in a text node as two paragraphs", [text([run("one\ntwo")])], [p("one"), p("two")]],
    ["empty runs as one empty paragraph", [text([run(""), run("")], "text", "center")], [p({ align: "center" })]],
    ["no runs in a heading as one empty heading", [text([], "heading-2")], [h2()]],
    ["heading-3 at level 3, bold dropped", [text([run("Bold", [{ type: "bold" }, { type: "italic" }])], "heading-3")], [h3(em("Bold"))]],
    ["bold dropped in heading-2", [text([run("a", [{ type: "bold" }])], "heading-2")], [h2("a")]],
    ["an unsafe link dropped, its text kept", [text([run("click", [{ type: "link", href: "javascript:alert(1)" }]), run(" safe", [{ type: "link", href: "https://x.org" }])])], [p("click", a({ href: "https://x.org", title: null }, " safe"))]],
    ["an unknown alignment as left", [text([run("x")], "text", "justify")], [p("x")]],
    ["invalid marks dropped, the run kept", [text([run("x", [{ type: "color", color: "pink" }, { type: "underline" }]), { marks: [], text: 5 }])], [p(u("x"))]],
    ["colours as palette classes", [text([run("x", [{ type: "color", color: "red-400" }, { type: "highlight", color: "gray-200" }])])], [p(color({ className: "text-red-400" }, highlight({ className: "bg-gray-200" }, "x")))]],
    ["a divider", [{ type: "divider" }], [hr()]],
    ["a blockquote of nothing as one empty paragraph", [{ type: "blockquote", content: [] }], [quote(p())]],
    ["a blockquote of text and headings", [{ type: "blockquote", content: [text([run("a\nb")]), text([run("c")], "heading-1")] }], [quote(p("a"), p("b"), h1("c"))]],
    [
      "a list item of two lines with sub-items: two items, the nested list in the second",
      [{ type: "bulleted-list", items: [{ checked: false, content: [run("one\ntwo")], items: [{ checked: false, content: [run("sub a\nsub b")] }] }] }],
      [ul(li(p("one")), li(p("two"), ul(li(p("sub a")), li(p("sub b")))))],
    ],
    [
      "a task list keeping checked per item and sub-item",
      [{ type: "task-list", items: [{ checked: true, content: [run("done")], items: [{ checked: true, content: [run("sub")] }, { checked: false, content: [run("open")] }] }] }],
      [tasks(task({ checked: true }, p("done"), tasks(task({ checked: true }, p("sub")), task(p("open")))))],
    ],
    ["a numbered list starting at 1", [{ type: "numbered-list", items: [{ checked: false, content: [], items: [] }] }], [ol({ order: 1 }, li(p()))]],
    ["a list without items dropped", [{ type: "bulleted-list", items: [] }], []],
    [
      "a table without spans, rows without cells skipped",
      [
        {
          type: "table",
          rows: [
            [],
            [
              { content: [run("a\nb")], background: "blue-200", borders: { top: { width: 2, color: "red-400", style: "dotted" }, right: { width: 1, color: "transparent", style: "solid" }, bottom: { width: -1, color: "red-400", style: "solid" }, left: null } },
              { content: [], background: "mauve", borders: null },
            ],
          ],
        },
      ],
      [
        table(
          tr(
            td({ backgroundColor: "bg-blue-200", borderTop: { width: 2, style: "dotted", color: "border-red-400" }, borderRight: { width: 1, style: "solid", color: "transparent" } }, p("a"), p("b")),
            td(p()),
          ),
        ),
      ],
    ],
    ["a table without rows dropped", [{ type: "table", rows: [[]] }], []],
    ["unknown types and non-records skipped", [{ type: "code" }, "text", null, text([run("kept")])], [p("kept")]],
  ])("builds %s", (_name, records, expected) => {
    const built = aiNodesToBlocks(records)
    expect(built.map((node) => node.toJSON())).toEqual(expected.map((node) => node.toJSON()))
  })

  it("builds a document of one empty paragraph from nothing", () => {
    expect(aiNodesToDocument([]).eq(doc(p()))).toBe(true)
    expect(aiNodesToDocument([{ type: "table", rows: [] }]).eq(doc(p()))).toBe(true)
  })
})

describe("aiRunsToInline and aiMarkToSchemaMark", () => {
  it("turns a line break into a hard break and keeps bold", () => {
    const inline = aiRunsToInline([run("one\ntwo", [{ type: "bold" }]), run(""), { text: 3 }])
    expect(b.schema.nodes.paragraph.create(null, inline).eq(p(strong("one"), br(), strong("two")))).toBe(true)
  })

  it.each([
    [{ type: "bold" }, "strong"],
    [{ type: "link", href: "https://x.org" }, "link"],
    [{ type: "link", href: "vbscript:x" }, null],
    [{ type: "superscript" }, null],
    [{ type: "color", color: "teal-800" }, "text_color"],
  ])("%j gives %s", (mark, expected) => {
    expect(aiMarkToSchemaMark(mark)?.type.name ?? null).toBe(expected)
  })
})

describe("keepTableLayout", () => {
  const border = { color: "border-red-400", width: 2, style: "solid" }
  const old = table(
    { width: 600, widthAnchor: "left" },
    tr(td({ colwidth: [100], colspan: 1, backgroundColor: "bg-red-200" }, p("a")), td({ colwidth: [200], borderTop: border }, p("b")), td({ colwidth: [300] }, p("c"))),
    tr(td({ rowspan: 1 }, p("d")), td({ backgroundColor: "bg-blue-200" }, p("e")), td(p("f"))),
  )
  const built = (rows: number, own: Record<string, unknown> = {}) =>
    table(...Array.from({ length: rows }, (_, r) => tr(...[0, 1, 2].map((c) => td(r === 0 && c === 0 ? own : {}, p(`${r}${c}`))))))

  it("keeps widths, spans, colours and borders the new cells leave unset, for the same shape", () => {
    const [kept] = keepTableLayout([p("x"), old], [built(2, { backgroundColor: "bg-green-400" })])
    expect(kept.attrs).toMatchObject({ width: 600, widthAnchor: "left" })
    const cells = [0, 1].flatMap((r) => [0, 1, 2].map((c) => kept.child(r).child(c).attrs))
    expect(cells.map((attrs) => attrs.colwidth)).toEqual([[100], [200], [300], null, null, null])
    expect(cells[0].backgroundColor).toBe("bg-green-400")
    expect(cells[1].borderTop).toEqual(border)
    expect(cells[4].backgroundColor).toBe("bg-blue-200")
  })

  it("keeps only the first row's widths and the table's own attributes for another shape", () => {
    const [kept] = keepTableLayout([old], [built(3)])
    expect(kept.attrs).toMatchObject({ width: 600, widthAnchor: "left" })
    const cells = [0, 1, 2].flatMap((r) => [0, 1, 2].map((c) => kept.child(r).child(c).attrs))
    expect(cells.map((attrs) => attrs.colwidth)).toEqual([[100], [200], [300], [100], [200], [300], [100], [200], [300]])
    expect(cells.map((attrs) => attrs.backgroundColor ?? null)).toEqual(Array(9).fill(null))
    expect(cells[1].borderTop).toBeNull()
  })

  it("pairs tables in order and leaves an unpaired table as built", () => {
    const second = built(1)
    const result = keepTableLayout([old], [p("x"), built(2), second])
    expect(result[0].eq(p("x"))).toBe(true)
    expect(result[1].attrs.width).toBe(600)
    expect(result[2]).toBe(second)
  })
})
