import { readFileSync } from "node:fs"
import { join } from "node:path"
import * as commonmark from "commonmark-spec"
import MarkdownIt from "markdown-it"
import type { Mark, Node } from "prosemirror-model"
import { describe, expect, it } from "vitest"
import { markdownToDocument, serializeMarkdown } from "./markdown"
import { documentSchema } from "./schema"
import { b } from "./testing"

const { doc, p, h1, h2, quote, hr, pre, br, ol, ul, li, tasks, task, img, table, tr, td } = b
const { a, em, strong, code, color, highlight, u, s, sub, sup, suggested } = b

const border = { color: "border-red-400", width: 2, style: "dashed" }
const svg = "data:image/svg+xml;base64,PHN2Zy8+"

// Each row is the dialect's canonical form: the document writes as this text, and the text reads as this document.
describe("Markdown round trips", () => {
  it.each<[string, Node, string]>([
    ["headings", doc(h1("One ", em("two")), h2("Three")), "# One *two*\n\n## Three"],
    [
      "a centred paragraph with an insert suggestion: suggestion comment, alignment comment, text",
      doc(p({ align: "center", suggestion: { id: "a1", kind: "insert" } }, "Hi"), h2({ align: "right" }, "R")),
      "<!-- vellor-suggestion:insert:a1 -->\n<!-- vellor-align:center -->\nHi\n\n<!-- vellor-align:right -->\n## R",
    ],
    [
      "every mark",
      doc(
        p(
          strong("b"), " ", em("i"), " ", code("c"), " ", a({ href: "https://x.test/a", title: "T" }, "l"), " ",
          a({ href: "https://x.test/" }, "https://x.test/"), " ", color({ className: "text-red-400" }, "r"), " ",
          highlight({ className: "bg-blue-200" }, "h"), " ", u("u"), " ", s("s"), " H", sub("2"), "O x", sup("2"),
        ),
        p(
          suggested({ id: "s1", kind: "insert" }, "new"), " ",
          suggested({ id: "s2", kind: "format", original: '[{"type":"em","x":"a&b"}]' }, strong("bold")),
        ),
      ),
      "**b** *i* `c` [l](https://x.test/a \"T\") <https://x.test/> <span class=\"text-red-400\">r</span> " +
        '<span class="bg-blue-200">h</span> <u>u</u> ~~s~~ H<sub>2</sub>O x<sup>2</sup>\n\n' +
        '<span data-suggestion="insert:s1">new</span> **<span data-suggestion="format:s2" ' +
        'data-original="[{&quot;type&quot;:&quot;em&quot;,&quot;x&quot;:&quot;a&amp;b&quot;}]">bold</span>**',
    ],
    ["code that carries other marks, kept unescaped inside its backticks", doc(p(u(code("a*b<c")), " ", suggested({ id: "c", kind: "insert" }, code("x_y")))), '<u>`a*b<c`</u> <span data-suggestion="insert:c">`x_y`</span>'],
    ["a hard break", doc(p("a", br(), "b")), "a\\\nb"],
    ["a hard break in a heading, which ends at its line", doc(h1("a", br(), "b")), "# a<br>b"],
    [
      "typed text that looks like Markdown or HTML",
      // Built without the test builder, which would read "<u>" as a position tag.
      doc(p(documentSchema.text("if a<b and c>d, AT&T &amp; *not* [x] <u>no</u> <!-- vellor-align:center -->")), p("# no heading"), p("1. no list")),
      "if a\\<b and c>d, AT\\&T \\&amp; \\*not\\* \\[x\\] \\<u>no\\</u> \\<!-- vellor-align:center -->\n\n\\# no heading\n\n1\\. no list",
    ],
    [
      "a quote, a rule and code blocks, with suggestions",
      doc(quote({ suggestion: { id: "q", kind: "delete" } }, p("a"), p("b")), hr({ suggestion: { id: "r", kind: "insert" } }), pre({ suggestion: { id: "c", kind: "insert" } }, "x = 1\n  y"), pre("```\ninner")),
      "<!-- vellor-suggestion:delete:q -->\n> a\n>\n> b\n\n<!-- vellor-suggestion:insert:r -->\n---\n\n<!-- vellor-suggestion:insert:c -->\n```\nx = 1\n  y\n```\n\n````\n```\ninner\n````",
    ],
    [
      "lists: ordered from 9 with padded numbers, nested, loose",
      doc(ol({ order: 9, suggestion: { id: "l", kind: "insert" } }, li(p("nine")), li(p("ten"), ul(li(p("deep")))))),
      "<!-- vellor-suggestion:insert:l -->\n 9. nine\n\n10. ten\n\n    * deep",
    ],
    [
      "a task list",
      doc(tasks(task({ checked: true }, p("done")), task(p("open"), p("more")))),
      "- [x] done\n\n- [ ] open\n\n  more",
    ],
    [
      "images: width and alignment, plain, with a suggestion, with parentheses",
      doc(
        img({ src: "assets/a.png", alt: 'say "hi" & go', width: 320, align: "left" }),
        img({ src: "https://x.test/b.png", alt: "B *c*" }),
        img({ src: "a (1).png", suggestion: { id: "i", kind: "delete" } }),
        img({ src: "b(1).png", align: "right" }),
      ),
      '<!-- vellor-align:left -->\n<img src="assets/a.png" alt="say &quot;hi&quot; &amp; go" width="320">\n\n' +
        "![B \\*c\\*](https://x.test/b.png)\n\n" +
        '<!-- vellor-suggestion:delete:i -->\n<img src="a (1).png" alt="">\n\n' +
        "<!-- vellor-align:right -->\n![](b\\(1\\).png)",
    ],
    [
      "an image whose address the parser would rewrite",
      doc(img({ src: "bilder/Übersicht.png", alt: "Ü" })),
      '<img src="bilder/Übersicht.png" alt="Ü">',
    ],
    [
      "images in table cells, as image lines where Markdown's image syntax would not read back",
      doc(table(tr(td(img({ src: "x.png", width: 20 })), td(img({ src: svg })), td(p("a"), img({ src: "y.png" })))), p()),
      '<!-- vellor-table:{"version":2,"rows":1,"columns":3,"width":null,"widthAnchor":"right","columnWidths":[null,null,null],"cells":{}}-->\n' +
        `| <img src="x.png" alt="" width="20"> | <img src="${svg}" alt=""> | a<br>![](y.png) |\n| --- | --- | --- |`,
    ],
    [
      "a table with its record, a bar and hard breaks in cells, and an empty cell",
      doc(
        table(
          { width: 300, widthAnchor: "left", suggestion: { id: "t", kind: "insert" } },
          tr(td({ colwidth: [100], backgroundColor: "bg-red-200" }, p("A|B")), td({ colwidth: [200] }, p(strong("b")))),
          tr(
            td({ colwidth: [100], borderTop: border, borderLeft: { color: "border-main", width: 1, style: "solid" } }, p("line", br(), "two")),
            td({ colwidth: [200] }, p()),
          ),
        ),
        p(),
      ),
      "<!-- vellor-suggestion:insert:t -->\n" +
        '<!-- vellor-table:{"version":2,"rows":2,"columns":2,"width":300,"widthAnchor":"left","columnWidths":[100,200],' +
        '"cells":{"0:0":{"backgroundColor":"bg-red-200"},"1:0":{"borderTop":{"color":"border-red-400","width":2,"style":"dashed"},' +
        '"borderLeft":{"color":"border-main","width":1,"style":"solid"}}}}-->\n' +
        "| A\\|B | **b** |\n| --- | --- |\n| line<br>two |   |",
    ],
    [
      "a document ending with a rule, with the paragraph after it",
      doc(p("a"), hr(), p()),
      "a\n\n---",
    ],
  ])("%s", (_name, node, markdown) => {
    expect(serializeMarkdown(node)).toBe(markdown)
    expect(markdownToDocument(markdown).toJSON()).toEqual(node.toJSON())
  })
})

