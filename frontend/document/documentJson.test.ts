import { DOMSerializer, type Node } from "prosemirror-model"
import { afterEach, describe, expect, it, vi } from "vitest"
import {
  decodeDocumentJson,
  DocumentRenderError,
  encodeDocumentJson,
  inlineAssetImages,
  mapDocumentImageSources,
  toEditorDocument,
  toStoredDocumentJson,
  type DocumentAssetCommands,
} from "./documentJson"
import { assetUrl } from "./imageSources"
import { serializeMarkdown } from "./markdown"
import { documentSchema } from "./schema"
import { b, everyNodeAndMark } from "./testing"

const { doc, p, h1, h3, quote, hr, pre, br, ol, ul, li, tasks, task, img, table, tr, td } = b
const { a, em, strong, color, suggested } = b

function decodeToNode(text: string): Node {
  const decoded = decodeDocumentJson(text)
  expect(decoded).not.toBeNull()
  const node = documentSchema.nodeFromJSON(decoded)
  node.check()
  return node
}

const hash = "0123456789abcdef".repeat(4)
const key = "f".repeat(32)
const otherKey = "e".repeat(32)

describe("encodeDocumentJson and decodeDocumentJson", () => {
  it.each<[string, Node]>([
    ["every node and mark", everyNodeAndMark()],
    ["the empty document", doc(p())],
    ["empty list items, task items and cells", doc(ul(li(p())), tasks(task(p())), table(tr(td(p()))), ol(li(p(), p())))],
    ["a list item holding one aligned paragraph", doc(ul(li(p({ align: "center" }, "x"))))],
    ["texts with marks next to each other", doc(p(strong("a"), em("b"), strong(em("c")), "d"))],
    ["a hard break with a mark", doc(p(a({ href: "https://x.test" }, "a", br(), "b")))],
    ["a code block holding only blanks and newlines", doc(pre(" \n\n "))],
    ["headings of every level", doc(...[1, 2, 3, 4, 5, 6].map((level) => b.heading({ level }, `h${level}`)))],
    ["a cell holding several blocks", doc(table(tr(td(p("a"), ul(li(p("b")))), td(hr()))))],
  ])("round-trips %s", (_name, node) => {
    expect(decodeToNode(encodeDocumentJson(node)).eq(node)).toBe(true)
  })

  it.each<[string, Node, unknown]>([
    ["the empty document", doc(p()), { n1: { type: "paragraph" } }],
    ["a plain paragraph", doc(p("Hi")), { n1: { type: "paragraph", content: "Hi" } }],
    ["a quote of one plain paragraph", doc(quote(p("Hi"))), { n1: { type: "blockquote", content: "Hi" } }],
    ["a bullet list of plain items", doc(ul(li(p("A")), li(p("B")))), { n1: { type: "bullet_list", content: ["A", "B"] } }],
    ["a centred paragraph", doc(p({ align: "center" }, "Hi")), { n1: { type: "paragraph", attrs: { align: "center" }, content: "Hi" } }],
    ["an ordered list from 1", doc(ol(li(p("A")))), { n1: { type: "ordered_list", content: "A" } }],
    ["an ordered list from 3", doc(ol({ order: 3 }, li(p("A")))), { n1: { type: "ordered_list", attrs: { order: 3 }, content: "A" } }],
    ["a heading", doc(h3("T")), { n1: { type: "heading-3", content: "T" } }],
    [
      "marks, bare where their attributes are at the defaults",
      doc(p(strong("b"), a({ href: "u" }, "l"), color({ className: "text-red-400" }, "c"), suggested({ id: "i", kind: "insert" }, "s"))),
      {
        n1: {
          type: "paragraph",
          content: [
            { text: "b", marks: ["strong"] },
            { text: "l", marks: [{ type: "link", attrs: { href: "u" } }] },
            { text: "c", marks: [{ type: "text_color", attrs: { className: "text-red-400" } }] },
            { text: "s", marks: [{ type: "suggestion", attrs: { id: "i", kind: "insert" } }] },
          ],
        },
      },
    ],
    [
      "a table of plain cells, with a coloured cell and a single-cell row",
      doc(table(tr(td(p("a")), td({ backgroundColor: "bg-red-200" }, p("x"))), tr(td(p("c"))))),
      {
        n1: {
          type: "table",
          content: [{ type: "table_row", content: ["a", { type: "table_cell", attrs: { backgroundColor: "bg-red-200" }, content: "x" }] }, "c"],
        },
      },
    ],
    [
      "a block suggestion and an image",
      doc(p({ suggestion: { id: "s", kind: "delete" } }, "x"), img({ src: "assets/a.png", width: 20 })),
      {
        n1: { type: "paragraph", attrs: { suggestion: { id: "s", kind: "delete" } }, content: "x" },
        n2: { type: "image", attrs: { src: "assets/a.png", width: 20 } },
      },
    ],
  ])("writes %s compactly", (_name, node, expected) => {
    const text = encodeDocumentJson(node)
    expect(JSON.parse(text)).toEqual(expected)
    expect(text).toBe(JSON.stringify(expected))
  })

  it.each<[string, string, Node]>([
    ["members in numeric key order, strings as paragraphs, others ignored", '{"n2":{"type":"paragraph","content":"B"},"n1":"A","x":1}', doc(p("A"), p("B"))],
    ["the tenth key after the ninth", JSON.stringify(Object.fromEntries([10, 9, 1].map((n) => [`n${n}`, String(n)]))), doc(p("1"), p("9"), p("10"))],
    ["a heading type with its level", '{"n1":{"type":"heading-3","content":"T"}}', doc(h3("T"))],
    ["attrs merged over the heading level", '{"n1":{"type":"heading-2","attrs":{"level":1,"align":"right"},"content":"T"}}', doc(h1({ align: "right" }, "T"))],
    ["an empty text entry dropped", '{"n1":{"type":"paragraph","content":[{"text":""},"a"]}}', doc(p("a"))],
    ["a missing type read as the expected one", '{"n1":{"content":"a"},"n2":{"type":"blockquote","content":[{"attrs":{"align":"right"},"content":"b"}]}}', doc(p("a"), quote(p({ align: "right" }, "b")))],
    ["entries of unknown types dropped", '{"n1":{"type":"nope"},"n2":"a","n3":{"type":"constructor"},"n4":5,"n5":null}', doc(p("a"))],
    ["a row string expanded down to its text", '{"n1":{"type":"table","content":"x"}}', doc(table(tr(td(p("x")))))],
  ])("reads %s", (_name, text, expected) => {
    expect(decodeToNode(text).eq(expected)).toBe(true)
  })

  it.each(["", "  \n", "{", "[]", "null", '"n1"', "{}", '{"x":{"type":"paragraph"}}', '{"n1":{"type":"nope"}}'])(
    "gives null for %j",
    (text) => {
      expect(decodeDocumentJson(text)).toBeNull()
    },
  )
})

