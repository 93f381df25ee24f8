/**
 * The standalone HTML export: one page that carries its stylesheet, the font faces its text needs and
 * its images inline, rendered with the schema's own DOM rules so it uses the editor's elements and classes.
 */
import { DOMSerializer, Node } from "prosemirror-model"
import { bytesToDataUrl } from "./imageSources"
import { withJpegAsJpg, type ResolveImage } from "./exportImages"
import { documentSchema } from "./schema"

/** The image extensions the HTML page carries. */
export const htmlImageExtensions: readonly string[] = ["png", "jpg", "gif", "webp", "svg"]

/** A new HTML document titled `title`, with a charset meta first in its head. */
export function createHtmlDocument(title: string): Document {
  const page = document.implementation.createHTMLDocument(title)
  page.documentElement.setAttribute("lang", "en")
  const charset = page.createElement("meta")
  charset.setAttribute("charset", "utf-8")
  page.head.prepend(charset)
  return page
}

/** `doc` rendered by the schema's DOM rules into `target`'s document. */
export function renderDocumentContent(doc: Node, target: Document): DocumentFragment {
  return DOMSerializer.fromSchema(documentSchema).serializeFragment(doc.content, { document: target }) as DocumentFragment
}

/**
 * `doc` with every image source that is not yet a data URL replaced by the data URL of its resolved bytes;
 * a source that does not resolve stays. When the rebuilt document fails the schema's check, `doc` itself.
 */
export async function inlineImagesForExport(doc: Node, resolveImage: ResolveImage, extensions: readonly string[]): Promise<Node> {
  const resolve = withJpegAsJpg(resolveImage)
  const urls = new Map<string, string | null>()
  const sources: string[] = []
  doc.descendants((node) => {
    const src = node.type.name === "image" ? node.attrs.src : null
    if (typeof src === "string" && src !== "" && !src.startsWith("data:") && !urls.has(src)) {
      urls.set(src, null)
      sources.push(src)
    }
  })
  for (const src of sources) {
    const image = await resolve(src, extensions)
    if (image) urls.set(src, bytesToDataUrl(image.data, image.mediaType || null))
  }
  const replace = (json: unknown): unknown => {
    if (Array.isArray(json)) return json.map(replace)
    if (typeof json !== "object" || json === null) return json
    const record = json as Record<string, unknown>
    const out: Record<string, unknown> = {}
    for (const [key, value] of Object.entries(record)) out[key] = replace(value)
    if (record.type === "image" && typeof record.attrs === "object" && record.attrs !== null) {
      const attrs = record.attrs as Record<string, unknown>
      const url = typeof attrs.src === "string" ? urls.get(attrs.src) : null
      if (url) out.attrs = { ...attrs, src: url }
    }
    return out
  }
  try {
    const inlined = Node.fromJSON(documentSchema, replace(doc.toJSON()) as Record<string, unknown>)
    inlined.check()
    return inlined
  } catch (error) {
    console.warn("Cannot render published document:", error)
    return doc
  }
}

interface CodePointRange {
  readonly start: number
  readonly end: number
}

function unicodeRanges(block: string): CodePointRange[] | null {
  const declaration = /unicode-range\s*:\s*([^;}]*)/i.exec(block)
  if (!declaration) return null
  const ranges: CodePointRange[] = []
  for (const part of declaration[1].split(",")) {
    const match = /^\s*U\+([0-9a-f?]{1,6})(?:-([0-9a-f]{1,6}))?\s*$/i.exec(part)
    if (!match) continue
    const [, first, last] = match
    const start = Number.parseInt(first.replace(/\?/g, "0"), 16)
    const end = last !== undefined ? Number.parseInt(last, 16) : Number.parseInt(first.replace(/\?/g, "f"), 16)
    ranges.push({ start, end })
  }
  return ranges
}

const fontMediaTypes: Record<string, string> = { woff2: "font/woff2", woff: "font/woff", ttf: "font/ttf", otf: "font/otf" }

function extensionOf(address: string): string {
  const path = address.replace(/[?#].*$/s, "")
  const slash = path.lastIndexOf("/")
  const dot = path.lastIndexOf(".")
  return dot > slash ? path.slice(dot + 1).toLowerCase() : ""
}

function addresses(src: string): string[] {
  return Array.from(src.matchAll(/url\(\s*(?:"([^"]*)"|'([^']*)'|([^)\s]*))\s*\)/g), (m) => m[1] ?? m[2] ?? m[3] ?? "")
}

async function embedFace(block: string): Promise<string> {
  const src = /src\s*:[^;}]*/i.exec(block)
  if (!src) return block
  const urls = addresses(src[0])
  const address = urls.find((url) => extensionOf(url) === "woff2") ?? urls[0]
  if (address === undefined) return block
  const response = await fetch(address)
  if (!response.ok) throw new Error(`${address}: ${response.status} ${response.statusText}`)
  const data = new Uint8Array(await response.arrayBuffer())
  const mediaType = fontMediaTypes[extensionOf(address)] ?? "application/octet-stream"
  return block.slice(0, src.index) + `src: url(${bytesToDataUrl(data, mediaType)})` + block.slice(src.index + src[0].length)
}

/**
 * `stylesheet` with the font faces that `text` needs embedded as data URLs and every other face removed.
 * A face without unicode-range is always needed; a face whose font cannot be fetched is removed.
 */
export async function embedFonts(stylesheet: string, text: string): Promise<string> {
  const codePoints = new Set<number>()
  for (const character of text) codePoints.add(character.codePointAt(0)!)
  const blocks = [...new Set(stylesheet.match(/@font-face\s*\{[^}]*\}/gi) ?? [])]
  const needed = (block: string) => {
    const ranges = unicodeRanges(block)
    if (ranges === null) return true
    for (const codePoint of codePoints) if (ranges.some((r) => codePoint >= r.start && codePoint <= r.end)) return true
    return false
  }
  const embedded = new Map<string, string>()
  await Promise.all(
    blocks.filter(needed).map(async (block) => {
      try {
        embedded.set(block, await embedFace(block))
      } catch (error) {
        console.warn("Failed to embed a font into the export:", error)
      }
    }),
  )
  return stylesheet.replace(/@font-face\s*\{[^}]*\}/gi, (block) => embedded.get(block) ?? "")
}

/** Characters that list markers and quotes may show beside the document's own text. */
const markerCharacters = "•“0123456789."

export interface StandaloneHtmlOptions {
  readonly title: string
  readonly stylesheet: string
  readonly resolveImage: ResolveImage
}

/** The standalone page of `doc`: its text, from "<!DOCTYPE html>" to a final line feed. */
export async function exportStandaloneHtml(doc: Node, { title, stylesheet, resolveImage }: StandaloneHtmlOptions): Promise<string> {
  const inlined = await inlineImagesForExport(doc, resolveImage, htmlImageExtensions)
  const page = createHtmlDocument(title)
  page.documentElement.classList.add("doc-export")
  const viewport = page.createElement("meta")
  viewport.setAttribute("name", "viewport")
  viewport.setAttribute("content", "width=device-width, initial-scale=1")
  page.head.append(viewport)
  const style = page.createElement("style")
  style.textContent = await embedFonts(stylesheet, inlined.textContent + markerCharacters)
  page.head.append(style)
  const article = page.createElement("article")
  article.className = "doc-content"
  article.append(renderDocumentContent(inlined, page))
  page.body.append(article)
  return `<!DOCTYPE html>\n${page.documentElement.outerHTML}\n`
}