describe("marks beside punctuation", () => {
  const punctuation = [..."!\"#$%&'()*+,-./:;<=>?@[\\]^_`{|}~"]
  const marks = [
    ["em", [documentSchema.marks.em.create()]],
    ["strong", [documentSchema.marks.strong.create()]],
    ["strong and em", [documentSchema.marks.strong.create(), documentSchema.marks.em.create()]],
    ["strikethrough", [documentSchema.marks.strikethrough.create()]],
    ["code", [documentSchema.marks.code.create()]],
    ["link", [documentSchema.marks.link.create({ href: "https://x.test/" })]],
    ["underline", [documentSchema.marks.underline.create()]],
    ["subscript", [documentSchema.marks.subscript.create()]],
    ["text colour", [documentSchema.marks.text_color.create({ className: "text-red-400" })]],
    ["suggestion", [documentSchema.marks.suggestion.create({ id: "s", kind: "insert" })]],
  ] as const
  // Built without the test builder, which reads "<" in text as the start of a position tag.
  const paragraph = (before: string, marked: string, after: string, markSet: readonly Mark[]) =>
    doc(documentSchema.nodes.paragraph.create(null, [documentSchema.text(before), documentSchema.text(marked, markSet), documentSchema.text(after)]))
  const cases = marks.flatMap(([name, markSet]) =>
    punctuation.flatMap((char) => [
      { desc: `${name} ending in ${char} before a letter`, doc: paragraph("The ", `end${char}`, "Next", markSet) },
      { desc: `${name} starting with ${char} after a letter`, doc: paragraph("a", `${char}b`, "c", markSet) },
      { desc: `${name} of ${char} alone between letters`, doc: paragraph("a", char, "c", markSet) },
      { desc: `${name} of ${char}${char} between letters`, doc: paragraph("a", `${char}x${char}`, "c", markSet) },
    ]),
  )

  it.each(cases)("reads back as written: $desc", ({ doc: written }) => {
    expect(markdownToDocument(serializeMarkdown(written)).toJSON()).toEqual(written.toJSON())
  })

  it.each([
    ["bold ending in a full stop", paragraph("The ", "end.", "Next", [documentSchema.marks.strong.create()]), "The **end.**&#78;ext"],
    ["italic brackets between letters", paragraph("a", "(b)", "c", [documentSchema.marks.em.create()]), "&#97;*(b)*&#99;"],
    ["bold between letters", paragraph("a", "b", "c", [documentSchema.marks.strong.create()]), "a**b**c"],
    ["bold after a space", paragraph("The ", "end.", " Next", [documentSchema.marks.strong.create()]), "The **end.** Next"],
  ])("writes a letter beside a delimiter as a reference only where the delimiter would not flank: %s", (_desc, written, text) => {
    expect(serializeMarkdown(written)).toBe(text)
  })
})

