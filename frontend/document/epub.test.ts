import { execFileSync } from "node:child_process"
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
    const folder = mkdtempSync(join(tmpdir(), "vellora-epub-"))
    try {
      const file = join(folder, "book.epub")
      writeFileSync(file, archive)
      // Run through java: the jar's own launcher needs a binfmt handler that containers often lack.
      execFileSync("java", ["-jar", epubcheckJar, file], { encoding: "utf8", stdio: "pipe" })
    } catch (error) {
      const failure = error as { stdout?: string; stderr?: string }
      throw new Error(`epubcheck: ${failure.stdout ?? ""}${failure.stderr ?? error}`)
    } finally {
      rmSync(folder, { recursive: true, force: true })
    }
  }, 180000)
})

// Debian's epubcheck; scripts/test installs it.
const epubcheckJar = "/usr/share/java/epubcheck.jar"
