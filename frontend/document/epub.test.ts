import { execFileSync, spawnSync } from "node:child_process"
import { mkdtempSync, rmSync, writeFileSync } from "node:fs"
import { tmpdir } from "node:os"
import { join } from "node:path"
import type { Node } from "prosemirror-model"
import { afterEach, beforeEach, describe, expect, it } from "vitest"
import { writeEpub } from "./epub"
import type { ResolveImage } from "./exportImages"
import { b, everyNodeAndMark } from "./testing"
import { entryText, parseXml, readZip } from "./zipTesting"

const { doc, p, h1, h2, img, color, tasks, task } = b
// A whole 1 × 1 PNG, so that checkers that decode the images accept it.
const png = Uint8Array.from(atob("iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNk+M9QDwADhgGAWjR9awAAAABJRU5ErkJggg=="), (c) => c.charCodeAt(0))
const resolveByName: ResolveImage = async (src, extensions) => {
  const extension = src.slice(src.lastIndexOf(".") + 1)
  return extensions.includes(extension) ? { extension, data: png, mediaType: `image/${extension}` } : null
}
const options = { now: new Date("2026-01-02T03:04:05.678Z"), uuid: () => "00000000-0000-4000-8000-000000000000" }

async function book(node: Node, title = "Book") {
  const archive = await writeEpub(node, title, resolveByName, options)
  const entries = readZip(archive)
  return { archive, entries, text: (path: string) => entryText(entries, path), xml: (path: string) => parseXml(entryText(entries, path)) }
}

beforeEach(() => document.documentElement.style.setProperty("--color-red-400", "#f87171"))
afterEach(() => document.documentElement.removeAttribute("style"))

