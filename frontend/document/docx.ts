/**
 * `writeDocx`: a document as a WordprocessingML package (transitional), shaped so that the Word reader
 * reads it back with the same styles, list kinds, colours and borders.
 */
import type { Mark, Node } from "prosemirror-model"
import { TableMap } from "prosemirror-tables"
import { paletteColorHex } from "./palette"
import { isCellBorder, type CellBorder } from "./tableCells"
import { createZip, encodeUtf8, escapeHtml, stripXmlForbidden, type ZipEntry } from "./zip"
import { gatherImages, type ExportImage, type ResolveImage } from "./exportImages"

const ns = {
  w: "http://schemas.openxmlformats.org/wordprocessingml/2006/main",
  r: "http://schemas.openxmlformats.org/officeDocument/2006/relationships",
  wp: "http://schemas.openxmlformats.org/drawingml/2006/wordprocessingDrawing",
  a: "http://schemas.openxmlformats.org/drawingml/2006/main",
  pic: "http://schemas.openxmlformats.org/drawingml/2006/picture",
  relationships: "http://schemas.openxmlformats.org/package/2006/relationships",
  contentTypes: "http://schemas.openxmlformats.org/package/2006/content-types",
}
const relType = {
  officeDocument: "http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument",
  coreProperties: "http://schemas.openxmlformats.org/package/2006/relationships/metadata/core-properties",
  styles: "http://schemas.openxmlformats.org/officeDocument/2006/relationships/styles",
  numbering: "http://schemas.openxmlformats.org/officeDocument/2006/relationships/numbering",
  hyperlink: "http://schemas.openxmlformats.org/officeDocument/2006/relationships/hyperlink",
  image: "http://schemas.openxmlformats.org/officeDocument/2006/relationships/image",
}

const declaration = '<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\n'
const defaultBorder = "D1D1D6"
const textWidthTwips = 9360
const maxImageWidth = 624
const emuPerPixel = 9525

/** Text or an attribute value for the XML parts: escaped, without the characters XML 1.0 forbids. */
function x(text: string): string {
  return escapeHtml(stripXmlForbidden(text))
}

/** The image extensions a Word file carries. */
export const docxImageExtensions: readonly string[] = ["png", "jpg", "gif"]

interface Relationship {
  readonly type: string
  readonly target: string
  readonly external: boolean
}

interface Media {
  readonly image: ExportImage
  readonly fileName: string
  readonly relationshipId: string
}

class DocxWriter {
  readonly relationships: Relationship[] = []
  readonly numbering: ("bullet" | "ordered")[] = []
  readonly mediaBySource = new Map<string, Media>()
  readonly media: Media[] = []
  private drawingId = 0

  constructor(private readonly images: ReadonlyMap<string, ExportImage>) {}

  private relationship(type: string, target: string, external: boolean): string {
    this.relationships.push({ type, target, external })
    return `rId${this.relationships.length + 2}`
  }

  private mediaFor(src: string): Media | null {
    const known = this.mediaBySource.get(src)
    if (known) return known
    const image = this.images.get(src)
    if (!image) return null
    const fileName = `image${this.media.length + 1}.${image.extension}`
    const media = { image, fileName, relationshipId: this.relationship(relType.image, `media/${fileName}`, false) }
    this.mediaBySource.set(src, media)
    this.media.push(media)
    return media
  }

  body(doc: Node): string {
    let out = ""
    doc.forEach((block) => (out += this.block(block)))
    return out
  }

