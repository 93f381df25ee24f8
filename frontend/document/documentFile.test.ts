import type { EditorView } from "prosemirror-view"
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest"
import * as client from "./documentCommands"
import { documentKeyCache, parseViewMode } from "./documentCommands"
import {
  importTextDocument,
  isNativeDocumentPath,
  loadDocumentFile,
  revalidateShareMarker,
  saveAndPackDocumentFile,
  writeDocumentFile,
} from "./documentFile"
import { encodeDocumentJson } from "./documentJson"
import { documentKeyOf, installFakeDocumentShell, type FakeDocumentShell } from "./fakeDocumentShell"
import { findEditorViewPath, getEditorView, setEditorView, waitForEditorView } from "./registries"
import { b } from "./testing"

const { doc, p, h1, img } = b

let fake: FakeDocumentShell
beforeEach(() => {
  documentKeyCache.clear()
  fake = installFakeDocumentShell()
})
afterEach(() => {
  fake.shell.uninstall()
  vi.useRealTimers()
})

const share = { docId: "d-1", path: "/w/a.vellor", pageStyle: "page" }
const bytes = new Uint8Array([1, 2, 3])

describe("the command client", () => {
  it.each<[string, () => Promise<unknown>, string]>([
    ["getDocumentKey", () => client.getDocumentKey("/w/a.vellor"), `document_key {"path":"/w/a.vellor"}`],
    ["openDocument", () => client.openDocument("/w/a.vellor"), `open_document {"path":"/w/a.vellor"}`],
    ["peekDocument", () => client.peekDocument("/w/a.vellor"), `peek_document {"path":"/w/a.vellor"}`],
    ["peekDocumentSource", () => client.peekDocumentSource("/w/a.vellor"), `peek_document_source {"path":"/w/a.vellor"}`],
    [
      "saveDocumentDraft without source and view",
      () => client.saveDocumentDraft("/w/a.vellor", "{}", share),
      `save_document_draft {"path":"/w/a.vellor","document":"{}","share":{"docId":"d-1","path":"/w/a.vellor","pageStyle":"page"},"source":null,"view":null}`,
    ],
    [
      "saveDocumentDraft with every argument",
      () => client.saveDocumentDraft("/w/a.vellor", "{}", { path: "/w/a.vellor", docId: "d-2" }, { modified: 7, name: "a.docx" }, "page"),
      `save_document_draft {"path":"/w/a.vellor","document":"{}","share":{"docId":"d-2","path":"/w/a.vellor"},"source":{"name":"a.docx","modified":7},"view":"page"}`,
    ],
    ["readWordDocument", () => client.readWordDocument("/w/a.docx", "/w/a.vellor"), `read_word_document {"source":"/w/a.docx","path":"/w/a.vellor"}`],
    ["packDocument", () => client.packDocument("/w/a.vellor"), `pack_document {"path":"/w/a.vellor"}`],
    [
      "packDocumentText",
      () => client.packDocumentText("/w/a.vellor", "{}", share, "page"),
      `pack_document_text {"path":"/w/a.vellor","document":"{}","share":{"docId":"d-1","path":"/w/a.vellor","pageStyle":"page"},"view":"page"}`,
    ],
    ["setUnsavedDocuments", () => client.setUnsavedDocuments(["/w/a.vellor", "/w/b.md"]), `set_unsaved_documents {"paths":["/w/a.vellor","/w/b.md"]}`],
    ["closeDocument", () => client.closeDocument("/w/a.vellor"), `close_document {"path":"/w/a.vellor"}`],
    ["flushDocuments", () => client.flushDocuments(), `flush_documents {}`],
    [
      "addDocumentAsset",
      () => client.addDocumentAsset("/w/Notes – ü/a b.vellor", bytes, "png"),
      `add_document_asset {"vellor-document":"%2Fw%2FNotes%20%E2%80%93%20%C3%BC%2Fa%20b.vellor","vellor-extension":"png"} <3 bytes>`,
    ],
    [
      "importDocumentAsset",
      () => client.importDocumentAsset("/w/a.vellor", "/pictures/b.png", "png"),
      `import_document_asset {"path":"/w/a.vellor","source":"/pictures/b.png","extension":"png"}`,
    ],
    [
      "copyDocumentAsset",
      () => client.copyDocumentAsset("e".repeat(32), "/w/a.vellor", "x.png"),
      `copy_document_asset {"fromKey":"${"e".repeat(32)}","path":"/w/a.vellor","name":"x.png"}`,
    ],
    ["clearDocumentShare", () => client.clearDocumentShare("/w/a.md"), `clear_document_share {"path":"/w/a.md"}`],
  ])("%s sends exactly its arguments", async (_name, call, expected) => {
    await call()
    expect(fake.log()).toEqual([expected])
  })

  it("sends the image bytes themselves as the body", async () => {
    await client.addDocumentAsset("/w/a.vellor", bytes, "png")
    expect(fake.shell.calls[0].args).toBe(bytes)
  })

  it("passes a command's message on unchanged", async () => {
    fake.failing.set("pack_document", "The document is damaged: bad")
    await expect(client.packDocument("/w/a.vellor")).rejects.toBe("The document is damaged: bad")
  })

  it("asks for a key once and learns keys from the answers that carry one", async () => {
    expect(await client.getDocumentKey("/w/a.vellor")).toBe(documentKeyOf("/w/a.vellor"))
    expect(await client.getDocumentKey("/w/a.vellor")).toBe(documentKeyOf("/w/a.vellor"))
    await client.openDocument("/w/b.vellor")
    await client.addDocumentAsset("/w/c.vellor", bytes, "png")
    await client.importDocumentAsset("/w/d.vellor", "/x.png", "png")
    await client.readWordDocument("/w/e.docx", "/w/e.vellor")
    await client.copyDocumentAsset("e".repeat(32), "/w/f.vellor", "x.png")
    expect(fake.logOf("document_key")).toHaveLength(1)
    expect([...documentKeyCache.keys()]).toEqual(["/w/a.vellor", "/w/b.vellor", "/w/c.vellor", "/w/d.vellor", "/w/e.vellor"])
  })

  it.each([
    ["pageless", "pageless"],
    ["page", "page"],
    ["Page", null],
    [null, null],
    [1, null],
  ])("reads the view mode %j as %j", (value, expected) => {
    expect(parseViewMode(value)).toBe(expected)
  })

  it("yields defaults outside the desktop shell", async () => {
    fake.shell.uninstall()
    expect(await client.getDocumentKey("/w/a.vellor")).toBe("")
    expect(documentKeyCache.size).toBe(0)
    expect(await client.openDocument("/w/a.vellor")).toEqual({ kind: "container", key: "", document: null, share: null, view: null, recovery: null })
    expect(await client.peekDocument("/w/a.vellor")).toBeNull()
  })
})