describe("toEditorDocument", () => {
  it.each(["", " \n"])("opens the empty text %j as a new, empty document", (text) => {
    expect(toEditorDocument(text, key).eq(doc(p()))).toBe(true)
  })

  it.each([
    ["truncated JSON", '{"n1":{"type":"paragraph","content":"Hi'],
    ["a top level that is no object", "[1,2]"],
    ["an object without nodes", "{}"],
    ["a node the schema rejects", '{"n1":{"type":"bullet_list","content":[{"type":"paragraph"}]}}'],
    ["a mark the schema does not know", '{"n1":{"type":"paragraph","content":[{"text":"x","marks":["nope"]}]}}'],
  ])("refuses %s with DocumentRenderError", (_name, text) => {
    let error: unknown
    try {
      toEditorDocument(text, key)
    } catch (caught) {
      error = caught
    }
    expect(error).toBeInstanceOf(DocumentRenderError)
    expect((error as DocumentRenderError).message).toBe("Cannot render file in the editor.")
    expect((error as DocumentRenderError).reason).toBeInstanceOf(Error)
  })

  it("turns stored references into this document's image addresses and leaves other sources alone", () => {
    const text = JSON.stringify({
      n1: { type: "image", attrs: { src: `assets/${hash}.png` } },
      n2: { type: "table", content: [{ type: "table_row", content: [{ type: "table_cell", content: [{ type: "image", attrs: { src: "https://x.test/a.png" } }] }] }] },
      n3: { type: "image", attrs: { src: `assets/${hash.toUpperCase()}.png` } },
    })
    const result = toEditorDocument(text, key)
    expect(result.child(0).attrs.src).toBe(assetUrl({ key, name: `${hash}.png` }))
    expect(result.child(1).firstChild!.firstChild!.firstChild!.attrs.src).toBe("https://x.test/a.png")
    expect(result.child(2).attrs.src).toBe(`assets/${hash.toUpperCase()}.png`)
  })
})

