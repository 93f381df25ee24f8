import type { Node } from "prosemirror-model"
import { afterEach, describe, expect, it, vi } from "vitest"
import { writeDocx } from "./docx"
import { documentSchema } from "./schema"
import { b } from "./testing"
import { WordReadError, wordToDocument, type PaletteLookup } from "./wordReader"
import { entryText, readZip } from "./zipTesting"

const { doc, p, h1, h2, h3, ul, ol, li, tasks, task, img, table, tr, td, pre, quote, hr, br, a, strong, em, u, color, highlight } = b

const W = 'xmlns:w="http://schemas.openxmlformats.org/wordprocessingml/2006/main"'
const R = 'xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships"'
const WP = 'xmlns:wp="http://schemas.openxmlformats.org/drawingml/2006/wordprocessingDrawing"'
const A = 'xmlns:a="http://schemas.openxmlformats.org/drawingml/2006/main"'

// A small injected palette, so that no test depends on the live stylesheet.
const paletteHex: Record<string, string> = {
  "text-red-400": "F87171",
  "text-red-600": "DC2626",
  "text-gray-600": "4B5563",
  "bg-yellow-200": "FEF08A",
  "bg-yellow-400": "FACC15",
  "bg-blue-200": "BFDBFE",
  "border-red-400": "F87171",
}
const palette: PaletteLookup = (className) => paletteHex[className] ?? null

const documentXml = (body: string) => `<w:document ${W} ${R} ${WP} ${A}><w:body>${body}</w:body></w:document>`
const styleXml = (styles: string) => `<w:styles ${W}>${styles}</w:styles>`
const style = (id: string, name: string, extra = "") =>
  `<w:style w:type="paragraph" w:styleId="${id}"><w:name w:val="${name}"/>${extra}</w:style>`
const para = (text: string, pPr = "", rPr = "") => `<w:p><w:pPr>${pPr}</w:pPr><w:r><w:rPr>${rPr}</w:rPr><w:t xml:space="preserve">${text}</w:t></w:r></w:p>`
const rels = (items: string) =>
  `<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">${items}</Relationships>`

interface Parts {
  styles?: string
  numbering?: string
  relationships?: string
  media?: Record<string, string>
}

function read(body: string, parts: Parts = {}): Node {
  return wordToDocument(
    {
      document: documentXml(body),
      styles: parts.styles ?? null,
      numbering: parts.numbering ?? null,
      relationships: parts.relationships ?? null,
    },
    (path) => parts.media?.[path] ?? null,
    documentSchema,
    palette,
  )
}

describe("wordToDocument: styles", () => {
  const styles = styleXml(
    style("H5", "heading 5") +
      style("T", "Title") +
      style("Sub", "Subtitle") +
      style("Outline", "Chapter", '<w:pPr><w:outlineLvl w:val="1"/></w:pPr>') +
      style("Child", "Child of chapter", '<w:basedOn w:val="Outline"/>') +
      style("Q", "Intense Quote") +
      style("C", "HTML Preformatted") +
      style("Loop1", "loop one", '<w:basedOn w:val="Loop2"/>') +
      style("Loop2", "loop two", '<w:basedOn w:val="Loop1"/>') +
      `<w:style w:type="character" w:styleId="Strong"><w:name w:val="Strong"/><w:rPr><w:b/></w:rPr></w:style>` +
      `<w:style w:type="character" w:styleId="NotStrong"><w:name w:val="x"/><w:basedOn w:val="Strong"/><w:rPr><w:b w:val="off"/><w:i/></w:rPr></w:style>` +
      `<w:style w:type="character" w:styleId="Verb"><w:name w:val="Verbatim Char"/></w:style>`,
  )
  const pStyle = (id: string) => `<w:pStyle w:val="${id}"/>`

  it("reads roles from names, outline levels and chains, headings capped at 3", () => {
    expect(
      read(
        para("five", pStyle("H5")) +
          para("title", pStyle("T")) +
          para("sub", pStyle("Sub")) +
          para("inherited", pStyle("Child")) +
          para("own outline", '<w:outlineLvl w:val="0"/>') +
          para("loop", pStyle("Loop1")) +
          para("unknown style", pStyle("Missing")),
        { styles },
      ),
    ).toEqual(doc(h3("five"), h1("title"), h2("sub"), h2("inherited"), h1("own outline"), p("loop"), p("unknown style")))
  })

  it("gathers quotes and code paragraphs, and drops bold in headings", () => {
    expect(
      read(para("one", pStyle("Q")) + para("two", pStyle("Q")) + para("let a", pStyle("C")) + para("let b", pStyle("C")) + para("bold", pStyle("T"), "<w:b/>"), {
        styles,
      }),
    ).toEqual(doc(quote(p("one"), p("two")), pre("let a\nlet b"), h1("bold")))
  })

  it("applies character style chains from the farthest ancestor, then the run's own properties", () => {
    const run = (rStyle: string, own = "") => `<w:r><w:rPr><w:rStyle w:val="${rStyle}"/>${own}</w:rPr><w:t>${rStyle}</w:t></w:r>`
    expect(read(`<w:p>${run("Strong")}${run("NotStrong")}${run("Verb")}${run("Strong", '<w:b w:val="0"/>')}</w:p>`, { styles })).toEqual(
      doc(p(strong("Strong"), em("NotStrong"), b.code("Verb"), "Strong")),
    )
  })
})