describe("markdownToDocument", () => {
  it.each<[string, string, Node]>([
    ["a heading loses its bold", "## A **bold** word", doc(h2("A bold word"))],
    [
      "a bullet list whose items all carry the marker is a task list",
      "* [x] done\n* [ ] open\n* [X] also",
      doc(tasks(task({ checked: true }, p("done")), task(p("open")), task({ checked: true }, p("also")))),
    ],
    [
      "a bullet list with one item lacking the marker stays a bullet list and keeps the markers",
      "- [x] done\n- plain",
      doc(ul(li(p("[x] done")), li(p("plain")))),
    ],
    ["an escaped marker is no marker", "- \\[x\\] done", doc(ul(li(p("[x] done"))))],
    ["a task item with no text, its marker alone on the line", serializeMarkdown(doc(tasks(task(p())))), doc(tasks(task(p())))],
    ["a task list with an empty item among others", "- [x] done\n- [ ]\n- [ ] open", doc(tasks(task({ checked: true }, p("done")), task(p()), task(p("open"))))],
    [
      "a table whose record gives the wrong row count keeps its text only",
      '<!-- vellor-table:{"version":2,"rows":3,"columns":1,"width":200,"widthAnchor":"left","columnWidths":[200],"cells":{"0:0":{"backgroundColor":"bg-red-200"}}}-->\n| a |\n| --- |\n| b |\n| c |\n| d |',
      doc(table(tr(td(p("a"))), tr(td(p("b"))), tr(td(p("c"))), tr(td(p("d")))), p()),
    ],
    ["a table ends with an empty paragraph after it", "| a |\n| --- |", doc(table(tr(td(p("a")))), p())],
    ["a file: link is plain text", "[x](file:///etc/passwd)", doc(p("[x](file:///etc/passwd)"))],
    [
      "a paragraph mixing text and images keeps both, split at the images",
      "see ![one](1.png) and ![two](2.png)\nthen **more**",
      doc(p("see"), img({ src: "1.png", alt: "one" }), p("and"), img({ src: "2.png", alt: "two" }), p("then ", strong("more"))),
    ],
    ["a heading mixing text and an image keeps both", "# Title ![logo](l.png)", doc(h1("Title"), img({ src: "l.png", alt: "logo" }))],
    [
      "a centred paragraph of one image is a centred... left image",
      "<!-- vellor-align:left -->\n![x](a.png)",
      doc(img({ src: "a.png", alt: "x", align: "left" })),
    ],
    [
      "inline HTML of the dialect, and other HTML dropped",
      'a<br>b<BR/>c<br />d <span style="color: red">r</span> <span style="background-color: x">y</span> ' +
        '<span id="z"><u>z</u></span> <b>bold?</b> <span class="text-lg bg-teal-400">t</span>',
      doc(p("a", br(), "b", br(), "c", br(), "d ", color({ className: "red" }, "r"), " ", highlight({ className: "x" }, "y"), " ", u("z"), " bold? ", highlight({ className: "bg-teal-400" }, "t"))),
    ],
    [
      "comments that describe nothing, and HTML blocks, are dropped",
      "<!-- vellor-suggestion:insert:bad id -->\npara\n\n<!-- vellor-align:center -->\n\n<div>\nraw\n</div>\n\n<img src=\"\">",
      doc(p("para")),
    ],
    [
      "table records that do not fit are ignored whole",
      '<!-- vellor-table:{"version":2,"rows":1,"columns":1,"width":null,"widthAnchor":"right","columnWidths":[null],"cells":{"0:0":{"backgroundColor":"bg-purple-200"}}}-->\n| a |\n| --- |\n\n' +
        '<!-- vellor-table:{"version":2,"rows":1,"columns":1,"width":-5,"widthAnchor":"right","columnWidths":[null],"cells":{}}-->\n| b |\n| --- |\n\n' +
        '<!-- vellor-table:{"version":2,"rows":1,"columns":1,"width":null,"widthAnchor":"right","columnWidths":[null],"cells":{"0:1":{}}}-->\n| c |\n| --- |\n\n' +
        '<!-- vellor-table:{"version":2,"rows":1,"columns":1,"width":null,"widthAnchor":"right","columnWidths":[null],"cells":{"0:0":{"borderTop":{"color":"red","width":1}}}}-->\n| d |\n| --- |\n\n' +
        "<!-- vellor-table:{not json}-->\n| e |\n| --- |",
      doc(...["a", "b", "c", "d", "e"].map((text) => table(tr(td(p(text))))), p()),
    ],
    [
      "an image line without width",
      '<img src="x.png" alt="a &amp; b" />',
      doc(img({ src: "x.png", alt: "a & b" })),
    ],
    ["an ordered list starting at 0 starts at 1", "0. zero\n1. one", doc(ol(li(p("zero")), li(p("one"))))],
  ])("%s", (_name, markdown, expected) => {
    expect(markdownToDocument(markdown).toJSON()).toEqual(expected.toJSON())
  })

  it.each(["image/svg+xml", "image/bmp", "image/x-icon", "image/tiff", "image/heic"])(
    "writes a %s data-URL image, which the link check refuses, as an image line that reads back",
    (mediaType) => {
      const node = doc(img({ src: `data:${mediaType};base64,AAAA`, alt: "logo" }), p("after"))
      const markdown = serializeMarkdown(node)
      expect(markdown).toBe(`<img src="data:${mediaType};base64,AAAA" alt="logo">\n\nafter`)
      expect(markdownToDocument(markdown).toJSON()).toEqual(node.toJSON())
    },
  )

  it.each([
    "[x](javascript:alert(1))",
    "[x](JaVaScRiPt:alert(1))",
    "[x](javascript&colon;alert(1))",
    "[x](vbscript:msgbox(1))",
    "[x](data:text/html;base64,PHNjcmlwdD4=)",
    "![x](javascript:alert(1))",
  ])("refuses the link or image in %j, which stays text", (markdown) => {
    const node = markdownToDocument(markdown)
    expect(node.firstChild!.type.name).toBe("paragraph")
    expect(node.firstChild!.firstChild!.marks).toEqual([])
  })

  it("writes blank lines between top-level blocks as the serializer does, and nothing for an image without source", () => {
    const node = doc(ul(li(p("a"))), ul(li(p("b"))), p(), img(), ol(li(p("c"))), img(), ol(li(p("d"))), p())
    expect(serializeMarkdown(node)).toBe("* a\n\n- b\n\n1. c\n\n1) d")
  })

  it("writes a place that no cell covers as an empty cell", () => {
    const node = doc(table(tr(td(p("A"))), tr(td({ colspan: 2 }, p("C")))), p())
    expect(serializeMarkdown(node).split("\n").slice(1)).toEqual(["| A |   |", "| --- | --- |", "| C |   |"])
  })

  it("writes table cells of merged rows in their own columns, so no cell is lost", () => {
    const merged = doc(table(tr(td({ colspan: 2 }, p("wide"))), tr(td(p("left")), td(p("right"))), tr(td({ rowspan: 2 }, p("tall")), td(p("x"))), tr(td(p("y")))))
    const markdown = serializeMarkdown(merged)
    expect(markdown.split("\n").slice(1)).toEqual(["| wide |   |", "| --- | --- |", "| left | right |", "| tall | x |", "|   | y |"])
    expect(markdownToDocument(markdown).textContent).toBe("wideleftrighttallxy")
  })
})