  private block(node: Node): string {
    switch (node.type.name) {
      case "paragraph":
        return this.paragraph(node, "")
      case "heading":
        return this.paragraph(node, `<w:pStyle w:val="Heading${Math.min(Math.max(1, node.attrs.level | 0), 6)}"/>`)
      case "blockquote":
        return this.children(node, (child) =>
          child.type.name === "paragraph" ? this.paragraph(child, '<w:pStyle w:val="Quote"/>') : this.block(child),
        )
      case "code_block":
        return node.textContent
          .split("\n")
          .map((line) => `<w:p><w:pPr><w:pStyle w:val="Code"/></w:pPr>${this.textRun(line, "")}</w:p>`)
          .join("")
      case "horizontal_rule":
        return `<w:p><w:pPr><w:pBdr><w:bottom w:val="single" w:sz="6" w:space="1" w:color="${defaultBorder}"/></w:pBdr></w:pPr></w:p>`
      case "bullet_list":
      case "ordered_list":
        return this.list(node, 0)
      case "task_list":
        return this.taskList(node)
      case "image":
        return `<w:p>${paragraphProperties("", node.attrs.align)}${this.drawing(node)}</w:p>`
      case "table":
        return this.table(node) + "<w:p/>"
      default:
        return node.isTextblock ? this.paragraph(node, "") : this.children(node, (child) => this.block(child))
    }
  }

  private children(node: Node, write: (child: Node) => string): string {
    let out = ""
    node.forEach((child) => (out += write(child)))
    return out
  }

  private list(node: Node, depth: number): string {
    this.numbering.push(node.type.name === "ordered_list" ? "ordered" : "bullet")
    const numId = this.numbering.length
    const numbered = `<w:numPr><w:ilvl w:val="${Math.min(depth, 8)}"/><w:numId w:val="${numId}"/></w:numPr>`
    return this.children(node, (item) =>
      this.children(item, (child) => {
        if (child.type.name === "paragraph") return this.paragraph(child, numbered)
        if (child.type.name === "bullet_list" || child.type.name === "ordered_list") return this.list(child, depth + 1)
        return this.block(child)
      }),
    )
  }

  private taskList(node: Node): string {
    return this.children(node, (item) => {
      let first = true
      return this.children(item, (child) => {
        if (child.type.name !== "paragraph") return this.block(child)
        const box = first ? this.textRun(item.attrs.checked ? "☒ " : "☐ ", "") : ""
        first = false
        return this.paragraph(child, "", '<w:ind w:left="360"/>', box)
      })
    })
  }

  private paragraph(node: Node, style: string, indent = "", leading = ""): string {
    return `<w:p>${paragraphProperties(style, node.attrs.align, indent)}${leading}${this.inline(node)}</w:p>`
  }

  private inline(node: Node): string {
    let out = ""
    node.forEach((child) => {
      if (child.type.name === "hard_break") out += "<w:r><w:br/></w:r>"
      else if (child.type.name === "image") out += this.drawing(child)
      else if (child.isText) out += this.text(child)
    })
    return out
  }

  private text(node: Node): string {
    const link = node.marks.find((mark) => mark.type.name === "link")
    const run = this.textRun(node.text ?? "", runProperties(node.marks, link !== undefined))
    if (!link) return run
    const id = this.relationship(relType.hyperlink, String(link.attrs.href ?? ""), true)
    return `<w:hyperlink r:id="${id}">${run}</w:hyperlink>`
  }

  private textRun(text: string, properties: string): string {
    const parts = text.split("\n").map((part) => `<w:t xml:space="preserve">${x(part)}</w:t>`)
    return `<w:r>${properties ? `<w:rPr>${properties}</w:rPr>` : ""}${parts.join("<w:br/>")}</w:r>`
  }

  private drawing(node: Node): string {
    const src = typeof node.attrs.src === "string" ? node.attrs.src : ""
    const media = src ? this.mediaFor(src) : null
    if (!media) return ""
    const { width: naturalWidth, height: naturalHeight } = media.image
    const requested = typeof node.attrs.width === "number" && node.attrs.width > 0 ? node.attrs.width : naturalWidth
    const width = Math.min(requested, maxImageWidth)
    const height = Math.max(1, Math.round((width * naturalHeight) / naturalWidth))
    const cx = Math.round(width * emuPerPixel)
    const cy = Math.round(height * emuPerPixel)
    const id = ++this.drawingId
    const descr = x(typeof node.attrs.alt === "string" ? node.attrs.alt : "")
    return (
      `<w:r><w:drawing><wp:inline distT="0" distB="0" distL="0" distR="0">` +
      `<wp:extent cx="${cx}" cy="${cy}"/><wp:effectExtent l="0" t="0" r="0" b="0"/>` +
      `<wp:docPr id="${id}" name="Picture ${id}" descr="${descr}"/>` +
      `<wp:cNvGraphicFramePr><a:graphicFrameLocks noChangeAspect="1"/></wp:cNvGraphicFramePr>` +
      `<a:graphic><a:graphicData uri="${ns.pic}"><pic:pic>` +
      `<pic:nvPicPr><pic:cNvPr id="${id}" name="Picture ${id}" descr="${descr}"/><pic:cNvPicPr><a:picLocks noChangeAspect="1"/></pic:cNvPicPr></pic:nvPicPr>` +
      `<pic:blipFill><a:blip r:embed="${media.relationshipId}"/><a:stretch><a:fillRect/></a:stretch></pic:blipFill>` +
      `<pic:spPr><a:xfrm><a:off x="0" y="0"/><a:ext cx="${cx}" cy="${cy}"/></a:xfrm><a:prstGeom prst="rect"><a:avLst/></a:prstGeom></pic:spPr>` +
      `</pic:pic></a:graphicData></a:graphic></wp:inline></w:drawing></w:r>`
    )
  }