describe("wordToDocument: runs and fields", () => {
  const relationships = rels(
    '<Relationship Id="rId1" Type="hyperlink" Target="https://example.com/" TargetMode="External"/>' +
      '<Relationship Id="rId2" Type="hyperlink" Target="javascript:alert(1)" TargetMode="External"/>',
  )

  it("reads text, tabs, hyphens and breaks; page and column breaks keep words apart", () => {
    expect(
      read(
        `<w:p><w:r><w:t>a</w:t><w:tab/><w:t>b</w:t><w:noBreakHyphen/><w:t>c</w:t><w:br/><w:t>d</w:t><w:cr/><w:t>e</w:t></w:r></w:p>` +
          `<w:p><w:r><w:t>end</w:t><w:br w:type="page"/><w:t>start</w:t></w:r><w:r><w:br w:type="column"/></w:r><w:r><w:t> spaced</w:t></w:r></w:p>`,
      ),
    ).toEqual(doc(p("a\tb\u2011c", br(), "d", br(), "e"), p("end start spaced")))
  })

  it("links external hyperlinks with safe targets, without underline unless the run sets it", () => {
    const link = (id: string, text: string, rPr = "") => `<w:hyperlink r:id="${id}"><w:r><w:rPr>${rPr}</w:rPr><w:t>${text}</w:t></w:r></w:hyperlink>`
    const linkStyle = styleXml(`<w:style w:type="character" w:styleId="Hyperlink"><w:name w:val="Hyperlink"/><w:rPr><w:u w:val="single"/></w:rPr></w:style>`)
    expect(
      read(`<w:p>${link("rId1", "plain", '<w:rStyle w:val="Hyperlink"/><w:color w:val="FF0000"/>')}${link("rId1", "under", "<w:u/>")}${link("rId2", "unsafe")}${link("rId9", "missing")}</w:p>`, {
        relationships,
        styles: linkStyle,
      }),
    ).toEqual(doc(p(a({ href: "https://example.com/" }, "plain", u("under")), "unsafemissing")))
  })

  it("links the result of HYPERLINK fields and never shows their instructions", () => {
    const field = (instruction: string, result: string) =>
      `<w:r><w:fldChar w:fldCharType="begin"/></w:r><w:r><w:instrText xml:space="preserve">${instruction}</w:instrText></w:r>` +
      `<w:r><w:t>shown only as instruction</w:t></w:r><w:r><w:fldChar w:fldCharType="separate"/></w:r><w:r><w:t>${result}</w:t></w:r>` +
      `<w:r><w:fldChar w:fldCharType="end"/></w:r>`
    expect(
      read(
        `<w:p><w:r><w:t xml:space="preserve">see </w:t></w:r>${field(' HYPERLINK "https://a.example/" \\o "tip"', "here")}` +
          `${field(' HYPERLINK "vbscript:x"', "unsafe")}${field(" PAGE ", "7")}</w:p>` +
          `<w:p><w:fldSimple w:instr=' HYPERLINK "mailto:me@example.com"'><w:r><w:t>mail</w:t></w:r></w:fldSimple></w:p>`,
      ),
    ).toEqual(doc(p("see ", a({ href: "https://a.example/" }, "here"), "unsafe7"), p(a({ href: "mailto:me@example.com" }, "mail"))))
  })

  it("enters content controls and insertions, and skips deletions", () => {
    expect(
      read(
        `<w:sdt><w:sdtContent>${para("in control")}</w:sdtContent></w:sdt>` +
          `<w:p><w:ins><w:r><w:t>kept</w:t></w:r></w:ins><w:del><w:r><w:delText>gone</w:delText></w:r></w:del><w:smartTag><w:r><w:t>!</w:t></w:r></w:smartTag></w:p>` +
          `<w:sectPr/>`,
      ),
    ).toEqual(doc(p("in control"), p("kept!")))
  })

  it("maps colours to the palette: nearest red, no near-black grey, highlight and shading backgrounds", () => {
    const run = (rPr: string, text: string) => `<w:r><w:rPr>${rPr}</w:rPr><w:t>${text}</w:t></w:r>`
    expect(
      read(
        `<w:p>${run('<w:color w:val="FF0000"/>', "red")}${run('<w:color w:val="202020"/>', "grey")}${run('<w:color w:val="auto"/>', "auto")}` +
          `${run('<w:highlight w:val="yellow"/>', "mark")}${run('<w:shd w:val="clear" w:fill="BFDBFE"/>', "shade")}` +
          `${run('<w:highlight w:val="white"/>', "white")}${run('<w:shd w:fill="FAFAFA"/>', "paper")}${run('<w:vertAlign w:val="superscript"/><w:strike/>', "x")}</w:p>`,
      ),
    ).toEqual(
      doc(
        p(
          color({ className: "text-red-600" }, "red"),
          "greyauto",
          highlight({ className: "bg-yellow-400" }, "mark"),
          highlight({ className: "bg-blue-200" }, "shade"),
          "whitepaper",
          b.s(b.sup("x")),
        ),
      ),
    )
  })
})