describe("writeEpub", () => {
  it("stores its entries in order, mimetype first, and lists three items for a book without images", async () => {
    const { entries, text, xml } = await book(doc(p("Hello")))
    expect(entries.map((e) => e.path)).toEqual([
      "mimetype",
      "META-INF/container.xml",
      "EPUB/content.opf",
      "EPUB/nav.xhtml",
      "EPUB/content.xhtml",
      "EPUB/style.css",
    ])
    expect(text("mimetype")).toBe("application/epub+zip")
    const opf = xml("EPUB/content.opf")
    expect(Array.from(opf.getElementsByTagName("item"), (item) => item.getAttribute("id"))).toEqual(["nav", "content", "style"])
    expect(opf.getElementsByTagName("dc:identifier")[0].textContent).toBe("urn:uuid:00000000-0000-4000-8000-000000000000")
    expect(opf.getElementsByTagName("meta")[0].textContent).toBe("2026-01-02T03:04:05Z")
    for (const path of ["META-INF/container.xml", "EPUB/nav.xhtml", "EPUB/content.xhtml"]) {
      expect(text(path).startsWith('<?xml version="1.0" encoding="utf-8"?>\n')).toBe(true)
      xml(path)
    }
  })

  it.each([
    ["a document opening with a level-1 heading keeps it as the first heading", doc(h1("Own"), p("x")), ["Own"]],
    ["a document opening with a paragraph gets the title first", doc(p("x"), h1("Later")), ["Book", "Later"]],
    ["a level-2 heading first still gets the title", doc(h2("Two")), ["Book"]],
  ])("%s", async (_, node, headings) => {
    const chapter = (await book(node)).xml("EPUB/content.xhtml")
    expect(Array.from(chapter.getElementsByTagName("h1"), (h) => h.textContent)).toEqual(headings)
  })

  it("stores each resolved image, keeps a web image as remote, drops the rest", async () => {
    const { entries, xml } = await book(
      doc(img({ src: "a.png" }), img({ src: "a.png" }), img({ src: "https://example.com/x.png?remote" }), img({ src: "b.bmp" }), img({ src: "c.jpeg" })),
    )
    expect(entries.slice(6).map((e) => e.path)).toEqual(["EPUB/images/image-1.png", "EPUB/images/image-2.png", "EPUB/images/image-3.jpg"])
    const chapter = xml("EPUB/content.xhtml")
    expect(Array.from(chapter.getElementsByTagName("img"), (i) => i.getAttribute("src"))).toEqual([
      "images/image-1.png",
      "images/image-2.png",
      "https://example.com/x.png?remote",
      "images/image-3.jpg",
    ])
    const items = Array.from(xml("EPUB/content.opf").getElementsByTagName("item"))
    expect(items.find((i) => i.getAttribute("id") === "content")!.getAttribute("properties")).toBe("remote-resources")
    expect(items.slice(3).map((i) => [i.getAttribute("href"), i.getAttribute("media-type")])).toEqual([
      ["images/image-1.png", "image/png"],
      ["images/image-2.png", "image/png"],
      ["images/image-3.jpg", "image/jpeg"],
    ])
  })

  it("writes palette colours onto the elements, since the book has no theme", async () => {
    const chapter = (await book(doc(p(color({ className: "text-red-400" }, "red"))))).xml("EPUB/content.xhtml")
    const span = Array.from(chapter.getElementsByTagName("span")).find((s) => s.textContent === "red")!
    expect(span.getAttribute("style")).toMatch(/color:\s*(#f87171|rgb\(248, 113, 113\))/)
  })

  it("drops characters XML forbids, so the chapter and package stay well-formed", async () => {
    const { xml } = await book(doc(p("a\u0001b\ufffec\udfff")), "T\u0002itle")
    expect(xml("EPUB/content.xhtml").getElementsByTagName("p")[0].textContent).toBe("abc")
    expect(xml("EPUB/content.opf").getElementsByTagName("dc:title")[0].textContent).toBe("Title")
  })

  it("passes epubcheck for a document of every node and mark", async () => {
    const { archive } = await book(doc(...everyNodeAndMark().content.content, tasks(task({ checked: true }, p("done")))))
    expect(epubcheck(archive)).toMatch(/Messages: 0 fatals \/ 0 errors \/ 0 warnings/)
  }, 180000)

  // Real image files of each type the editor takes in, made by ImageMagick (an SVG by hand; HEIC, which
  // the book never asks for, as bare bytes).
  const imageTypes = ["png", "jpg", "jpeg", "gif", "webp", "svg", "bmp", "ico", "tiff", "heic"]
  const imageFile = (extension: string): Uint8Array => {
    if (extension === "svg") return new TextEncoder().encode('<svg xmlns="http://www.w3.org/2000/svg" width="4" height="3"><rect width="4" height="3" fill="red"/></svg>')
    if (extension === "heic") return new Uint8Array([0, 0, 0, 24, 102, 116, 121, 112, 104, 101, 105, 99])
    return new Uint8Array(execFileSync("convert", ["-size", "4x3", "xc:#3b82f6", `${extension}:-`], { maxBuffer: 1 << 20 }))
  }
  const toPngWithImageMagick = async ({ data }: { data: Uint8Array }) => new Uint8Array(execFileSync("convert", ["webp:-", "png:-"], { input: data }))

  it("carries every image type the editor takes in as a core media type, and passes epubcheck without a warning", async () => {
    const files = new Map(imageTypes.map((extension) => [extension, imageFile(extension)]))
    // As the image store answers: only the extensions asked for.
    const resolve: ResolveImage = async (src, extensions) => {
      const extension = src.slice(src.lastIndexOf(".") + 1)
      return extensions.includes(extension) ? { extension, data: files.get(extension)! } : null
    }
    const node = doc(h1("Pictures"), ...imageTypes.map((extension) => img({ src: `assets/picture.${extension}`, alt: extension })))
    const archive = await writeEpub(node, "Pictures", resolve, { ...options, toPng: toPngWithImageMagick })
    const entries = readZip(archive)
    const manifest = parseXml(entryText(entries, "EPUB/content.opf"))
    const items = Array.from(manifest.getElementsByTagName("item")).filter((item) => item.getAttribute("href")!.startsWith("images/"))
    const chapter = parseXml(entryText(entries, "EPUB/content.xhtml"))
    const shown = Array.from(chapter.getElementsByTagName("img")).map((image) => [image.getAttribute("alt"), image.getAttribute("src")])
    expect(shown).toEqual([
      ["png", "images/image-1.png"],
      ["jpg", "images/image-2.jpg"],
      ["jpeg", "images/image-3.jpg"],
      ["gif", "images/image-4.gif"],
      ["webp", "images/image-5.png"],
      ["svg", "images/image-6.svg"],
    ])
    expect(items.map((item) => item.getAttribute("media-type"))).toEqual(["image/png", "image/jpeg", "image/jpeg", "image/gif", "image/png", "image/svg+xml"])
    const webp = entries.find((entry) => entry.path === "EPUB/images/image-5.png")!
    expect(Array.from(webp.data.slice(0, 8))).toEqual([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a])
    expect(epubcheck(archive)).toMatch(/Messages: 0 fatals \/ 0 errors \/ 0 warnings/)
  }, 300000)

  it("leaves out a WebP image that cannot be decoded, rather than a book readers refuse", async () => {
    const resolve: ResolveImage = async (_src, extensions) => (extensions.includes("webp") ? { extension: "webp", data: new Uint8Array([1, 2, 3]) } : null)
    const archive = await writeEpub(doc(p("x"), img({ src: "assets/broken.webp" })), "Broken", resolve, { ...options, toPng: async () => null })
    const entries = readZip(archive)
    expect(entries.some((entry) => entry.path.startsWith("EPUB/images/"))).toBe(false)
    expect(parseXml(entryText(entries, "EPUB/content.xhtml")).getElementsByTagName("img")).toHaveLength(0)
  })
})

// epubcheck's report of a book; an error fails the test with the report.
function epubcheck(archive: Uint8Array): string {
  const folder = mkdtempSync(join(tmpdir(), "vellora-epub-"))
  try {
    const file = join(folder, "book.epub")
    writeFileSync(file, archive)
    // Run through java: the jar's own launcher needs a binfmt handler that containers often lack.
    const run = spawnSync("java", ["-jar", epubcheckJar, file], { encoding: "utf8" })
    const report = `${run.stdout ?? ""}${run.stderr ?? ""}`
    if (run.status !== 0) throw new Error(`epubcheck: ${report || run.error}`)
    return report
  } finally {
    rmSync(folder, { recursive: true, force: true })
  }
}

// Debian's epubcheck; scripts/test installs it.
const epubcheckJar = "/usr/share/java/epubcheck.jar"