  private table(node: Node): string {
    const map = TableMap.get(node)
    const grid = gridWidths(node, map)
    const span = (left: number, right: number) => grid.slice(left, right).reduce((sum, width) => sum + width, 0)
    let rows = ""
    for (let row = 0; row < map.height; row++) {
      let cells = ""
      for (let column = 0; column < map.width; column++) {
        const position = map.map[row * map.width + column]
        if (column > 0 && map.map[row * map.width + column - 1] === position) continue
        const rect = map.findCell(position)
        const cell = node.nodeAt(position)!
        const columns = rect.right - rect.left
        const merge = rect.bottom - rect.top > 1 ? (rect.top === row ? '<w:vMerge w:val="restart"/>' : "<w:vMerge/>") : ""
        const fill = typeof cell.attrs.backgroundColor === "string" ? paletteColorHex(cell.attrs.backgroundColor) : null
        const properties =
          `<w:tcW w:w="${span(rect.left, rect.right)}" w:type="dxa"/>` +
          (columns > 1 ? `<w:gridSpan w:val="${columns}"/>` : "") +
          merge +
          `<w:tcBorders>${cellBorder("top", cell.attrs.borderTop)}${cellBorder("left", cell.attrs.borderLeft)}` +
          `${cellBorder("bottom", cell.attrs.borderBottom)}${cellBorder("right", cell.attrs.borderRight)}</w:tcBorders>` +
          (fill ? `<w:shd w:val="clear" w:color="auto" w:fill="${fill}"/>` : "")
        const content = rect.top === row ? this.body(cell) || "<w:p/>" : "<w:p/>"
        cells += `<w:tc><w:tcPr>${properties}</w:tcPr>${content}</w:tc>`
      }
      rows += `<w:tr>${cells}</w:tr>`
    }
    return (
      `<w:tbl><w:tblPr><w:tblW w:w="${span(0, grid.length)}" w:type="dxa"/><w:tblLayout w:type="fixed"/>` +
      `<w:tblCellMar><w:left w:w="80" w:type="dxa"/><w:right w:w="80" w:type="dxa"/></w:tblCellMar></w:tblPr>` +
      `<w:tblGrid>${grid.map((width) => `<w:gridCol w:w="${width}"/>`).join("")}</w:tblGrid>${rows}</w:tbl>`
    )
  }
}

function paragraphProperties(style: string, align: unknown, indent = ""): string {
  const justification = align === "center" || align === "right" ? `<w:jc w:val="${align}"/>` : ""
  const inner = style + indent + justification
  return inner ? `<w:pPr>${inner}</w:pPr>` : ""
}