// The CommonMark specification's examples: text that no one here wrote.
describe("CommonMark examples", () => {
  const md = new MarkdownIt("default", { html: true, linkify: false })
  const examples = commonmark.tests.map((example) => ({ ...example, markdown: example.markdown.replace(/→/g, "\t") }))

  function compact(text: string): string {
    return text.replace(/\s+/g, "")
  }

  function renderedText(markdown: string): string {
    const container = document.createElement("div")
    container.innerHTML = md.render(markdown)
    return container.textContent ?? ""
  }

  // The schema holds no raw HTML; task markers are the dialect's own.
  function supported(markdown: string): boolean {
    const tokens = md.parse(markdown, {})
    const html = tokens.some(
      (token) => token.type === "html_block" || token.children?.some((child) => child.type === "html_inline"),
    )
    return !html && !/^\s*[-*+] \[[ xX]\]\s/m.test(markdown)
  }

  it("parses every example without throwing", () => {
    const failures = examples.filter((example) => {
      try {
        markdownToDocument(example.markdown)
        return false
      } catch {
        return true
      }
    })
    expect(failures.map((example) => example.number)).toEqual([])
  })

  it("keeps the text content of the examples whose constructs the schema holds", () => {
    const checked = examples.filter((example) => supported(example.markdown))
    expect(checked.length).toBeGreaterThan(500)
    const lost = checked.filter((example) => {
      const node = markdownToDocument(example.markdown)
      return compact(node.textBetween(0, node.content.size, " ", " ")) !== compact(renderedText(example.markdown))
    })
    expect(lost.map((example) => `${example.number} (${example.section})`)).toEqual([])
    // Some 650 documents, each parsed and rendered: seconds on a busy machine.
  }, 60_000)
})

