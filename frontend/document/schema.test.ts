import { DOMParser, DOMSerializer, type Node } from "prosemirror-model"
import { EditorState, TextSelection } from "prosemirror-state"
import { describe, expect, it } from "vitest"
import { headingBoldPlugin, stripHeadingBold } from "./headingBold"
import { insertLineBreak } from "./lineBreak"
import { documentSchema, formatSuggestionRef, parseSuggestionRef, readBlockSuggestion } from "./schema"
import { b } from "./testing"

const { doc, p, h1, h2, quote, hr, pre, br, ol, ul, li, tasks, task, img, table, tr, td } = b
const { a, em, strong, code, color, highlight, u, s, sub, sup, suggested } = b

function render(node: Node): HTMLElement {
  const container = document.createElement("div")
  container.appendChild(DOMSerializer.fromSchema(documentSchema).serializeFragment(node.content))
  return container
}

function parse(html: string): Node {
  const container = document.createElement("div")
  container.innerHTML = html
  return DOMParser.fromSchema(documentSchema).parse(container)
}

describe("documentSchema", () => {
  it("puts nodes and marks in schema order, with paragraph as the default block", () => {
    expect(Object.keys(documentSchema.nodes)).toEqual([
      "doc", "paragraph", "blockquote", "horizontal_rule", "heading", "code_block", "text", "hard_break",
      "ordered_list", "bullet_list", "list_item", "task_list", "task_item", "image", "table", "table_row", "table_cell",
    ])
    expect(Object.keys(documentSchema.marks)).toEqual([
      "link", "em", "strong", "code", "text_color", "background_color", "underline", "strikethrough", "subscript",
      "superscript", "suggestion",
    ])
    expect(documentSchema.topNodeType.contentMatch.defaultType?.name).toBe("paragraph")
  })

  it("gives every block type the suggestion attribute", () => {
    const blocks = Object.values(documentSchema.nodes).filter((type) => type.isInGroup("block"))
    expect(blocks.map((type) => type.name).sort()).toEqual(
      ["blockquote", "bullet_list", "code_block", "heading", "horizontal_rule", "image", "ordered_list", "paragraph",
        "table", "task_list"].sort(),
    )
    for (const type of blocks) expect(type.spec.attrs?.suggestion).toEqual({ default: null })
  })

  const solid = { color: "border-red-400", width: 2, style: "solid" }
  it.each<[string, Node]>([
    ["aligned paragraphs", doc(p({ align: "center" }, "mid"), p({ align: "right" }, "end"), p("plain"))],
    ["headings with level and alignment", doc(h1("one"), h2({ align: "right" }, "two", em("!")))],
    ["a quote, a rule and code whose whitespace is kept", doc(quote(p("q")), hr(), pre("a\n  b  \n"))],
    ["lists with a start number", doc(ol({ order: 4 }, li(p("x"), ul(li(p("y"))))), ol(li(p("z"))))],
    ["a task list", doc(tasks(task({ checked: true }, p("done")), task(p("open"), p("more"))))],
    ["images", doc(img({ src: "a.png", alt: "A", width: 320, align: "right" }), img({ src: "b.png" }))],
    [
      "every mark",
      doc(
        p(
          a({ href: "https://x.test/", title: "T" }, "l"), em("e"), strong("s"), code("c"),
          color({ className: "text-red-400" }, "r"), highlight({ className: "bg-blue-200" }, "h"), u("u"), s("s"),
          sub("2"), sup("3"), suggested({ id: "a-1", kind: "format", original: '[{"type":"em"}]' }, "f"), br(), "z",
        ),
      ),
    ],
    [
      "a table with width, anchor, column widths, colours and borders",
      doc(
        table(
          { width: 300, widthAnchor: "left" },
          tr(
            td({ colwidth: [100], backgroundColor: "bg-red-200" }, p("a")),
            td({ colwidth: [200], borderTop: solid, borderBottom: { color: "border-text", width: 0, style: "double" } }, p("b")),
          ),
          tr(td({ colspan: 2, rowspan: 1, colwidth: [100, 200], borderLeft: { color: "transparent", width: 1, style: "dotted" } }, p("c"))),
        ),
      ),
    ],
  ])("keeps %s through rendering and parsing", (_name, node) => {
    expect(parse(render(node).innerHTML).toJSON()).toEqual(node.toJSON())
  })

  it("renders a table inside its scroll and wrapper elements with one column per spanned column", () => {
    const dom = render(doc(table({ width: 300 }, tr(td({ colwidth: [100, 200], colspan: 2 }, p("a"))))))
    const scroll = dom.firstElementChild as HTMLElement
    expect(scroll.className).toBe("pm-table-scroll")
    expect([scroll.style.width, scroll.style.marginLeft]).toEqual(["300px", "auto"])
    expect(scroll.querySelector(".tableWrapper > table")?.getAttribute("data-table-width")).toBe("300")
    expect(Array.from(scroll.querySelectorAll("col"), (col) => col.style.width)).toEqual(["100px", "200px"])
    const unknown = render(doc(table(tr(td({ colwidth: [100] }, p("a")), td(p("b"))))))
    expect(unknown.firstElementChild?.hasAttribute("style")).toBe(false)
    const summed = render(doc(table(tr(td({ colwidth: [100] }, p("a")), td({ colwidth: [50] }, p("b"))))))
    const summedStyle = (summed.firstElementChild as HTMLElement).style
    expect([summedStyle.width, summedStyle.marginLeft]).toEqual(["150px", ""])
  })

  it("renders cell colours as palette pairs and borders as custom properties", () => {
    const dom = render(
      doc(table(tr(td({
        backgroundColor: "bg-red-200",
        borderTop: { color: "border-main", width: 1 },
        borderLeft: { color: "border-blue-400", width: 2, style: "dashed" },
      }, p("a"))))),
    )
    const cell = dom.querySelector("td")!
    expect(cell.className).toBe("bg-red-200 dark:bg-red-800")
    expect(cell.getAttribute("data-background-color")).toBe("bg-red-200")
    expect(cell.getAttribute("data-border-top")).toBe("1|border-main|solid")
    expect(cell.style.getPropertyValue("--cell-border-top-light")).toBe("var(--pm-table-border-color)")
    expect(cell.style.getPropertyValue("--cell-border-top-dark")).toBe("var(--pm-table-border-color)")
    expect(cell.style.getPropertyValue("--cell-border-left")).toBe("2px dashed var(--cell-border-left-color)")
    expect(cell.style.getPropertyValue("--cell-border-left-light")).toBe("var(--color-blue-400)")
    expect(cell.style.getPropertyValue("--cell-border-left-dark")).toBe("var(--color-blue-600)")
    expect(cell.style.getPropertyValue("--cell-border-left-width")).toBe("2px")
  })

  it.each([
    ["an unknown style", "1|border-main|wavy"],
    ["a width that is no number", "x|border-main|solid"],
    ["a negative width", "-1|border-main|solid"],
    ["an empty colour", "1||solid"],
  ])("drops a cell border with %s", (_name, value) => {
    const cell = parse(`<table><tr><td data-border-top="${value}"><p>a</p></td></tr></table>`).firstChild!.firstChild!.firstChild!
    expect(cell.attrs.borderTop).toBeNull()
  })

  it.each([
    [1, null, ""],
    [4, "4", "list-counter 3"],
    [0, "0", "list-counter -1"],
  ])("renders a list numbered from %i with its start and where its item counter starts", (order, start, counter) => {
    const list = render(doc(ol({ order }, li(p("x"))))).querySelector("ol")!
    expect(list.getAttribute("start")).toBe(start)
    expect(list.style.counterReset).toBe(counter)
  })

  it("renders a task item with a disabled checkbox and an SVG check mark", () => {
    const item = render(doc(tasks(task({ checked: true }, p("x"))))).querySelector("li")!
    expect(item.className).toBe("pm-task-item")
    expect(item.getAttribute("data-checked")).toBe("true")
    const input = item.querySelector("label.pm-task-checkbox > input.pm-task-checkbox-input") as HTMLInputElement
    expect([input.type, input.disabled, input.checked, input.getAttribute("aria-label")]).toEqual(["checkbox", true, true, "Done"])
    const svg = item.querySelector("span.pm-task-checkbox-control > svg")!
    expect(svg.namespaceURI).toBe("http://www.w3.org/2000/svg")
    expect(svg.getAttribute("viewBox")).toBe("0 0 24 24")
    expect(item.querySelector(":scope > div.pm-task-content > p")?.textContent).toBe("x")
  })

  it.each<[string, string, Node]>([
    ["javascript: links lose the link", '<p><a href="javascript:alert(1)">x</a></p>', doc(p("x"))],
    ["file: links lose the link", '<p><a href="file:///etc/passwd">x</a></p>', doc(p("x"))],
    ["blanks and mixed case do not hide the scheme", '<p><a href="  JaVaScRiPt:alert(1)">x</a></p>', doc(p("x"))],
    ["an entity-encoded tab does not hide it", '<p><a href="java&#9;script:alert(1)">x</a></p>', doc(p("x"))],
    [
      "a PNG data URL keeps its link",
      '<p><a href="data:image/png;base64,AAAA">x</a></p>',
      doc(p(a({ href: "data:image/png;base64,AAAA" }, "x"))),
    ],
    [
      "a span with a text and a background class gives the text colour only",
      '<p><span class="bg-red-200 text-blue-400">x</span></p>',
      doc(p(color({ className: "text-blue-400" }, "x"))),
    ],
    ["a span without palette classes gives no mark", '<p><span class="text-lg">x</span></p>', doc(p("x"))],
    ["bold pasted into a heading is lost", "<h2>a <b>bold</b> word</h2>", doc(h2("a bold word"))],
    ["an image without src, an empty div, gives nothing", "<p>a</p><div></div>", doc(p("a"))],
    ["ul.pm-task-list is a task list", '<ul class="pm-task-list"><li class="pm-task-item"><p>t</p></li></ul>', doc(tasks(task(p("t"))))],
    ["a bare img is a centred block image", '<img src="x.png" style="width: 120px">', doc(img({ src: "x.png", width: 120 }))],
    ["a list start that is no number is 1", '<ol start="x"><li><p>a</p></li></ol>', doc(ol(li(p("a"))))],
    [
      "a suggestion span needs a valid reference",
      '<p><span data-suggestion="insert:a b">x</span><span data-suggestion="delete:d1">y</span></p>',
      doc(p("x", suggested({ id: "d1", kind: "delete" }, "y"))),
    ],
    ["styles give marks", '<p><span style="text-decoration: underline line-through">x</span></p>', doc(p(u(s("x"))))],
  ])("parsing: %s", (_name, html, expected) => {
    expect(parse(html).toJSON()).toEqual(expected.toJSON())
  })

  it("renders an image without src as an empty div", () => {
    expect(render(doc(img())).innerHTML).toBe("<div></div>")
  })
})