describe("mapDocumentImageSources", () => {
  it("returns the very same text when there are no images", async () => {
    const text = encodeDocumentJson(everyNodeAndMark()).replace(/"type":"image"/g, '"type":"paragraph"')
    const mapper = vi.fn()
    expect(await mapDocumentImageSources(text, mapper)).toBe(text)
    expect(mapper).not.toHaveBeenCalled()
  })

  it("maps each distinct source once, nested images too, keeping member order", async () => {
    const text = encodeDocumentJson(
      doc(img({ src: "a", width: 5 }), table(tr(td(img({ src: "a" }), img({ src: "b" })))), img({ src: "c" })),
    )
    const mapper = vi.fn(async (source: string) => (source === "c" ? null : source.toUpperCase()))
    const result = await mapDocumentImageSources(text, mapper)
    expect(mapper.mock.calls.map(([source]) => source).sort()).toEqual(["a", "b", "c"])
    expect(result).toBe(
      JSON.stringify({
        n1: { type: "image", attrs: { src: "A", width: 5 } },
        n2: { type: "table", content: [{ type: "table_row", content: [{ type: "table_cell", content: [{ type: "image", attrs: { src: "A" } }, { type: "image", attrs: { src: "B" } }] }] }] },
        n3: { type: "image", attrs: { src: null } },
      }),
    )
  })
})

const pngBytes = new Uint8Array([137, 80, 78, 71, 1, 2, 3])
const pngDataUrl = "data:image/png;base64,iVBORwECAw=="

function fakeCommands(): DocumentAssetCommands & { calls: string[] } {
  const calls: string[] = []
  return {
    calls,
    getDocumentKey: async () => key,
    copyDocumentAsset: async (fromKey, path, name) => {
      calls.push(`copy ${fromKey} ${path} ${name}`)
      return { name: `copied-${name}` }
    },
    addDocumentAsset: async (path, bytes, extension) => {
      calls.push(`add ${path} ${Array.from(bytes).join(",")} ${extension}`)
      return { name: `${hash}.${extension}` }
    },
  }
}

describe("toStoredDocumentJson", () => {
  it("stores each image source in the form its origin calls for", async () => {
    const commands = fakeCommands()
    const sources = [
      assetUrl({ key, name: `${hash}.png` }),
      `http://vellora-asset.localhost/${otherKey}%2F${hash}.jpg`,
      pngDataUrl,
      pngDataUrl,
      "data:image/svg+xml;base64,PHN2Zy8+",
      "data:text/plain;base64,aGk=",
      "https://example.com/a.png",
      "pictures/a.png",
    ]
    const text = await toStoredDocumentJson("/docs/a.vellor", doc(...sources.map((src) => img({ src }))), commands)
    expect(Object.values(JSON.parse(text)).map((node) => (node as { attrs: { src: string } }).attrs.src)).toEqual([
      `assets/${hash}.png`,
      `assets/copied-${hash}.jpg`,
      `assets/${hash}.png`,
      `assets/${hash}.png`,
      `assets/${hash}.svg`,
      "data:text/plain;base64,aGk=",
      "https://example.com/a.png",
      "pictures/a.png",
    ])
    expect(commands.calls.sort()).toEqual([
      `add /docs/a.vellor ${Array.from(pngBytes).join(",")} png`,
      "add /docs/a.vellor 60,115,118,103,47,62 svg",
      `copy ${otherKey} /docs/a.vellor ${hash}.jpg`,
    ])
  })
})