describe("Markdown from outside", () => {
  const words = (text: string) => text.match(/[A-Za-z]+\d*/g) ?? []

  it("reads pandoc's CommonMark with its colours and its tables (fixtures/markdown, made by generate.sh there)", () => {
    const text = readFileSync(join(import.meta.dirname, "fixtures", "markdown", "pandoc-commonmark.md"), "utf8")
    expect(text).toMatch(/<span\n/)
    expect(markdownToDocument(text).toJSON()).toEqual(
      doc(
        h1("Field notes"),
        p(
          "The harbour was quiet that morning, and the notes say so in ", color({ className: "text-red-600" }, "red ink along the margin"),
          ", with the tide times ", highlight({ className: "bg-yellow-200" }, "marked in yellow where they mattered"), ", a line in ",
          color({ className: "text-blue-600" }, "blue"), " for the weather that came in from the west, ",
          color({ className: "text-green-600" }, "green for the boats that went out"), " and ",
          color({ className: "text-teal-600" }, "teal for the ones that came back"), " before noon.",
        ),
        table(tr(td(p("Name")), td(p("Count"))), tr(td(p("Apples")), td(p("3"))), tr(td(p("Pears, ripe")), td(p("5")))),
        table(tr(td(p("Place")), td(p("Notes"))), tr(td(p("Pier")), td(p("Two boats."), p("One moored."))), tr(td(p("Lighthouse")), td(p("Lamp lit")))),
        p("Tide times"), p("High"), p("06:12"),
      ).toJSON(),
    )
  })

  it.each([
    ["a class split from its tag", 'a <span\nclass="text-red-400">red</span> b', doc(p("a ", color({ className: "text-red-400" }, "red"), " b"))],
    ["a style split from its tag", 'a <span\n  style="color: text-red-400">red</span> b', doc(p("a ", color({ className: "text-red-400" }, "red"), " b"))],
    ["a background with its class on the next line", 'a <span\nclass="bg-blue-200">blue</span> b', doc(p("a ", highlight({ className: "bg-blue-200" }, "blue"), " b"))],
    ["a line end of CR LF", 'a <span\r\nclass="text-red-400">red</span> b', doc(p("a ", color({ className: "text-red-400" }, "red"), " b"))],
    ["a suggestion split between its attributes", 'a <span data-suggestion="insert:s1"\ndata-original="x y">new</span>', doc(p("a ", suggested({ id: "s1", kind: "insert", original: "x y" }, "new")))],
  ])("reads a span whose tag a line end splits: %s", (_name, markdown, expected) => {
    expect(markdownToDocument(markdown).toJSON()).toEqual(expected.toJSON())
  })

  it.each([
    ["a plain table", "<table>\n<tr><th>A</th><th>B</th></tr>\n<tr><td>1</td><td><p>2</p><p>3</p></td></tr>\n</table>", doc(table(tr(td(p("A")), td(p("B"))), tr(td(p("1")), td(p("2"), p("3")))), p())],
    ["an empty cell", "<table><tr><td>x</td><td></td></tr></table>", doc(table(tr(td(p("x")), td(p()))), p())],
    ["a spanned cell", "<table>\n<tr><td colspan=\"2\">Both</td></tr>\n<tr><td>a</td><td>b</td></tr>\n</table>", doc(p("Both"), p("a"), p("b"))],
    ["a row span", "<table><tr><td rowspan=\"2\">Tall</td><td>a</td></tr><tr><td>b</td></tr></table>", doc(p("Tall"), p("a"), p("b"))],
    ["ragged rows", "<table><tr><td>a</td><td>b</td></tr><tr><td>c</td></tr></table>", doc(p("a"), p("b"), p("c"))],
    ["a caption of a spanned table", "<table><caption>Cap</caption><tr><td colspan=\"2\">a</td></tr></table>", doc(p("Cap"), p("a"))],
    ["a nested table", "<table><tr><td><table><tr><td>in</td></tr></table></td><td>out</td></tr></table>", doc(p("in"), p("out"))],
    ["text after the table", "<table><tr><td>a</td></tr></table>\nafter <b>it</b>", doc(table(tr(td(p("a")))), p("after it"))],
    ["a caption and a list in a cell", "<table><caption>Cap</caption><tr><td><ul><li>one</li><li>two</li></ul></td></tr></table>", doc(p("Cap"), table(tr(td(p("one"), p("two")))), p())],
    ["markup that would run or load", '<table><tr><td><img src="x" onerror="alert(1)">safe<script>alert(2)</script></td></tr></table>', doc(table(tr(td(p("safe")))), p())],
  ])("keeps the text of a raw HTML table: %s", (_name, markdown, expected) => {
    expect(markdownToDocument(markdown).toJSON()).toEqual(expected.toJSON())
  })

  it.each<[string, string]>([
    ["51 nested lists", Array.from({ length: 51 }, (_, i) => `${"  ".repeat(i)}- level${i}`).join("\n") + "\n\nafter the lists\n"],
    ["300 nested lists", Array.from({ length: 300 }, (_, i) => `${"  ".repeat(i)}- level${i}`).join("\n") + "\n\nafter the lists\n"],
    ["101 nested quotes", `${"> ".repeat(101)}deepest words\n\nafter the quotes\n`],
    ["5000 nested quotes", `${"> ".repeat(5000)}deepest words\n\nafter the quotes\n`],
    ["60 ordered lists of quotes", Array.from({ length: 60 }, (_, i) => `${"   ".repeat(i)}1. > item${i}`).join("\n") + "\n\nafter\n"],
    ["deep quotes holding a list and a heading", `${"> ".repeat(120)}- one\n${"> ".repeat(120)}- two\n${"> ".repeat(120)}\n${"> ".repeat(120)}# heading\n\nlast words\n`],
  ])("keeps every word of %s, and writes what it reads back as read", (_name, markdown) => {
    const node = markdownToDocument(markdown)
    expect(words(node.textBetween(0, node.content.size, " ", " "))).toEqual(words(markdown))
    expect(markdownToDocument(serializeMarkdown(node)).eq(node)).toBe(true)
  })

  it.each<[string, string]>([
    ["a script address", '<img src="javascript:alert(1)" alt="x">'],
    ["a script address with a tab", '<img src="java\tscript:alert(1)">'],
    ["an HTML data URL", '<img src="data:text/html,&lt;script&gt;alert(1)&lt;/script&gt;">'],
    ["a local file", '<img src="file:///etc/passwd">'],
    ["a local file in a cell", '| <img src="file:///etc/passwd"> |\n| --- |'],
    ["an FTP address in Markdown's syntax", "![ftp](ftp://x.test/a.png)"],
    ["a blob address in Markdown's syntax", "see ![blob](blob:https://x.test/1) here"],
  ])("reads no image from an image line with %s", (_name, markdown) => {
    const node = markdownToDocument(markdown)
    node.descendants((child) => {
      expect(child.type.name).not.toBe("image")
    })
  })

  it.each([
    ["https://x.test/a.png", "![](https://x.test/a.png)"],
    ["pictures/a.png", "![](pictures/a.png)"],
    [svg, `<img src="${svg}" alt="">`],
    ["vellora-asset://localhost/k%2Fa.png", "![](vellora-asset://localhost/k%2Fa.png)"],
  ])("reads the image source %s", (src, markdown) => {
    expect(markdownToDocument(markdown).eq(doc(img({ src })))).toBe(true)
  })

  it.each(["javascript:alert(1)", "data:text/html,x", "file:///a.png", "vbscript:x"])("writes no image with the source %j", (src) => {
    expect(serializeMarkdown(doc(p("a"), img({ src }), p("b")))).toBe("a\n\nb")
  })
})