describe("suggestion vocabulary", () => {
  it.each<[unknown, object | null]>([
    [{ id: "a1", kind: "insert" }, { id: "a1", kind: "insert" }],
    [{ id: "a1", kind: "format", extra: 1 }, { id: "a1", kind: "format" }],
    [{ id: "", kind: "insert" }, null],
    [{ id: "a1", kind: "move" }, null],
    [{ id: 7, kind: "delete" }, null],
    ["insert:a1", null],
    [null, null],
  ])("reads %j as a block suggestion %j", (value, expected) => {
    expect(readBlockSuggestion(value)).toEqual(expected)
  })

  it.each([
    ["insert:a_1-B", { kind: "insert", id: "a_1-B" }],
    ["format:x", { kind: "format", id: "x" }],
    ["insert:", null],
    ["insert:a b", null],
    ["replace:a", null],
    [" delete:a", null],
  ])("parses the reference %j", (text, expected) => {
    expect(parseSuggestionRef(text)).toEqual(expected)
    if (expected) expect(formatSuggestionRef(expected as never)).toBe(text)
  })
})

describe("headings without bold", () => {
  it("stripHeadingBold removes strong from headings anywhere, and only there", () => {
    // Built from JSON, which checks no marks, as the Markdown and Word readers do.
    const bold = { type: "text", text: "b", marks: [{ type: "strong" }] }
    const input = documentSchema.nodeFromJSON({
      type: "doc",
      content: [
        { type: "heading", content: [bold] },
        { type: "blockquote", content: [{ type: "heading", attrs: { level: 2 }, content: [{ type: "text", text: "a" }, bold] }] },
        { type: "paragraph", content: [bold] },
      ],
    })
    const result = stripHeadingBold(input, EditorState.create({ doc: input }).tr).doc
    expect(result.eq(doc(h1("b"), quote(h2("ab")), p(strong("b"))))).toBe(true)
    expect(() => result.check()).not.toThrow()
  })

  // After a first change the plugin looks only where each document differs from the last; these are the
  // changes that bring bold into a heading far from the start of a long document.
  const long = (last: Node) => doc(...Array.from({ length: 40 }, (_, i) => p(`paragraph ${i}`)), quote(h2("quoted heading")), last)
  const quotedAt = (node: Node) => {
    let at = -1
    node.descendants((child, pos) => void (child.isText && child.text!.startsWith("quoted") && (at = pos)))
    return at
  }
  const boldInHeadings = (node: Node) => {
    let found = false
    node.descendants((child, pos) => void (child.type.name === "heading" && node.rangeHasMark(pos + 1, pos + child.nodeSize - 1, documentSchema.marks.strong) && (found = true)))
    return found
  }
  // Built from JSON, which checks no marks, as pasted or read content is.
  const boldHeading = () => documentSchema.nodeFromJSON({ type: "heading", attrs: { level: 1 }, content: [{ type: "text", text: "b", marks: [{ type: "strong" }] }] })
  const lastStart = (node: Node) => node.content.size - node.lastChild!.nodeSize
  it.each([
    ["a bold heading put in place of the last block", long(p("end")), (state: EditorState) => state.tr.replaceWith(lastStart(state.doc), state.doc.content.size, boldHeading())],
    ["a bold heading added at the end", long(p("end")), (state: EditorState) => state.tr.insert(state.doc.content.size, boldHeading())],
    ["a bold heading put inside a quote", long(p("end")), (state: EditorState) => state.tr.insert(quotedAt(state.doc) - 1, boldHeading())],
  ])("the plugin strips %s late in a long document", (_, start, change) => {
    let state = EditorState.create({ doc: start, plugins: [headingBoldPlugin] })
    state = state.apply(state.tr.insertText("x", 1))
    const tr = change(state)
    expect(boldInHeadings(tr.doc)).toBe(true)
    state = state.apply(tr)
    expect(boldInHeadings(state.doc)).toBe(false)
    expect(state.doc.textContent).toBe(tr.doc.textContent)
  })

  it("the first change to a state made afresh strips bold from every heading, not only near the change", () => {
    const start = documentSchema.nodeFromJSON({
      type: "doc",
      content: [{ type: "paragraph", content: [{ type: "text", text: "first" }] }, { type: "heading", attrs: { level: 1 }, content: [{ type: "text", text: "b", marks: [{ type: "strong" }] }] }],
    })
    const state = EditorState.create({ doc: start, plugins: [headingBoldPlugin] })
    expect(state.apply(state.tr.insertText("x", 1)).doc.eq(doc(p("xfirst"), h1("b")))).toBe(true)
  })

  it("the plugin drops a stored bold mark while the caret is in a heading", () => {
    const start = doc(h1("title"), p("body"))
    let state = EditorState.create({ doc: start, plugins: [headingBoldPlugin] })
    const strongMark = documentSchema.marks.strong.create()
    state = state.apply(state.tr.setSelection(TextSelection.create(state.doc, 3)).addStoredMark(strongMark))
    expect(state.storedMarks).toEqual([])
    state = state.apply(state.tr.setSelection(TextSelection.create(state.doc, 10)).addStoredMark(strongMark))
    expect(state.storedMarks).toEqual([strongMark])
  })
})

