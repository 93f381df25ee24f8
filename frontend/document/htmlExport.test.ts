import { afterEach, describe, expect, it, vi } from "vitest"
import type { ResolveImage } from "./exportImages"
import { embedFonts, exportStandaloneHtml, inlineImagesForExport } from "./htmlExport"
import { b } from "./testing"

const { doc, p, img } = b
const png = Uint8Array.from([1, 2, 3])
const resolveByName: ResolveImage = async (src, extensions) => {
  const extension = src.slice(src.lastIndexOf(".") + 1)
  return extensions.includes(extension) ? { extension, data: png, mediaType: `image/${extension === "jpg" ? "jpeg" : extension}` } : null
}

function face(name: string, range?: string, src = `url(/assets/${name}.woff2) format("woff2"), url(/assets/${name}.woff) format("woff")`) {
  return `@font-face { font-family: Inter; src: ${src};${range ? ` unicode-range: ${range};` : ""} }`
}

function fakeFetch(missing: readonly string[] = []) {
  const calls: string[] = []
  vi.stubGlobal("fetch", async (url: string) => {
    calls.push(url)
    if (missing.includes(url)) return new Response("", { status: 404, statusText: "Not Found" })
    return new Response(new Uint8Array([65]))
  })
  return calls
}

afterEach(() => vi.unstubAllGlobals())

describe("embedFonts", () => {
  const latin = face("latin", "U+0000-00FF, U+0131")
  const cyrillic = face("cyrillic", "U+0400-045F, U+0490-0491")
  const greek = face("greek", "U+0370-03FF")
  const plain = face("plain")
  const wildcard = face("wild", "U+1E??")
  const stylesheet = `body { color: red }\n${latin}\n${cyrillic}\n${greek}\n${plain}\n${wildcard}\n.x { }`

  it.each([
    ["Latin text embeds the Latin face and the face without range", "Hello", ["latin", "plain"]],
    ["a Cyrillic word adds the Cyrillic face", "Hello Привет", ["latin", "cyrillic", "plain"]],
    ["a wildcard range covers its block", "Ẁ", ["plain", "wild"]],
  ])("%s", async (_, text, expected) => {
    const calls = fakeFetch()
    const out = await embedFonts(stylesheet, text)
    expect(calls.map((url) => url.replace(/^\/assets\/|\.woff2$/g, "")).sort()).toEqual([...expected].sort())
    expect(out.match(/@font-face/g)?.length).toBe(expected.length)
    expect(out).toContain("src: url(data:font/woff2;base64,QQ==)")
    expect(out).toContain("body { color: red }")
    expect(out).not.toContain("/assets/")
  })

  it("removes a face whose font answers 404, and warns", async () => {
    fakeFetch(["/assets/latin.woff2"])
    const warn = vi.spyOn(console, "warn").mockImplementation(() => {})
    const out = await embedFonts(`${latin}\n${plain}`, "abc")
    expect(out.match(/@font-face/g)?.length).toBe(1)
    expect(warn).toHaveBeenCalledWith("Failed to embed a font into the export:", new Error("/assets/latin.woff2: 404 Not Found"))
  })

  it("takes the first address when none is woff2, with its media type", async () => {
    fakeFetch()
    const out = await embedFonts(face("only", undefined, 'url("/assets/only.ttf?v=1") format("truetype")'), "a")
    expect(out).toContain("src: url(data:font/ttf;base64,QQ==)")
  })
})

describe("inlineImagesForExport", () => {
  it("replaces resolved sources by data URLs and leaves the others", async () => {
    const out = await inlineImagesForExport(
      doc(img({ src: "a.png" }), img({ src: "b.bmp" }), img({ src: "data:image/gif;base64,R0lG" }), img({ src: "c.jpeg" })),
      resolveByName,
      ["png", "jpg", "gif", "webp", "svg"],
    )
    const sources: string[] = []
    out.descendants((node) => void (node.type.name === "image" && sources.push(node.attrs.src)))
    expect(sources).toEqual(["data:image/png;base64,AQID", "b.bmp", "data:image/gif;base64,R0lG", "data:image/jpeg;base64,AQID"])
  })
})

describe("exportStandaloneHtml", () => {
  it("writes one page with its style and the article, loading nothing from outside", async () => {
    const calls = fakeFetch()
    const page = await exportStandaloneHtml(doc(p("5 < 6 & \"q\""), img({ src: "a.png", alt: "pic" })), {
      title: "My <page>",
      stylesheet: `.doc-content p { margin: 0 }\n${face("latin", "U+0000-00FF")}`,
      resolveImage: resolveByName,
    })
    expect(page.startsWith('<!DOCTYPE html>\n<html lang="en" class="doc-export"><head><meta charset="utf-8"><title>My &lt;page&gt;</title>')).toBe(true)
    expect(page.endsWith("</html>\n")).toBe(true)
    expect(page).toContain('<meta name="viewport" content="width=device-width, initial-scale=1">')
    expect(page).toContain('<article class="doc-content"><p>5 &lt; 6 &amp; "q"</p>')
    expect(page).toContain('src="data:image/png;base64,AQID"')
    expect(calls).toEqual(["/assets/latin.woff2"])
    const parsed = new DOMParser().parseFromString(page, "text/html")
    const external = Array.from(parsed.querySelectorAll("[src], link[href]")).filter((e) => !(e.getAttribute("src") ?? "").startsWith("data:"))
    expect(external).toEqual([])
    expect(parsed.querySelector("style")!.textContent).not.toMatch(/url\((?!data:)/)
  })
})