describe("text at the start of a line", () => {
  it.each<[string, Node]>([
    ["a lone plus", doc(p("+"))],
    ["a number and a parenthesis", doc(p("1) x"))],
    ["a lone number and a dot", doc(p("12."))],
    ["a list marker after a line break", doc(p("a", br(), "- b", br(), "+ c", br(), "3) d"))],
    ["a heading marker after a line break", doc(p("a", br(), "# b"))],
    ["an underline of equals signs after a line break", doc(p("a", br(), "==="))],
    ["a heading ending in number signs", doc(h1("C #"), h2("##"))],
    ["blanks after a final line break", doc(p("a", br(), "   "))],
  ])("keeps %s as text", (_name, node) => {
    const reread = markdownToDocument(serializeMarkdown(node))
    expect(reread.textContent.replace(/\s+$/, "")).toBe(node.textContent.replace(/\s+$/, ""))
    expect(reread.childCount).toBe(node.childCount)
    reread.forEach((block, _, index) => expect(block.type).toBe(node.child(index).type))
  })
})

describe("HTML the serializer writes", () => {
  const md = new MarkdownIt("default", { html: true, linkify: false })
  const attack = '" onerror="alert(1)" x="'

  // What another Markdown program would make of the text: no element may carry a handler or be a script.
  function liveHtml(markdown: string): string[] {
    const container = document.createElement("div")
    container.innerHTML = md.render(markdown)
    return Array.from(container.querySelectorAll("*")).flatMap((element) => [
      ...(element.tagName === "SCRIPT" ? ["script"] : []),
      ...element.getAttributeNames().filter((name) => name.startsWith("on")),
    ])
  }

  const cellWith = (attrs: Record<string, unknown>) => doc(table(tr(td(attrs, p("x")))), p())

  it.each<[string, Node, boolean]>([
    ["an image source", doc(img({ src: `x${attack}`, width: 20 })), true],
    ["an image source with brackets", doc(img({ src: 'a"><script>alert(1)</script>.png' })), true],
    ["an image alt text", doc(img({ src: "a.png", alt: `<script>alert(1)</script>${attack}`, width: 10 })), true],
    ["an image width that is text", doc(img({ src: "a.png", width: `1${attack}` })), false],
    ["an image source in a cell", doc(table(tr(td(img({ src: `x${attack}`, width: 5 })))), p()), true],
    ["a palette class", doc(p(color({ className: `text-red-400${attack}` }, "x"))), false],
    ["a suggestion's original marks", doc(p(suggested({ id: "a", kind: "format", original: `${attack}<script>` }, "x"))), true],
    ["a suggestion id", doc(p(suggested({ id: `a${attack}`, kind: "insert" }, "x"))), false],
    ["a block suggestion id", doc(p({ suggestion: { id: "a --> <script>alert(1)</script>", kind: "insert" } }, "x")), false],
    ["an alignment", doc(p({ align: "x --> <script>alert(1)</script> <!--" }, "x")), false],
    ["a cell colour", cellWith({ backgroundColor: "--> <script>alert(1)</script> <!--" }), false],
    ["a cell border colour", cellWith({ borderTop: { color: "--><img src=x onerror=alert(1)>", width: 1 } }), false],
  ])("escapes %s", (_name, node, readsBack) => {
    const markdown = serializeMarkdown(node)
    expect(liveHtml(markdown)).toEqual([])
    if (readsBack) expect(markdownToDocument(markdown).eq(node)).toBe(true)
  })
})

