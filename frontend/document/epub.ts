/** `writeEpub`: a document as an EPUB 3 book of one chapter, its images stored beside it. */
import type { Node } from "prosemirror-model"
import { convertWithCanvas, withJpegAsJpg, mediaTypeOf, type ConvertToPng, type ResolvedImage, type ResolveImage } from "./exportImages"
import { exportTimestamp } from "./docx"
import { createHtmlDocument, renderDocumentContent } from "./htmlExport"
import { createZip, encodeUtf8, escapeHtml, stripXmlForbidden } from "./zip"

/** The image extensions a book carries. */
export const epubImageExtensions: readonly string[] = ["png", "jpg", "gif", "svg", "webp"]

const declaration = '<?xml version="1.0" encoding="utf-8"?>\n'
const xhtml = "http://www.w3.org/1999/xhtml"
const epubOps = "http://www.idpf.org/2007/ops"

/** The book's own stylesheet: a serif page, since the book carries no theme. */
export const bookStylesheet = `body {
  font-family: Georgia, "Times New Roman", serif;
  max-width: 46rem;
  margin: 0 auto;
  padding: 2rem 1.5rem;
  font-size: 1rem;
  line-height: 1.6;
  color: #111827;
  background: #ffffff;
}
h1, h2, h3, h4, h5, h6 { line-height: 1.25; margin: 1.6em 0 0.6em; }
h1 { font-size: 1.9em; }
h2 { font-size: 1.5em; }
h3 { font-size: 1.25em; }
p { margin: 0 0 1em; }
a { color: #1d4ed8; }
blockquote { border-left: 3px solid #d1d5db; padding: 0.2em 0 0.2em 1em; color: #4b5563; margin-left: 0; margin-right: 0; }
hr { border: 0; border-top: 1px solid #d1d5db; margin: 2em 0; }
img { max-width: 100%; }
pre { padding: 0.9em 1em; background: #f3f4f6; border-radius: 6px; overflow-x: auto; }
code { font-family: "SFMono-Regular", Menlo, Consolas, monospace; font-size: 0.9em; }
table { border-collapse: collapse; width: 100%; }
th, td { border: 1px solid #d1d5db; padding: 0.45em 0.6em; text-align: left; vertical-align: top; }
th { background: #f3f4f6; }
ul.pm-task-list { list-style: none; padding-left: 1.2em; }
li.pm-task-item { position: relative; }
li.pm-task-item::before { content: "\\2610"; position: absolute; left: -1.2em; }
li.pm-task-item[data-checked="true"]::before { content: "\\2611"; }
.pm-task-checkbox { display: none; }
`

function x(text: string): string {
  return escapeHtml(stripXmlForbidden(text))
}

const paletteClass = /^(text|bg|border)-([a-z]+-\d{2,3})$/
const paletteProperty = { text: "color", bg: "background-color", border: "border-color" } as const

/** Writes the live theme's palette colours onto the elements that name them, since the book has no theme CSS. */
function inlinePaletteColours(root: Element): void {
  const theme = getComputedStyle(document.documentElement)
  for (const element of Array.from(root.querySelectorAll<HTMLElement>("[class]"))) {
    for (const name of Array.from(element.classList)) {
      const match = paletteClass.exec(name)
      if (!match) continue
      const value = theme.getPropertyValue(`--color-${match[2]}`).trim()
      if (value) element.style.setProperty(paletteProperty[match[1] as keyof typeof paletteProperty], value)
    }
  }
}

interface BookImage {
  readonly id: string
  readonly href: string
  readonly mediaType: string
  readonly data: Uint8Array
}

const webAddress = /^https?:/i

export interface EpubOptions {
  readonly now?: Date
  readonly uuid?: () => string
  /** How WebP images become PNG; the page's own decoder by default. */
  readonly toPng?: ConvertToPng
}

// Reading systems need only the core media types of EPUB 3, and WebP is none of them: such an image
// goes into the book as PNG. Null when it cannot be decoded.
async function inCoreMediaType(image: ResolvedImage, toPng: ConvertToPng): Promise<ResolvedImage | null> {
  if (image.extension !== "webp") return image
  const data = await toPng({ data: image.data, mediaType: image.mediaType || mediaTypeOf(image.extension) })
  return data ? { extension: "png", mediaType: "image/png", data } : null
}

