import { afterEach, beforeEach, describe, expect, it, vi } from "vitest"
import { documentKeyCache, type Source } from "./documentCommands"
import {
  convertToNativeDocument,
  editWithVellora,
  planConversion,
  readMarkdownFile,
  setConversionHost,
  type ConversionHost,
} from "./conversion"
import { documentKeyOf, installFakeDocumentShell, type FakeDocumentShell } from "./fakeDocumentShell"

const W = 'xmlns:w="http://schemas.openxmlformats.org/wordprocessingml/2006/main"'
const wordBody = (text: string) => `<w:document ${W}><w:body><w:p><w:r><w:t>${text}</w:t></w:r></w:p></w:body></w:document>`

let fake: FakeDocumentShell
let previousHost: ConversionHost
/** Modification times of the fake disk's files, by path. */
let modified: Map<string, number>
/** The conversion record each `.vellor` file holds, by path. */
let sources: Map<string, Source>
let root: string | null

beforeEach(() => {
  documentKeyCache.clear()
  fake = installFakeDocumentShell()
  modified = new Map()
  sources = new Map()
  root = "/project"
  const args = (value: unknown) => value as Record<string, unknown>
  fake.shell.on("plugin:fs|stat", (value) => ({
    isFile: true,
    isDirectory: false,
    isSymlink: false,
    size: 1,
    mtime: modified.get(String(args(value).path)) ?? null,
    atime: null,
    birthtime: null,
    readonly: false,
  }))
  fake.shell.on("peek_document_source", (value) => sources.get(String(args(value).path)) ?? null)
  fake.shell.on("read_word_document", (value) => ({
    key: documentKeyOf(String(args(value).path)),
    document: wordBody(`Text of ${String(args(value).source)}`),
    relationships: null,
    numbering: null,
    styles: null,
    media: {},
  }))
  fake.shell.on("save_document_draft", (value) => {
    const { path, source } = args(value)
    if (source) sources.set(String(path), source as Source)
  })
  // Packing makes the file: a later plan finds it.
  fake.shell.on("pack_document", (value) => void fake.existing.add(String(args(value).path)))
  previousHost = setConversionHost({
    getRootPath: async () => root,
    resolveWorkspacePath: async (text) =>
      root && text.startsWith(`${root}/`) && !text.includes("..") && fake.existing.has(text)
        ? { ok: true, path: text }
        : { ok: false, reason: "That path is outside the open project." },
  })
})
afterEach(() => {
  setConversionHost(previousHost)
  fake.shell.uninstall()
  vi.restoreAllMocks()
})

/** A Word file on the fake disk with its modification time. */
function wordFile(path: string, time: number) {
  fake.existing.add(path)
  modified.set(path, time)
}

function earlierConversion(path: string, source: Source) {
  fake.existing.add(path)
  sources.set(path, source)
}

describe("planning a conversion", () => {
  it.each<[string, () => void, Awaited<ReturnType<typeof planConversion>>]>([
    ["no earlier conversion", () => {}, { kind: "convert", target: "/project/Report.vellor" }],
    [
      "a conversion of this very version",
      () => earlierConversion("/project/Report.vellor", { name: "Report.docx", modified: 5000 }),
      { kind: "open", path: "/project/Report.vellor" },
    ],
    [
      "only conversions of older versions: the newest one, and the first free name",
      () => {
        earlierConversion("/project/Report.vellor", { name: "Report.docx", modified: 1000 })
        earlierConversion("/project/Report 2.vellor", { name: "Report.docx", modified: 3000 })
        earlierConversion("/project/Report 3.vellor", { name: "Report.docx", modified: 2000 })
      },
      { kind: "stale", path: "/project/Report 2.vellor", target: "/project/Report 4.vellor" },
    ],
    [
      "a document of that name that came from another file, or from none",
      () => {
        earlierConversion("/project/Report.vellor", { name: "Report.md", modified: 5000 })
        fake.existing.add("/project/Report 2.vellor")
      },
      { kind: "convert", target: "/project/Report 3.vellor" },
    ],
  ])("%s", async (_name, arrange, plan) => {
    wordFile("/project/Report.docx", 5000)
    arrange()
    expect(await planConversion("/project/Report.docx")).toEqual(plan)
  })

  it.each<[string, string | null, string, string]>([
    ["a file inside the project converts beside itself", "/project", "/project/notes/Report.docx", "/project/notes/Report.vellor"],
    ["a file outside the project converts into its root", "/project", "/downloads/Report.docx", "/project/Report.vellor"],
    ["with no project open, beside the file", null, "/downloads/Report.docx", "/downloads/Report.vellor"],
  ])("%s", async (_name, projectRoot, source, target) => {
    root = projectRoot
    wordFile(source, 1)
    expect(await planConversion(source)).toEqual({ kind: "convert", target })
  })

  it("reads a failing source record as none", async () => {
    wordFile("/project/Report.docx", 5000)
    fake.existing.add("/project/Report.vellor")
    fake.shell.on("peek_document_source", () => {
      throw "The document is damaged"
    })
    expect(await planConversion("/project/Report.docx")).toEqual({ kind: "convert", target: "/project/Report 2.vellor" })
  })
})