describe("wordToDocument: lists and tasks", () => {
  const numbering = `<w:numbering ${W}>
    <w:abstractNum w:abstractNumId="0"><w:lvl w:ilvl="0"><w:start w:val="1"/><w:numFmt w:val="decimal"/></w:lvl><w:lvl w:ilvl="1"><w:numFmt w:val="bullet"/></w:lvl></w:abstractNum>
    <w:abstractNum w:abstractNumId="1"><w:lvl w:ilvl="0"><w:numFmt w:val="bullet"/></w:lvl></w:abstractNum>
    <w:num w:numId="1"><w:abstractNumId w:val="0"/></w:num>
    <w:num w:numId="2"><w:abstractNumId w:val="1"/></w:num>
    <w:num w:numId="3"><w:abstractNumId w:val="0"/><w:lvlOverride w:ilvl="0"><w:startOverride w:val="5"/></w:lvlOverride></w:num>
    <w:num w:numId="4"><w:abstractNumId w:val="0"/><w:lvlOverride w:ilvl="0"><w:startOverride w:val="0"/></w:lvlOverride></w:num>
  </w:numbering>`
  const item = (text: string, numId: string, level = 0) => para(text, `<w:numPr><w:ilvl w:val="${level}"/><w:numId w:val="${numId}"/></w:numPr>`)

  it("continues a numbered list's count across an interruption", () => {
    expect(read(item("a", "1") + item("b", "1") + para("between") + item("c", "1") + item("d", "1"), { numbering })).toEqual(
      doc(ol({ order: 1 }, li(p("a")), li(p("b"))), p("between"), ol({ order: 3 }, li(p("c")), li(p("d")))),
    )
  })

  it("nests by level without skipping levels, and splits on a change of numbering or kind", () => {
    expect(
      read(item("one", "1") + item("deep", "1", 3) + item("deeper", "1", 4) + item("two", "1") + item("bullet", "2") + item("start five", "3") + item("zero start", "4"), {
        numbering,
      }),
    ).toEqual(
      doc(
        ol({ order: 1 }, li(p("one"), ul(li(p("deep"), ul(li(p("deeper")))))), li(p("two"))),
        ul(li(p("bullet"))),
        ol({ order: 5 }, li(p("start five"))),
        ol({ order: 1 }, li(p("zero start"))),
      ),
    )
  })

  it("takes the list of the paragraph style unless the paragraph sets numId 0", () => {
    const styles = styleXml(style("Listed", "list paragraph", '<w:pPr><w:numPr><w:numId w:val="2"/></w:numPr></w:pPr>'))
    expect(
      read(para("styled", '<w:pStyle w:val="Listed"/>') + para("off", '<w:pStyle w:val="Listed"/><w:numPr><w:numId w:val="0"/></w:numPr>'), {
        styles,
        numbering,
      }),
    ).toEqual(doc(ul(li(p("styled"))), p("off")))
  })

  it("reads ballot boxes as task items", () => {
    expect(
      read(para("\u2612 done") + `<w:p><w:r><w:t>\u2610</w:t></w:r><w:r><w:t xml:space="preserve">  open</w:t></w:r></w:p>` + para("\u2611ticked")),
    ).toEqual(doc(tasks(task({ checked: true }, p("done")), task({ checked: false }, p("open")), task({ checked: true }, p("ticked")))))
  })
})