function runProperties(marks: readonly Mark[], linked: boolean): string {
  const has = (name: string) => marks.some((mark) => mark.type.name === name)
  const classOf = (name: string) => {
    const mark = marks.find((m) => m.type.name === name)
    return typeof mark?.attrs.className === "string" ? paletteColorHex(mark.attrs.className) : null
  }
  let out = linked ? '<w:rStyle w:val="Hyperlink"/>' : has("code") ? '<w:rStyle w:val="CodeChar"/>' : ""
  if (has("strong")) out += "<w:b/>"
  if (has("em")) out += "<w:i/>"
  if (has("strikethrough")) out += "<w:strike/>"
  const color = classOf("text_color")
  if (color) out += `<w:color w:val="${color}"/>`
  if (has("underline")) out += '<w:u w:val="single"/>'
  const background = classOf("background_color")
  if (background) out += `<w:shd w:val="clear" w:color="auto" w:fill="${background}"/>`
  if (has("subscript")) out += '<w:vertAlign w:val="subscript"/>'
  if (has("superscript")) out += '<w:vertAlign w:val="superscript"/>'
  return out
}

function borderColor(border: CellBorder): string | null {
  if (border.color === "transparent") return null
  if (border.color === "border-main") return defaultBorder
  if (border.color === "border-text") return "131316"
  return paletteColorHex(border.color) ?? defaultBorder
}

function cellBorder(side: string, value: unknown): string {
  if (!isCellBorder(value)) return `<w:${side} w:val="single" w:sz="4" w:space="0" w:color="${defaultBorder}"/>`
  const color = borderColor(value)
  if (color === null || value.width === 0) return `<w:${side} w:val="nil"/>`
  const style = value.style === "dashed" || value.style === "dotted" || value.style === "double" ? value.style : "single"
  return `<w:${side} w:val="${style}" w:sz="${Math.max(2, Math.round(value.width * 6))}" w:space="0" w:color="${color}"/>`
}

/** The grid column widths of a table in twips, from its cells' `colwidth`, the rest shared out. */
export function gridWidths(table: Node, map: TableMap = TableMap.get(table)): number[] {
  const widths: (number | null)[] = new Array(map.width).fill(null)
  const seen = new Set<number>()
  for (const position of map.map) {
    if (seen.has(position)) continue
    seen.add(position)
    const rect = map.findCell(position)
    const colwidth: unknown = table.nodeAt(position)?.attrs.colwidth
    if (!Array.isArray(colwidth)) continue
    for (let i = 0; i < rect.right - rect.left; i++) {
      const width = colwidth[i]
      if (widths[rect.left + i] === null && typeof width === "number" && Number.isFinite(width) && width > 0)
        widths[rect.left + i] = Math.round(width * 15)
    }
  }
  const open = widths.filter((width) => width === null).length
  if (open === 0) return widths as number[]
  const given = widths.reduce<number>((sum, width) => sum + (width ?? 0), 0)
  const share = Math.max(0, Math.floor((textWidthTwips - given) / open))
  const least = Math.floor(textWidthTwips / map.width / 4)
  return widths.map((width) => width ?? Math.max(share, least))
}

function contentTypes(extensions: readonly string[]): string {
  const images = extensions
    .map((extension) => `<Default Extension="${extension}" ContentType="image/${extension === "jpg" ? "jpeg" : extension}"/>`)
    .join("")
  const main = "application/vnd.openxmlformats-officedocument.wordprocessingml"
  return (
    `${declaration}<Types xmlns="${ns.contentTypes}">` +
    `<Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/>` +
    `<Default Extension="xml" ContentType="application/xml"/>${images}` +
    `<Override PartName="/word/document.xml" ContentType="${main}.document.main+xml"/>` +
    `<Override PartName="/word/styles.xml" ContentType="${main}.styles+xml"/>` +
    `<Override PartName="/word/numbering.xml" ContentType="${main}.numbering+xml"/>` +
    `<Override PartName="/docProps/core.xml" ContentType="application/vnd.openxmlformats-package.core-properties+xml"/>` +
    `</Types>`
  )
}

function packageRelationships(): string {
  return (
    `${declaration}<Relationships xmlns="${ns.relationships}">` +
    `<Relationship Id="rId1" Type="${relType.officeDocument}" Target="word/document.xml"/>` +
    `<Relationship Id="rId2" Type="${relType.coreProperties}" Target="docProps/core.xml"/>` +
    `</Relationships>`
  )
}

/** The export time in UTC to the whole second, "Z" last. */
export function exportTimestamp(now: Date = new Date()): string {
  return now.toISOString().replace(/\.\d{3}Z$/, "Z")
}