describe("editing a Word file with Vellora", () => {
  it("converts an unchanged file once, asks after it changed, and converts again into a second document", async () => {
    wordFile("/project/Report.docx", 5000)
    expect(await editWithVellora("/project/Report.docx")).toBe("/project/Report.vellor")
    expect(sources.get("/project/Report.vellor")).toEqual({ name: "Report.docx", modified: 5000 })
    expect(fake.logOf("save_document_draft")[0]).toContain("Text of /project/Report.docx")
    expect(await editWithVellora("/project/Report.docx")).toBe("/project/Report.vellor")
    expect(fake.logOf("save_document_draft")).toHaveLength(1)

    modified.set("/project/Report.docx", 9000)
    fake.dialogAnswers.push(true)
    expect(await editWithVellora("/project/Report.docx")).toBe("/project/Report 2.vellor")
    const question = fake.logOf("plugin:dialog|message")
    expect(question).toHaveLength(1)
    expect(JSON.parse(question[0].slice("plugin:dialog|message ".length))).toEqual({
      message:
        '"Report.docx" has changed since it was opened with Vellora.\n\nOpen the document you already have, or convert the new version into a separate one?',
      title: "The original has changed",
      kind: "info",
      okLabel: "Convert again",
      cancelLabel: "Open existing",
      buttons: "YesNo",
    })
    // The new version's conversion is found from now on.
    expect(await editWithVellora("/project/Report.docx")).toBe("/project/Report 2.vellor")
  })

  it("opens the existing document when asked to", async () => {
    wordFile("/project/Report.docx", 9000)
    earlierConversion("/project/Report.vellor", { name: "Report.docx", modified: 5000 })
    fake.dialogAnswers.push(false)
    expect(await editWithVellora("/project/Report.docx")).toBe("/project/Report.vellor")
    expect(fake.logOf("save_document_draft")).toEqual([])
  })
})

describe("running conversions", () => {
  it("converts one source once at a time: a second call answers the running one", async () => {
    wordFile("/project/Report.docx", 1)
    const first = convertToNativeDocument("/project/Report.docx", "/project/Report.vellor")
    const second = convertToNativeDocument("/project/Report.docx", "/project/Report.vellor")
    expect(second).toBe(first)
    expect(await second).toBe("/project/Report.vellor")
    expect(fake.logOf("pack_document")).toEqual(['pack_document {"path":"/project/Report.vellor"}'])
  })

  it("never gives two sources of one base name the same target, also when both were planned before either ran", async () => {
    wordFile("/downloads/Report.docx", 1)
    wordFile("/mail/Report.docx", 2)
    const [firstPlan, secondPlan] = await Promise.all([planConversion("/downloads/Report.docx"), planConversion("/mail/Report.docx")])
    expect(firstPlan).toEqual(secondPlan)
    const target = (firstPlan as { target: string }).target
    const written = await Promise.all([
      convertToNativeDocument("/downloads/Report.docx", target),
      convertToNativeDocument("/mail/Report.docx", target),
    ])
    expect(written).toEqual(["/project/Report.vellor", "/project/Report 2.vellor"])
    expect(sources.get("/project/Report.vellor")?.modified).toBe(1)
    expect(sources.get("/project/Report 2.vellor")?.modified).toBe(2)
  })

  it("does not write over a file that appeared at the target while the source was read", async () => {
    wordFile("/project/Report.docx", 1)
    fake.shell.on("read_word_document", (value) => {
      fake.existing.add("/project/Report.vellor")
      return { key: documentKeyOf(String((value as { path: string }).path)), document: wordBody("x"), relationships: null, numbering: null, styles: null, media: {} }
    })
    await expect(convertToNativeDocument("/project/Report.docx", "/project/Report.vellor")).rejects.toThrow(/appeared/)
    expect(fake.logOf("save_document_draft")).toEqual([])
    // The source may convert again once the failed conversion has ended.
    fake.shell.on("read_word_document", () => ({ key: "k", document: wordBody("y"), relationships: null, numbering: null, styles: null, media: {} }))
    expect(await convertToNativeDocument("/project/Report.docx", "/project/Report.vellor")).toBe("/project/Report 2.vellor")
  })
})

describe("reading a Markdown file", () => {
  it("drops the share marker and brings in the images beside it that lie inside the project", async () => {
    vi.spyOn(console, "warn").mockImplementation(() => {})
    fake.existing.add("/project/notes/pics/a b.png")
    fake.existing.add("/outside/c.png")
    fake.files.set(
      "/project/notes/Plan.md",
      [
        '<!-- vellora-share {"docId":"d-1","path":"/project/notes/Plan.md"} -->',
        "# Plan",
        "",
        "![kept](pics/a%20b.png) ![outside](../../outside/c.png) ![web](https://example.com/d.png) ![text](pics/e.txt) ![missing](pics/f.png)",
        "",
      ].join("\n"),
    )
    const doc = await readMarkdownFile("/project/notes/Plan.md", "/project/notes/Plan.vellor")
    expect(doc.firstChild?.textContent).toBe("Plan")
    const images: string[] = []
    doc.descendants((node) => void (node.type.name === "image" && images.push(String(node.attrs.src))))
    expect(images[0]).toMatch(new RegExp(`${documentKeyOf("/project/notes/Plan.vellor")}.*b{64}\\.png`))
    expect(images.slice(1)).toEqual(["../../outside/c.png", "https://example.com/d.png", "pics/e.txt", "pics/f.png"])
    expect(fake.logOf("import_document_asset")).toEqual([
      'import_document_asset {"path":"/project/notes/Plan.vellor","source":"/project/notes/pics/a b.png","extension":"png"}',
    ])
    expect(console.warn).toHaveBeenCalledWith("Couldn't bring in the image", "pics/f.png", expect.anything())
  })
})