describe("wordToDocument: blocks, images and tables", () => {
  const imageRels = rels(
    '<Relationship Id="rImg" Type="image" Target="media/image1.png"/>' +
      '<Relationship Id="rAbs" Type="image" Target="/word/media/b.png"/>' +
      '<Relationship Id="rOut" Type="image" Target="https://example.com/x.png" TargetMode="External"/>',
  )
  const media = { "word/media/image1.png": "asset://one", "word/media/b.png": "asset://two" }
  const drawing = (id: string, cx: number, descr = "") =>
    `<w:r><w:drawing><wp:inline><wp:extent cx="${cx}" cy="100"/><wp:docPr id="1" name="p" descr="${descr}"/><a:graphic><a:graphicData><a:blip r:embed="${id}"/></a:graphicData></a:graphic></wp:inline></w:drawing></w:r>`

  it("splits paragraphs at images, with widths under 95% of the page and alignment", () => {
    expect(
      read(
        `<w:p><w:pPr><w:jc w:val="right"/></w:pPr><w:r><w:t>before</w:t></w:r>${drawing("rImg", 200 * 9525, "a cat")}<w:r><w:t>after</w:t></w:r></w:p>` +
          `<w:p>${drawing("rAbs", 600 * 9525)}${drawing("rOut", 100)}${drawing("rNone", 100)}</w:p>` +
          `<w:p><w:pPr><w:pBdr><w:bottom w:val="single"/></w:pBdr></w:pPr></w:p>`,
        { relationships: imageRels, media },
      ),
    ).toEqual(
      doc(
        p({ align: "right" }, "before"),
        img({ src: "asset://one", alt: "a cat", width: 200, align: "right" }),
        p({ align: "right" }, "after"),
        img({ src: "asset://two", alt: "", width: null, align: "left" }),
        hr(),
        p(),
      ),
    )
  })

  const cell = (text: string, tcPr = "") => `<w:tc><w:tcPr>${tcPr}</w:tcPr>${para(text)}</w:tc>`
  const grid = (...widths: number[]) => `<w:tblGrid>${widths.map((w) => `<w:gridCol w:w="${w}"/>`).join("")}</w:tblGrid>`
  const tbl = (gridXml: string, ...rows: string[]) => `<w:tbl>${gridXml}${rows.map((row) => `<w:tr>${row}</w:tr>`).join("")}</w:tbl>`

  it("reads grid widths, spans and vertical merges, and drops an empty paragraph after a table", () => {
    const merged = tbl(
      grid(3000, 6000),
      cell("a", '<w:vMerge w:val="restart"/>') + cell("b"),
      cell("", "<w:vMerge/>") + cell("c"),
      cell("wide", '<w:gridSpan w:val="2"/>'),
    )
    expect(read(merged + "<w:p/>" + para("x") + "<w:p/>" + tbl(grid(2000, 2010), cell("l") + cell("r")))).toEqual(
      doc(
        table(
          tr(td({ rowspan: 2, colwidth: [200] }, p("a")), td({ colwidth: [400] }, p("b"))),
          tr(td({ colwidth: [400] }, p("c"))),
          tr(td({ colspan: 2, colwidth: [200, 400] }, p("wide"))),
        ),
        p("x"),
        p(),
        table(tr(td(p("l")), td(p("r")))),
        p(),
      ),
    )
  })

  it("ignores merges when a row holds only continuing cells, and scales wide grids", () => {
    const node = read(tbl(grid(9000, 9000, 100), cell("a", '<w:vMerge w:val="restart"/>') + cell("b") + cell("z"), cell("", "<w:vMerge/>")))
    const [first, second] = [node.child(0).child(0), node.child(0).child(1)]
    expect(first.childCount).toBe(3)
    expect(second.childCount).toBe(1)
    expect(first.child(0).attrs.rowspan).toBe(1)
    expect([0, 1, 2].map((index) => first.child(index).attrs.colwidth)).toEqual([[310], [310], [40]])
  })

  it("reads cell shading and borders: fixed colours, default plain borders, nil sides", () => {
    const borders = (sides: string) => `<w:tcBorders>${sides}</w:tcBorders>`
    const node = read(
      tbl(
        grid(3000, 6000),
        cell(
          "a",
          '<w:shd w:val="clear" w:fill="FEF08A"/>' +
            borders(
              '<w:top w:val="single" w:sz="4" w:color="D1D1D6"/><w:bottom w:val="single" w:sz="12" w:color="D1D1D6"/>' +
                '<w:left w:val="dashed" w:sz="8" w:color="131316"/><w:start w:val="nil"/><w:right w:val="dotted" w:sz="4" w:color="F87171"/>',
            ),
        ) + cell("b", borders('<w:top w:val="single" w:sz="4" w:color="00FF00"/><w:bottom w:val="double" w:sz="4" w:color="00FF00"/>')),
      ),
    )
    const [first, second] = [node.child(0).child(0).child(0), node.child(0).child(0).child(1)]
    expect(first.attrs).toMatchObject({
      backgroundColor: "bg-yellow-200",
      borderTop: null,
      borderBottom: { color: "border-main", width: 2, style: "solid" },
      borderLeft: { color: "transparent", width: 1, style: "solid" },
      borderRight: { color: "border-red-400", width: 1, style: "dotted" },
    })
    expect(second.attrs).toMatchObject({ borderTop: null, borderBottom: { color: "border-text", width: 1, style: "double" } })
  })
})

