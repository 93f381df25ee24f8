import { EditorState } from "prosemirror-state"
import { EditorView } from "prosemirror-view"
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest"
import { assetUrl } from "../document"
import { b } from "../document/testing"
import { installFakeShell, type FakeShell } from "../framework/testing"
import { copyImageToClipboard, defaultImageFileName, downloadImage, setImageAttributes, setImageSource } from "./imageActions"

const { doc, p, img } = b
const key = "0123456789abcdef0123456789abcdef"
const name = `${"a".repeat(64)}.png`
const png = new Uint8Array([0x89, 0x50, 0x4e, 0x47, 1, 2, 3])

let shell: FakeShell
let clipboardWrites: ClipboardItem[][]

function respond(body: Uint8Array, type: string, status = 200) {
  vi.stubGlobal("fetch", vi.fn(async () => new Response(status === 200 ? (body as Uint8Array<ArrayBuffer>) : null, { status, headers: { "content-type": type } })))
}

beforeEach(() => {
  shell = installFakeShell()
  clipboardWrites = []
  vi.stubGlobal("ClipboardItem", class {
    constructor(readonly items: Record<string, Blob>) {}
  })
  Object.defineProperty(navigator, "clipboard", { configurable: true, value: { write: async (items: ClipboardItem[]) => void clipboardWrites.push(items) } })
  vi.spyOn(console, "warn").mockImplementation(() => {})
})

afterEach(() => {
  shell.uninstall()
  vi.unstubAllGlobals()
  vi.restoreAllMocks()
})

describe("copying a picture", () => {
  it("a stored image goes by its reference to the native command", async () => {
    shell.on("copy_document_asset_to_clipboard", () => null)
    await copyImageToClipboard(assetUrl({ key, name }))
    expect(shell.calls.map((call) => [call.command, call.args])).toEqual([["copy_document_asset_to_clipboard", { key, name }]])
    expect(clipboardWrites).toEqual([])
  })

  it("any other picture goes as raw bytes with its extension", async () => {
    respond(png, "image/jpeg")
    shell.on("copy_image_to_clipboard", () => null)
    await copyImageToClipboard("https://example.com/photo")
    const [call] = shell.calls
    expect(call.command).toBe("copy_image_to_clipboard")
    expect(Array.from(call.args as Uint8Array)).toEqual(Array.from(png))
    expect(call.options.headers).toEqual({ "vellor-extension": "jpg" })
  })

  it("a refused native copy puts one PNG item on the web clipboard", async () => {
    respond(png, "image/png")
    shell.on("copy_image_to_clipboard", () => {
      throw new Error("Undecodable image: the image format svg cannot be copied")
    })
    await copyImageToClipboard("data:image/png;base64,AAAA")
    expect(console.warn).toHaveBeenCalledWith("Native image copy failed, copying via the webview:", expect.anything())
    expect(clipboardWrites).toHaveLength(1)
    const [[item]] = clipboardWrites as unknown as [[{ items: Record<string, Blob> }]]
    expect(Object.keys(item.items)).toEqual(["image/png"])
    expect(new Uint8Array(await item.items["image/png"].arrayBuffer())).toEqual(png)
  })

  it("a failed request fails the copy with its status", async () => {
    respond(png, "image/png", 404)
    await expect(copyImageToClipboard("https://example.com/gone.png")).rejects.toThrow("Image request failed: 404")
  })
})

describe("saving a picture", () => {
  it.each([
    ["photo.png", "image/png", "photo.png"],
    ["C:\\Users\\me\\holiday.jpeg", "image/jpeg", "holiday.jpeg"],
    ["/home/me/../../etc/chart.gif", "image/gif", "chart.gif"],
    ["no ext", "image/png", "image.png"],
    ["notes.txt", "image/webp", "image.webp"],
    [null, "application/octet-stream", "image.png"],
  ])("alt %j of a %s picture proposes %s", (alt, mime, expected) => {
    expect(defaultImageFileName(alt, mime)).toBe(expected)
  })

  it("writes the fetched bytes where the user chose; cancelling writes nothing", async () => {
    respond(png, "image/png")
    shell.on("plugin:dialog|save", () => "/tmp/out.png")
    shell.on("plugin:fs|write_file", () => null)
    await downloadImage("https://example.com/x", "../secret/name.png")
    const save = shell.calls.find((call) => call.command === "plugin:dialog|save")!
    expect((save.args as { options: { defaultPath: string } }).options.defaultPath).toBe("name.png")
    const write = shell.calls.find((call) => call.command === "plugin:fs|write_file")!
    expect(Array.from(write.args as Uint8Array)).toEqual(Array.from(png))

    shell.on("plugin:dialog|save", () => null)
    const writes = shell.calls.length
    await downloadImage("https://example.com/x", "x.png")
    expect(shell.calls.slice(writes).some((call) => call.command === "plugin:fs|write_file")).toBe(false)
  })
})

describe("image attributes", () => {
  function mount() {
    const state = EditorState.create({ doc: doc(p("a"), img({ src: "data:image/png;base64,AA", alt: "old.png", width: 300 }), p("b")) })
    return new EditorView(document.createElement("div"), { state })
  }
  const imagePos = 3

  it("set width and alignment in one transaction each, keeping the other attributes", () => {
    const view = mount()
    expect(setImageAttributes(view, () => imagePos, { width: 120 })).toBe(true)
    expect(setImageAttributes(view, () => imagePos, { align: "right" })).toBe(true)
    expect(view.state.doc.nodeAt(imagePos)!.attrs).toMatchObject({ src: "data:image/png;base64,AA", alt: "old.png", width: 120, align: "right" })
    view.destroy()
  })

  it("a replaced source keeps the old alt when none comes with it; a position no longer holding an image changes nothing", () => {
    const view = mount()
    setImageSource(view, () => imagePos, "data:image/png;base64,BB", null)
    expect(view.state.doc.nodeAt(imagePos)!.attrs).toMatchObject({ src: "data:image/png;base64,BB", alt: "old.png" })
    setImageSource(view, () => imagePos, "data:image/png;base64,CC", "new.png")
    expect(view.state.doc.nodeAt(imagePos)!.attrs.alt).toBe("new.png")
    const before = view.state.doc
    expect(setImageAttributes(view, () => 1, { width: 10 })).toBe(false)
    expect(setImageAttributes(view, () => undefined, { width: 10 })).toBe(false)
    expect(view.state.doc).toBe(before)
    view.destroy()
  })
})