function coreProperties(title: string, time: string): string {
  return (
    `${declaration}<cp:coreProperties xmlns:cp="http://schemas.openxmlformats.org/package/2006/metadata/core-properties" ` +
    `xmlns:dc="http://purl.org/dc/elements/1.1/" xmlns:dcterms="http://purl.org/dc/terms/" ` +
    `xmlns:dcmitype="http://purl.org/dc/dcmitype/" xmlns:xsi="http://www.w3.org/2001/XMLSchema-instance">` +
    `<dc:title>${x(title)}</dc:title>` +
    `<dcterms:created xsi:type="dcterms:W3CDTF">${time}</dcterms:created>` +
    `<dcterms:modified xsi:type="dcterms:W3CDTF">${time}</dcterms:modified>` +
    `</cp:coreProperties>`
  )
}

function documentPart(body: string): string {
  return (
    `${declaration}<w:document xmlns:w="${ns.w}" xmlns:r="${ns.r}" xmlns:wp="${ns.wp}" xmlns:a="${ns.a}" xmlns:pic="${ns.pic}">` +
    `<w:body>${body}<w:sectPr><w:pgSz w:w="12240" w:h="15840"/>` +
    `<w:pgMar w:top="1440" w:right="1440" w:bottom="1440" w:left="1440" w:header="720" w:footer="720" w:gutter="0"/>` +
    `</w:sectPr></w:body></w:document>`
  )
}

function documentRelationships(relationships: readonly Relationship[]): string {
  const own = relationships
    .map(
      (relationship, i) =>
        `<Relationship Id="rId${i + 3}" Type="${relationship.type}" Target="${x(relationship.target)}"` +
        (relationship.external ? ' TargetMode="External"/>' : "/>"),
    )
    .join("")
  return (
    `${declaration}<Relationships xmlns="${ns.relationships}">` +
    `<Relationship Id="rId1" Type="${relType.styles}" Target="styles.xml"/>` +
    `<Relationship Id="rId2" Type="${relType.numbering}" Target="numbering.xml"/>${own}</Relationships>`
  )
}

const headingSizes = [36, 32, 28, 24, 24, 24]

function stylesPart(): string {
  const headings = headingSizes
    .map(
      (size, i) =>
        `<w:style w:type="paragraph" w:styleId="Heading${i + 1}"><w:name w:val="heading ${i + 1}"/>` +
        `<w:basedOn w:val="Normal"/><w:next w:val="Normal"/>` +
        `<w:pPr><w:keepNext/><w:spacing w:before="${360 - 20 * (i + 1)}" w:after="120"/><w:outlineLvl w:val="${i}"/></w:pPr>` +
        `<w:rPr><w:b/><w:sz w:val="${size}"/></w:rPr></w:style>`,
    )
    .join("")
  const consolas = '<w:rFonts w:ascii="Consolas" w:hAnsi="Consolas" w:cs="Consolas"/>'
  return (
    `${declaration}<w:styles xmlns:w="${ns.w}">` +
    `<w:docDefaults><w:rPrDefault><w:rPr><w:rFonts w:ascii="Calibri" w:hAnsi="Calibri" w:cs="Calibri"/><w:sz w:val="22"/></w:rPr></w:rPrDefault>` +
    `<w:pPrDefault><w:pPr><w:spacing w:after="160" w:line="276" w:lineRule="auto"/></w:pPr></w:pPrDefault></w:docDefaults>` +
    `<w:style w:type="paragraph" w:default="1" w:styleId="Normal"><w:name w:val="Normal"/></w:style>` +
    headings +
    `<w:style w:type="paragraph" w:styleId="Quote"><w:name w:val="Quote"/><w:basedOn w:val="Normal"/>` +
    `<w:pPr><w:pBdr><w:left w:val="single" w:sz="18" w:space="12" w:color="D1D1D6"/></w:pBdr><w:ind w:left="720"/></w:pPr>` +
    `<w:rPr><w:i/><w:color w:val="51525C"/></w:rPr></w:style>` +
    `<w:style w:type="paragraph" w:styleId="Code"><w:name w:val="HTML Preformatted"/><w:basedOn w:val="Normal"/>` +
    `<w:pPr><w:shd w:val="clear" w:color="auto" w:fill="F4F4F5"/><w:spacing w:after="0" w:line="240" w:lineRule="auto"/>` +
    `<w:ind w:left="240" w:right="240"/></w:pPr><w:rPr>${consolas}<w:sz w:val="20"/></w:rPr></w:style>` +
    `<w:style w:type="character" w:styleId="Hyperlink"><w:name w:val="Hyperlink"/>` +
    `<w:rPr><w:color w:val="1570EF"/><w:u w:val="single"/></w:rPr></w:style>` +
    `<w:style w:type="character" w:styleId="CodeChar"><w:name w:val="HTML Code"/>` +
    `<w:rPr>${consolas}<w:shd w:val="clear" w:color="auto" w:fill="F4F4F5"/></w:rPr></w:style>` +
    `</w:styles>`
  )
}