describe("wordToDocument: failures", () => {
  it("raises the reader's error for a part the XML parser cannot read", () => {
    for (const parts of [
      { document: "<w:document><w:body>", styles: null, numbering: null, relationships: null },
      { document: documentXml(para("x")), styles: "<w:styles", numbering: null, relationships: null },
      { document: documentXml(para("x")), styles: null, numbering: "not xml at all &", relationships: null },
      { document: documentXml(para("x")), styles: null, numbering: null, relationships: "<Relationships><a></b></Relationships>" },
    ]) {
      expect(() => wordToDocument(parts, () => null, documentSchema, palette)).toThrow(WordReadError)
    }
    expect(() => wordToDocument({ document: "", styles: null, numbering: null, relationships: null }, () => null, documentSchema, palette)).toThrow(
      "This Word document couldn't be read.",
    )
  })

  // Nested internal entities: `levels` entities of ten references each over a ten-character text, so
  // 9 levels are 10 GB once expanded and 6 levels 10 MB.
  const entityBomb = (levels: number, root = "w:document", doctype = "DOCTYPE") => {
    const entities = [`<!ENTITY e0 "lollollolo">`]
    for (let level = 1; level <= levels; level++) entities.push(`<!ENTITY e${level} "${`&e${level - 1};`.repeat(10)}">`)
    return `<?xml version="1.0"?><!${doctype} ${root} [${entities.join("")}]>`
  }
  const bombed = (levels: number) => `${entityBomb(levels)}${documentXml(para(`&e${levels};`))}`
  const plain = documentXml(para("x"))
  const parts = { document: plain, styles: null, numbering: null, relationships: null }

  afterEach(() => vi.restoreAllMocks())

  it.each([
    { desc: "billion laughs in the document part", parts: { ...parts, document: bombed(9) } },
    { desc: "10 MB of entities in the document part", parts: { ...parts, document: bombed(6) } },
    { desc: "a plain declaration without entities", parts: { ...parts, document: `<!DOCTYPE w:document>${plain}` } },
    { desc: "the declaration in lower case", parts: { ...parts, document: `${entityBomb(9, "w:document", "doctype")}${plain}` } },
    { desc: "the declaration in mixed case", parts: { ...parts, document: `<!DocType w:document>${plain}` } },
    { desc: "after a byte-order mark", parts: { ...parts, document: `\uFEFF${bombed(9)}` } },
    { desc: "after a comment", parts: { ...parts, document: `<?xml version="1.0"?><!-- x --><!DOCTYPE w:document>${plain}` } },
    { desc: "in the styles part", parts: { ...parts, styles: `${entityBomb(9, "w:styles")}<w:styles ${W}/>` } },
    { desc: "in the numbering part", parts: { ...parts, numbering: `${entityBomb(9, "w:numbering")}<w:numbering ${W}/>` } },
    { desc: "in the relationships part", parts: { ...parts, relationships: `<!DOCTYPE Relationships>${rels("")}` } },
  ])("refuses a part with a document type declaration before parsing it: $desc", ({ parts }) => {
    const parse = vi.spyOn(DOMParser.prototype, "parseFromString")
    expect(() => wordToDocument(parts, () => null, documentSchema, palette)).toThrow("This Word document couldn't be read.")
    for (const [text] of parse.mock.calls) expect(text).not.toMatch(/<!doctype/i)
  })

  it("reads a part that only names a declaration in its text", () => {
    expect(read(para("&lt;!DOCTYPE html&gt;"))).toEqual(doc(p("<!DOCTYPE html>")))
  })

  it("gives one empty paragraph for an empty body", () => {
    expect(read("")).toEqual(doc(p()))
  })
})