/** The EPUB bytes of `doc`, titled `title`. */
export async function writeEpub(doc: Node, title: string, resolveImage: ResolveImage, options: EpubOptions = {}): Promise<Uint8Array> {
  const resolve = withJpegAsJpg(resolveImage)
  const page = createHtmlDocument(title)
  const stylesheet = page.createElement("link")
  stylesheet.setAttribute("rel", "stylesheet")
  stylesheet.setAttribute("href", "style.css")
  page.head.append(stylesheet)
  page.body.append(renderDocumentContent(doc, page))
  inlinePaletteColours(page.body)

  const images: BookImage[] = []
  let remote = false
  for (const img of Array.from(page.body.querySelectorAll("img"))) {
    const src = img.getAttribute("src") ?? ""
    const resolved = src ? await resolve(src, epubImageExtensions) : null
    let image = resolved && epubImageExtensions.includes(resolved.extension) ? resolved : null
    if (image) {
      image = await inCoreMediaType(image, options.toPng ?? convertWithCanvas)
      if (!image) console.warn("Couldn't convert an image for the book:", src)
    }
    if (!image) {
      if (webAddress.test(src)) remote = true
      else img.remove()
      continue
    }
    const n = images.length + 1
    const href = `images/image-${n}.${image.extension}`
    images.push({ id: `image-${n}`, href, mediaType: image.mediaType || mediaTypeOf(image.extension), data: image.data })
    img.setAttribute("src", href)
  }

  if (page.body.firstElementChild?.tagName !== "H1") {
    const heading = page.createElement("h1")
    heading.textContent = title
    page.body.prepend(heading)
  }

  const chapter = `${declaration}<!DOCTYPE html>\n${stripXmlForbidden(new XMLSerializer().serializeToString(page.documentElement))}`
  const svg = page.body.getElementsByTagNameNS("http://www.w3.org/2000/svg", "svg").length > 0
  const contentProperties = [remote ? "remote-resources" : "", svg ? "svg" : ""].filter(Boolean).join(" ")
  const time = exportTimestamp(options.now)
  const uuid = (options.uuid ?? (() => crypto.randomUUID()))()

  const manifestItems = [
    `<item id="nav" href="nav.xhtml" media-type="application/xhtml+xml" properties="nav"/>`,
    `<item id="content" href="content.xhtml" media-type="application/xhtml+xml"${contentProperties ? ` properties="${contentProperties}"` : ""}/>`,
    `<item id="style" href="style.css" media-type="text/css"/>`,
    ...images.map((image) => `<item id="${image.id}" href="${image.href}" media-type="${image.mediaType}"/>`),
  ]
  const packageDocument =
    `${declaration}<package xmlns="http://www.idpf.org/2007/opf" version="3.0" unique-identifier="book-id">` +
    `<metadata xmlns:dc="http://purl.org/dc/elements/1.1/">` +
    `<dc:identifier id="book-id">urn:uuid:${uuid}</dc:identifier><dc:title>${x(title)}</dc:title>` +
    `<dc:language>en</dc:language><meta property="dcterms:modified">${time}</meta></metadata>` +
    `<manifest>${manifestItems.join("")}</manifest><spine><itemref idref="content"/></spine></package>`
  const navigation =
    `${declaration}<!DOCTYPE html>\n<html xmlns="${xhtml}" xmlns:epub="${epubOps}" lang="en">` +
    `<head><meta charset="utf-8"/><title>${x(title)}</title></head>` +
    `<body><nav epub:type="toc" id="toc"><h1>Contents</h1><ol><li><a href="content.xhtml">${x(title)}</a></li></ol></nav></body></html>`
  const container =
    `${declaration}<container version="1.0" xmlns="urn:oasis:names:tc:opendocument:xmlns:container">` +
    `<rootfiles><rootfile full-path="EPUB/content.opf" media-type="application/oebps-package+xml"/></rootfiles></container>`

  return createZip([
    { path: "mimetype", data: encodeUtf8("application/epub+zip") },
    { path: "META-INF/container.xml", data: encodeUtf8(container) },
    { path: "EPUB/content.opf", data: encodeUtf8(packageDocument) },
    { path: "EPUB/nav.xhtml", data: encodeUtf8(navigation) },
    { path: "EPUB/content.xhtml", data: encodeUtf8(chapter) },
    { path: "EPUB/style.css", data: encodeUtf8(bookStylesheet) },
    ...images.map((image) => ({ path: `EPUB/${image.href}`, data: image.data })),
  ])
}