const bulletGlyphs = ["\uF0B7", "o", "\uF0A7"]
const orderedFormats = ["decimal", "lowerLetter", "lowerRoman"]

function abstractNumbering(id: number, ordered: boolean): string {
  let levels = ""
  for (let level = 0; level < 9; level++) {
    const format = ordered ? orderedFormats[level % 3] : "bullet"
    const text = ordered ? `%${level + 1}.` : bulletGlyphs[level % 3]
    levels +=
      `<w:lvl w:ilvl="${level}"><w:start w:val="1"/><w:numFmt w:val="${format}"/><w:lvlText w:val="${text}"/>` +
      `<w:lvlJc w:val="left"/><w:pPr><w:ind w:left="${720 * (level + 1)}" w:hanging="360"/></w:pPr>` +
      (ordered ? "" : '<w:rPr><w:rFonts w:ascii="Symbol" w:hAnsi="Symbol" w:hint="default"/></w:rPr>') +
      `</w:lvl>`
  }
  return `<w:abstractNum w:abstractNumId="${id}"><w:multiLevelType w:val="hybridMultilevel"/>${levels}</w:abstractNum>`
}

function numberingPart(lists: readonly ("bullet" | "ordered")[]): string {
  const nums = lists
    .map((kind, i) => `<w:num w:numId="${i + 1}"><w:abstractNumId w:val="${kind === "ordered" ? 1 : 0}"/></w:num>`)
    .join("")
  return `${declaration}<w:numbering xmlns:w="${ns.w}">${abstractNumbering(0, false)}${abstractNumbering(1, true)}${nums}</w:numbering>`
}

export interface DocxOptions {
  /** The export time; the current time when left out. */
  readonly now?: Date
  /** Measures an image's natural size; the image element when left out. */
  readonly measureImage?: (image: { data: Uint8Array; mediaType: string }) => Promise<{ width: number; height: number }>
}

/** The .docx bytes of `doc`. Images that do not resolve to PNG, JPEG or GIF bytes are left out. */
export async function writeDocx(doc: Node, title: string, resolveImage: ResolveImage, options: DocxOptions = {}): Promise<Uint8Array> {
  const images = await gatherImages(doc, resolveImage, docxImageExtensions, options.measureImage)
  const writer = new DocxWriter(images)
  const body = writer.body(doc)
  const extensions = [...new Set(writer.media.map((media) => media.image.extension))]
  const entries: ZipEntry[] = [
    { path: "[Content_Types].xml", data: encodeUtf8(contentTypes(extensions)) },
    { path: "_rels/.rels", data: encodeUtf8(packageRelationships()) },
    { path: "docProps/core.xml", data: encodeUtf8(coreProperties(title, exportTimestamp(options.now))) },
    { path: "word/document.xml", data: encodeUtf8(documentPart(body)) },
    { path: "word/_rels/document.xml.rels", data: encodeUtf8(documentRelationships(writer.relationships)) },
    { path: "word/styles.xml", data: encodeUtf8(stylesPart()) },
    { path: "word/numbering.xml", data: encodeUtf8(numberingPart(writer.numbering)) },
    ...writer.media.map((media) => ({ path: `word/media/${media.fileName}`, data: media.image.data })),
  ]
  return createZip(entries)
}