describe("the share record of a file", () => {
  const marker = { docId: "d-1", path: "/w/orig.md" }
  it.each<[string, string | null, boolean | "fails", unknown]>([
    ["no record", null, false, null],
    ["the same path", "/w/orig.md", true, marker],
    ["a copy: the original is still there", "/w/copy.md", true, null],
    ["a move: the original is gone", "/w/moved.md", false, { docId: "d-1", path: "/w/moved.md" }],
    ["an existence test that fails counts as a move", "/w/moved.md", "fails", { docId: "d-1", path: "/w/moved.md" }],
  ])("%s", async (_name, path, originalExists, expected) => {
    if (originalExists === true) fake.existing.add("/w/orig.md")
    if (originalExists === "fails") fake.failing.set("plugin:fs|exists", "Failed to look for it")
    expect(await revalidateShareMarker(path === null ? null : marker, path ?? "/w/orig.md")).toEqual(expected)
  })

  it("keeps the page style of a moved container's record", async () => {
    expect(await revalidateShareMarker(share, "/w/moved.vellor")).toEqual({ ...share, path: "/w/moved.vellor" })
  })
})

describe("opening and writing files", () => {
  it.each([
    ["/w/a.vellor", true],
    ["/w/a.VELLOR", true],
    ["/w/a.md", false],
    ["/w/vellor", false],
    ["/w/a.vellor.md", false],
  ])("%s is native: %s", (path, native) => {
    expect(isNativeDocumentPath(path)).toBe(native)
  })

  it("splits a Markdown file's marker line and its CRLF off, and writes it back with LF", async () => {
    fake.files.set("/w/a.md", '<!-- vellor:share id="d-1" path="%2Fw%2Fa.md" -->\r\n# Title\r\n\r\nText\r\n')
    const loaded = await loadDocumentFile("/w/a.md")
    expect(loaded.share).toEqual({ docId: "d-1", path: "/w/a.md" })
    expect(loaded.doc.eq(doc(h1("Title"), p("Text")))).toBe(true)
    expect([loaded.viewMode, loaded.recovery]).toEqual([null, null])
    await writeDocumentFile("/w/a.md", loaded.doc, loaded.share)
    expect(fake.files.get("/w/a.md")).toBe('<!-- vellor:share id="d-1" path="%2Fw%2Fa.md" -->\n# Title\n\nText')
  })

  it("keeps a marker whose path holds a truncated escape as text of the body", async () => {
    fake.files.set("/w/a.md", '<!-- vellor:share id="d-1" path="%2" -->\nText\n')
    const loaded = await loadDocumentFile("/w/a.md")
    expect(loaded.share).toBeNull()
    expect(loaded.doc.textContent).toContain("Text")
  })

  it("refuses a Markdown file that is not UTF-8 rather than show it with replacement characters", async () => {
    fake.shell.on("plugin:fs|read_file", () => new Uint8Array([0x23, 0x20, 0xe9, 0x74, 0xe9]))
    await expect(loadDocumentFile("/w/latin1.md")).rejects.toThrow("is not UTF-8 text")
  })

  it("opens a container with its share, view and recovery", async () => {
    fake.containers.set("/w/a.vellor", {
      document: encodeDocumentJson(doc(p("filed"))),
      share,
      view: "page",
      recovery: encodeDocumentJson(doc(p("unsaved"))),
    })
    const loaded = await loadDocumentFile("/w/a.vellor")
    expect(loaded.doc.eq(doc(p("filed")))).toBe(true)
    expect(loaded.recovery?.eq(doc(p("unsaved")))).toBe(true)
    expect([loaded.share, loaded.viewMode]).toEqual([share, "page"])
  })

  it("opens a new, empty container as one empty paragraph and an odd view as none", async () => {
    fake.containers.set("/w/a.vellor", { view: "sideways" })
    const loaded = await loadDocumentFile("/w/a.vellor")
    expect(loaded.doc.eq(doc(p()))).toBe(true)
    expect(loaded.viewMode).toBeNull()
  })

  it("turns a .vellor file holding Markdown with a data-URL image into a container at once", async () => {
    const text = '<!-- vellor:share id="d-1" path="%2Fw%2Fa.vellor" -->\n![dot](data:image/png;base64,iVBORw==)\n'
    const key = documentKeyOf("/w/a.vellor")
    fake.containers.set("/w/a.vellor", { kind: "text", key, text } as never)
    const loaded = await loadDocumentFile("/w/a.vellor")
    const name = `${"a".repeat(64)}.png`
    expect(fake.log().map((entry) => entry.split(" ")[0])).toEqual(["open_document", "add_document_asset", "save_document_draft", "pack_document"])
    expect(fake.logOf("add_document_asset")).toEqual([`add_document_asset {"vellor-document":"%2Fw%2Fa.vellor","vellor-extension":"png"} <4 bytes>`])
    const draft = fake.shell.calls.find((call) => call.command === "save_document_draft")!.args as { document: string }
    expect(draft.document).toContain(`"src":"assets/${name}"`)
    expect(loaded.share).toEqual({ docId: "d-1", path: "/w/a.vellor" })
    expect(loaded.doc.firstChild?.type.name).toBe("image")
    expect(loaded.doc.firstChild?.attrs.src).toBe(`vellora-asset://localhost/${encodeURIComponent(`${key}/${name}`)}`)
  })

  it("keeps the data URL of an image that cannot be stored", async () => {
    fake.failing.set("add_document_asset", "Unsupported image type.")
    vi.spyOn(console, "error").mockImplementation(() => {})
    await importTextDocument("/w/a.vellor", documentKeyOf("/w/a.vellor"), "![dot](data:image/png;base64,iVBORw==)\n")
    expect(fake.logOf("save_document_draft")[0]).toContain("data:image/png;base64,iVBORw==")
  })

  it("writes a container's draft and packs it outside any queue", async () => {
    await saveAndPackDocumentFile("/w/a.vellor", doc(p("x")), null, { name: "a.docx", modified: 1 })
    expect(fake.log()).toEqual([
      `document_key {"path":"/w/a.vellor"}`,
      `save_document_draft {"path":"/w/a.vellor","document":"{\\"n1\\":{\\"type\\":\\"paragraph\\",\\"content\\":\\"x\\"}}","share":null,"source":{"name":"a.docx","modified":1},"view":null}`,
      `pack_document {"path":"/w/a.vellor"}`,
    ])
  })

  it("writes a Markdown file whole, its images inlined, and packs nothing", async () => {
    vi.stubGlobal("fetch", async () => new Response(new Uint8Array([9, 9]), { status: 200 }))
    const src = `vellora-asset://localhost/${encodeURIComponent(`${"c".repeat(32)}/${"d".repeat(64)}.png`)}`
    await saveAndPackDocumentFile("/w/a.md", doc(p("x"), img({ src, alt: "i" })), { docId: "d-1", path: "/w/a.md", pageStyle: "page" })
    vi.unstubAllGlobals()
    expect(fake.log()).toEqual([
      `plugin:fs|write_text_file {"path":"/w/a.md","data":"<!-- vellor:share id=\\"d-1\\" path=\\"%2Fw%2Fa.md\\" -->\\nx\\n\\n![i](data:image/png;base64,CQk=)","options":{}}`,
    ])
  })
})

describe("the editor-view registry", () => {
  const view = {} as EditorView

  it("answers a stored view at once and finds its path", async () => {
    setEditorView("/w/a.vellor", view)
    expect(await waitForEditorView("/w/a.vellor", 500)).toBe(view)
    expect(findEditorViewPath(view)).toBe("/w/a.vellor")
    setEditorView("/w/a.vellor", null)
    expect(getEditorView("/w/a.vellor")).toBeNull()
    expect(findEditorViewPath(view)).toBeNull()
  })

  it("waits for a view until its time runs out", async () => {
    vi.useFakeTimers()
    const never = waitForEditorView("/w/never.vellor", 500)
    const later = waitForEditorView("/w/later.vellor", 500)
    setEditorView("/w/other.vellor", view)
    await vi.advanceTimersByTimeAsync(200)
    setEditorView("/w/later.vellor", view)
    expect(await later).toBe(view)
    let settled: unknown = "pending"
    void never.then((value) => (settled = value))
    await vi.advanceTimersByTimeAsync(299)
    expect(settled).toBe("pending")
    await vi.advanceTimersByTimeAsync(1)
    expect(settled).toBeNull()
    setEditorView("/w/later.vellor", null)
    setEditorView("/w/other.vellor", null)
  })
})