describe("structure kept across a save", () => {
  it.each<[string, Node]>([
    ["two bullet lists", doc(ul(li(p("a"))), ul(li(p("b"))))],
    ["three bullet lists", doc(ul(li(p("a"))), ul(li(p("b"))), ul(li(p("c"))))],
    ["two ordered lists", doc(ol(li(p("a"))), ol({ order: 3 }, li(p("b"))))],
    ["three ordered lists", doc(ol(li(p("a"))), ol(li(p("b"))), ol(li(p("c"))))],
    ["two task lists", doc(tasks(task(p("a"))), tasks(task({ checked: true }, p("b"))))],
    ["a bullet list, a task list and a bullet list", doc(ul(li(p("a"))), tasks(task(p("b"))), ul(li(p("c"))))],
    ["two lists in a list item", doc(ul(li(p("a"), ul(li(p("b"))), ul(li(p("c"))))))],
    ["two lists in a quote", doc(quote(ol(li(p("a"))), ol(li(p("b")))))],
    ["an image alone in a list item", doc(ul(li(p(), img({ src: "a.png" })), li(p("b"))))],
    ["an image with a width alone in a list item", doc(ol(li(p(), img({ src: "a.png", width: 30 }))))],
    ["an image alone in a task item", doc(tasks(task(p(), img({ src: "a.png" })), task(p("b"))))],
    ["a quote alone in a list item", doc(ul(li(p(), quote(p("q")))))],
    ["a list alone in a list item", doc(ul(li(p(), ul(li(p("inner"))))))],
    ["empty list items nested three deep", doc(ul(li(p(), ul(li(p(), ul(li(p())))))))],
    ["an empty ordered item holding empty bullet items", doc(ol(li(p(), ul(li(p(), ul(li(p(), ul(li(p())))))))))],
    ["an image after text in a list item", doc(ul(li(p("a"), img({ src: "a.png" }))))],
  ])("document → Markdown → document is equal for %s", (_name, node) => {
    expect(markdownToDocument(serializeMarkdown(node)).toJSON()).toEqual(node.toJSON())
  })

  it("keeps two lists apart across the blocks written as nothing between them", () => {
    const node = doc(ul(li(p("a"))), p(), img(), img({ src: "javascript:x" }), ul(li(p("b"))))
    expect(markdownToDocument(serializeMarkdown(node)).toJSON()).toEqual(doc(ul(li(p("a"))), ul(li(p("b")))).toJSON())
  })
})