describe("inlineAssetImages", () => {
  afterEach(() => vi.unstubAllGlobals())

  it("turns image addresses into data URLs and drops the ones that cannot be read", async () => {
    const readable = assetUrl({ key, name: `${hash}.png` })
    const missing = assetUrl({ key, name: `${hash}.gif` })
    vi.stubGlobal("fetch", async (url: string) =>
      url === readable ? new Response(pngBytes) : new Response("gone", { status: 404 }),
    )
    const result = await inlineAssetImages(doc(img({ src: readable, alt: "x" }), img({ src: missing }), img({ src: "https://x.test/a.png" })))
    expect(result.eq(doc(img({ src: pngDataUrl, alt: "x" }), img(), img({ src: "https://x.test/a.png" })))).toBe(true)
  })
})

describe("hostile document.json", () => {
  // Opens the text, checks that what opened saves and opens again unchanged, and gives the document.
  function opensAndReopens(text: string): Node {
    const opened = toEditorDocument(text, key)
    expect(toEditorDocument(encodeDocumentJson(opened), key).eq(opened)).toBe(true)
    return opened
  }

  // JSON.stringify writes Infinity as null; the files under test hold the number text 1e999 itself.
  const infinity = "<1e999>"
  const json = (value: unknown) => JSON.stringify(value).replaceAll(JSON.stringify(infinity), "1e999")
  const cell = (attrs: object) => ({ type: "table_cell", attrs, content: "x" })
  const tableOf = (...rows: object[][]) => json({ n1: { type: "table", content: rows.map((content) => ({ type: "table_row", content })) } })
  const firstCell = (opened: Node) => opened.firstChild!.firstChild!.firstChild!

  it.each<[string, string, Record<string, unknown>]>([
    ["a colspan of 1e9", tableOf([cell({ colspan: 1e9 })]), { colspan: 1000, rowspan: 1 }],
    ["a colspan of a million", tableOf([cell({ colspan: 1e6, colwidth: [10, 20] })]), { colspan: 1000 }],
    ["a rowspan past the last row", tableOf([cell({ rowspan: 1e9 })], []), { rowspan: 2 }],
    ["a rowspan in the last row", tableOf([cell({ rowspan: 5 })]), { rowspan: 1 }],
    ["negative, fractional and text spans", tableOf([cell({ colspan: -4, rowspan: 2.7 })], [cell({ colspan: "3" })]), { colspan: 1, rowspan: 2 }],
    ["infinite column widths", tableOf([cell({ colspan: 2, colwidth: [infinity, -5] })]), { colwidth: null }],
    ["too few column widths", tableOf([cell({ colspan: 3, colwidth: [40] })]), { colwidth: [40, 0, 0] }],
  ])("bounds %s before any table code sees it", (_name, text, expected) => {
    expect(firstCell(opensAndReopens(text)).attrs).toMatchObject(expected)
  })

  it("serializes and renders a clamped merged cell at once", () => {
    const opened = opensAndReopens(tableOf([cell({ colspan: 1e6 })]))
    expect(firstCell(opened).attrs.colwidth).toBeNull()
    const started = performance.now()
    DOMSerializer.fromSchema(documentSchema).serializeFragment(opened.content)
    expect(serializeMarkdown(opened).split("\n")[2].split("|")).toHaveLength(1002)
    expect(performance.now() - started).toBeLessThan(5000)
  })

  it.each([
    ["one merged cell over a thousand columns and 3000 rows", tableOf([cell({ colspan: 1000 })], ...Array.from({ length: 2999 }, () => [cell({})]))],
    ["cells merged down from far above", tableOf(Array.from({ length: 3000 }, () => cell({ colspan: 1000, rowspan: 1000 })), ...Array.from({ length: 999 }, () => []))],
  ])("refuses a table whose grid is too large: %s", (_name, text) => {
    expect(() => toEditorDocument(text, key)).toThrow(DocumentRenderError)
  })

  it.each([
    "javascript:alert(1)",
    "JavaScript:alert(1)",
    "java\tscript:alert(1)",
    " \u0001javascript:alert(1)",
    "vbscript:msgbox(1)",
    "data:text/html,<script>alert(1)</script>",
    "file:///etc/passwd",
    42,
    null,
  ])("drops a link to %j and keeps its text", (href) => {
    const opened = opensAndReopens(JSON.stringify({ n1: { type: "paragraph", content: [{ text: "click", marks: [{ type: "link", attrs: { href } }, "em"] }, { text: "bare", marks: ["link"] }] } }))
    expect(opened.eq(doc(p(em("click"), "bare")))).toBe(true)
    const dom = DOMSerializer.fromSchema(documentSchema).serializeFragment(opened.content)
    expect(dom.querySelector("a")).toBeNull()
  })

  it("keeps safe links", () => {
    const opened = opensAndReopens(JSON.stringify({ n1: { type: "paragraph", content: [{ text: "x", marks: [{ type: "link", attrs: { href: "https://x.test/" } }] }] } }))
    expect(opened.eq(doc(p(a({ href: "https://x.test/" }, "x"))))).toBe(true)
  })

  it.each(["javascript:alert(1)", "java\tscript:alert(1)", "data:text/html,<b>x</b>", "vbscript:x"])(
    "renders a link mark made in the editor with %j without its address",
    (href) => {
      const link = documentSchema.marks.link.create({ href, title: "t" })
      const dom = DOMSerializer.fromSchema(documentSchema).serializeFragment(doc(p(documentSchema.text("x", [link]))).content)
      expect(dom.querySelector("a")?.outerHTML).toBe('<a title="t">x</a>')
    },
  )

  const nested = (depth: number, inner: unknown) =>
    `{"n1":${'{"type":"blockquote","content":['.repeat(depth)}${JSON.stringify(inner)}${"]}".repeat(depth)}}`

  it.each([
    ["3000 quotes", nested(3000, "x")],
    ["3000 quotes around an image", nested(3000, { type: "image", attrs: { src: `assets/${hash}.png` } })],
    ["100 000 arrays", `{"n1":${"[".repeat(100_000)}${"]".repeat(100_000)}}`],
    ["100 000 quotes", nested(100_000, "x")],
  ])("refuses a document nested %s deep with DocumentRenderError", (_name, text) => {
    expect(() => toEditorDocument(text, key)).toThrow(DocumentRenderError)
  })

  it("opens a document nested as deep as the bounds allow", () => {
    expect(opensAndReopens(nested(255, "x")).firstChild!.type.name).toBe("blockquote")
  })

  it.each<[string, object, Record<string, unknown>]>([
    ["an infinite order", { type: "ordered_list", attrs: { order: infinity }, content: "a" }, { order: 1 }],
    ["a negative order", { type: "ordered_list", attrs: { order: -3 }, content: "a" }, { order: 0 }],
    ["an order beyond nine digits", { type: "ordered_list", attrs: { order: 1e12 }, content: "a" }, { order: 999_999_999 }],
    ["a fractional order", { type: "ordered_list", attrs: { order: 2.5 }, content: "a" }, { order: 2 }],
    ["an order given as text", { type: "ordered_list", attrs: { order: "7" }, content: "a" }, { order: 1 }],
    ["heading level 0", { type: "heading-0", content: "a" }, { level: 1 }],
    ["heading level 99", { type: "heading-99", content: "a" }, { level: 6 }],
    ["an infinite heading level in attrs", { type: "heading", attrs: { level: infinity }, content: "a" }, { level: 1 }],
    ["an unknown alignment", { type: "paragraph", attrs: { align: "x --> <img src=x>" }, content: "a" }, { align: "left" }],
    ["an infinite image width", { type: "image", attrs: { src: "a.png", width: infinity } }, { width: null }],
    ["a negative image width", { type: "image", attrs: { src: "a.png", width: -20 } }, { width: null }],
    ["an image width given as text", { type: "image", attrs: { src: "a.png", width: '1" onerror="x' } }, { width: null }],
    ["a huge image width", { type: "image", attrs: { src: "a.png", width: 1e300 } }, { width: 1_000_000 }],
    ["an infinite table width", { type: "table", attrs: { width: infinity, widthAnchor: "up" }, content: "x" }, { width: null, widthAnchor: "right" }],
    ["a task item checked with a number", { type: "task_list", content: [{ type: "task_item", attrs: { checked: 1 }, content: "a" }] }, {}],
    ["a colour mark whose class is no text", { type: "paragraph", content: [{ text: "x", marks: [{ type: "text_color", attrs: { className: { a: 1 } } }] }] }, {}],
    ["a suggestion mark without an id", { type: "paragraph", content: [{ text: "x", marks: [{ type: "suggestion", attrs: { kind: "insert" } }] }] }, {}],
    ["a link whose title is no text", { type: "paragraph", content: [{ text: "x", marks: [{ type: "link", attrs: { href: "a", title: 5 } }] }] }, {}],
    ["a block suggestion without an id", { type: "paragraph", attrs: { suggestion: { kind: "insert" } }, content: "a" }, { suggestion: null }],
    ["a border of infinite width", { type: "table", content: [{ type: "table_row", content: [cell({ borderTop: { color: "border-main", width: infinity } })] }] }, {}],
  ])("clamps %s so that the document saves and opens again", (_name, node, expected) => {
    const text = json({ n1: node })
    expect(text).not.toContain(infinity)
    const opened = opensAndReopens(text)
    expect(opened.firstChild!.attrs).toMatchObject(expected)
    expect(serializeMarkdown(opened)).toEqual(expect.any(String))
  })

  it.each([
    ["javascript:alert(1)", null],
    ["JAVA\tSCRIPT:alert(1)", null],
    ["data:text/html,<script>alert(1)</script>", null],
    ["file:///etc/passwd", null],
    ["vbscript:x", null],
    ["blob:https://x.test/1", null],
    ["", null],
    [7, null],
    ["https://x.test/a.png", "https://x.test/a.png"],
    ["http://x.test/a.png", "http://x.test/a.png"],
    ["pictures/a b.png", "pictures/a b.png"],
    ["../a.png", "../a.png"],
    ["data:image/svg+xml;base64,PHN2Zy8+", "data:image/svg+xml;base64,PHN2Zy8+"],
    [`assets/${hash}.png`, assetUrl({ key, name: `${hash}.png` })],
    [`vellora-asset://localhost/${otherKey}%2F${hash}.png`, `vellora-asset://localhost/${otherKey}%2F${hash}.png`],
  ])("reads the image source %j as %j", (src, expected) => {
    const opened = opensAndReopens(JSON.stringify({ n1: { type: "image", attrs: { src } } }))
    expect(opened.firstChild!.attrs.src).toBe(expected)
    const rendered = DOMSerializer.fromSchema(documentSchema).serializeFragment(opened.content)
    expect(rendered.querySelector("img")?.getAttribute("src") ?? null).toBe(expected)
  })
})