describe("insertLineBreak", () => {
  function run(node: Node & { tag: Record<string, number> }): Node {
    let state = EditorState.create({ doc: node, selection: TextSelection.create(node, node.tag.a) })
    insertLineBreak(state, (tr) => (state = state.apply(tr)))
    return state.doc
  }

  it("inserts a newline in a code block and a hard break elsewhere", () => {
    expect(run(doc(pre("ab<a>c"))).eq(doc(pre("ab\nc")))).toBe(true)
    expect(run(doc(p("ab<a>c"))).eq(doc(p("ab", br(), "c")))).toBe(true)
  })
})

describe("pasted HTML from outside", () => {
  it.each<[string, string, number, number]>([
    ["a span of a billion columns", '<td colspan="1000000000">x</td>', 1000, 1],
    ["a span of a million rows", '<td rowspan="1000000">x</td>', 1, 1000],
    ["negative and unreadable spans", '<td colspan="-3" rowspan="many">x</td>', 1, 1],
  ])("bounds %s before the table code sees it", (_name, cell, colspan, rowspan) => {
    const parsed = parse(`<table><tr>${cell}</tr></table>`)
    expect(parsed.firstChild!.firstChild!.firstChild!.attrs).toMatchObject({ colspan, rowspan })
  })

  it.each(["javascript:alert(1)", "data:text/html,<b>x</b>", "file:///etc/passwd"])("reads no image from an img with the source %j", (src) => {
    let images = 0
    parse(`<p>a</p><img src="${src}"><div class="pm-image-wrapper"><div class="pm-image-wrap"><img src="${src}"></div></div>`).descendants((node) => {
      if (node.type.name === "image") images++
    })
    expect(images).toBe(0)
  })
})