describe("wordToDocument: the program's own Word files", () => {
  it("reads back headings, lists, tables, links and images that writeDocx wrote", async () => {
    const written = doc(
      h1("Title"),
      p("Text with ", strong("bold"), " and ", a({ href: "https://example.com/" }, "a link")),
      ol(li(p("one")), li(p("two"))),
      ul(li(p("dot"))),
      table(tr(td(p("a")), td(p("b")))),
      img({ src: "pic.png" }),
      p("end"),
    )
    const bytes = await writeDocx(written, "T", async () => ({ extension: "png", data: Uint8Array.from([1, 2, 3]) }), {
      measureImage: async () => ({ width: 100, height: 50 }),
    })
    const entries = readZip(bytes)
    const text = (path: string) => entryText(entries, path)
    const read = wordToDocument(
      { document: text("word/document.xml"), styles: text("word/styles.xml"), numbering: text("word/numbering.xml"), relationships: text("word/_rels/document.xml.rels") },
      (path) => (path === "word/media/image1.png" ? "asset://pic" : null),
      documentSchema,
      palette,
    )
    const types = (node: Node) => node.content.content.map((child) => child.type.name)
    expect(types(read)).toEqual(["heading", "paragraph", "ordered_list", "bullet_list", "table", "image", "paragraph"])
    expect(read.child(1).toJSON()).toEqual(written.child(1).toJSON())
    expect(read.child(5).attrs.src).toBe("asset://pic")
  })
})
