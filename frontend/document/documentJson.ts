/**
 * `document.json`: the compact block form in which documents are stored.
 *
 * The top level holds one member per top-level node, "n1", "n2", … in document order. A node object has
 * `type` (a heading is "heading-<level>"), then `attrs` (only values that differ from the defaults),
 * `marks` (bare names where every attribute is at its default) and `content`. A child that is of its
 * parent's default child type and holds only a string collapses to that string, bottom-up, so a plain
 * paragraph is its text and a table of plain cells is arrays of strings.
 */
import type { Mark, Node, NodeType, Schema } from "prosemirror-model"
import { boundNodeAttrs, boundTable, keepsMark, maxDocumentDepth } from "./documentBounds"
import { assetRef, assetUrl, parseAssetRef, parseAssetUrl, readImageSource, bytesToDataUrl } from "./imageSources"
import { documentSchema } from "./schema"

type Json = null | boolean | number | string | Json[] | { [key: string]: Json }
type JsonObject = { [key: string]: Json }

/** A node in ProseMirror's JSON form, as `Node.fromJSON` reads it. */
export interface NodeJson {
  type: string
  attrs?: Record<string, unknown>
  marks?: Array<{ type: string; attrs?: Record<string, unknown> }>
  content?: NodeJson[]
  text?: string
}

/** The document as `decodeDocumentJson` gives it: ProseMirror's JSON form, not yet checked by the schema. */
export interface DocumentJson {
  type: "doc"
  content: NodeJson[]
}

interface TypeInfo {
  readonly attrs: ReadonlyArray<readonly [string, unknown, boolean]>
  // The type a bare string child stands for: null for "text", undefined where there is none.
  readonly defaultChild: NodeType | null | undefined
}

const typeInfos = new WeakMap<NodeType, TypeInfo>()

function infoOf(type: NodeType): TypeInfo {
  let info = typeInfos.get(type)
  if (!info) {
    const attrs = Object.entries(type.spec.attrs ?? {})
      .filter(([name]) => !(type.name === "heading" && name === "level"))
      .map(([name, spec]) => [name, spec.default, "default" in spec] as const)
    const defaultChild = type.inlineContent ? null : (type.contentMatch.defaultType ?? undefined)
    info = { attrs, defaultChild }
    typeInfos.set(type, info)
  }
  return info
}

const markAttrs = new WeakMap<object, ReadonlyArray<readonly [string, unknown, boolean]>>()

function nonDefaultAttrs(
  specs: ReadonlyArray<readonly [string, unknown, boolean]>,
  values: Record<string, unknown>,
): JsonObject | undefined {
  let attrs: JsonObject | undefined
  for (let i = 0; i < specs.length; i++) {
    const [name, defaultValue, hasDefault] = specs[i]
    const value = values[name]
    if (value === undefined || (hasDefault && value === defaultValue)) continue
    ;(attrs ??= {})[name] = value as Json
  }
  return attrs
}

function encodeMark(mark: Mark): Json {
  let specs = markAttrs.get(mark.type)
  if (!specs) {
    specs = Object.entries(mark.type.spec.attrs ?? {}).map(([name, spec]) => [name, spec.default, "default" in spec] as const)
    markAttrs.set(mark.type, specs)
  }
  const attrs = nonDefaultAttrs(specs, mark.attrs)
  return attrs ? { type: mark.type.name, attrs } : mark.type.name
}

function encodeNode(node: Node): JsonObject {
  const info = infoOf(node.type)
  const object: JsonObject = { type: node.type.name === "heading" ? `heading-${node.attrs.level}` : node.type.name }
  const attrs = nonDefaultAttrs(info.attrs, node.attrs)
  if (attrs) object.attrs = attrs
  if (node.marks.length > 0) object.marks = node.marks.map(encodeMark)
  const count = node.childCount
  if (count > 0) {
    const defaultChild = info.defaultChild
    if (count === 1) {
      const entry = encodeChild(node.firstChild!, defaultChild)
      object.content = typeof entry === "string" ? entry : [entry]
    } else {
      const content: Json[] = new Array(count)
      for (let i = 0; i < count; i++) content[i] = encodeChild(node.child(i), defaultChild)
      object.content = content
    }
  }
  return object
}

function encodeChild(child: Node, defaultChild: NodeType | null | undefined): Json {
  if (child.isText) return child.marks.length > 0 ? { text: child.text!, marks: child.marks.map(encodeMark) } : child.text!
  const object = encodeNode(child)
  if (
    child.type === defaultChild &&
    object.attrs === undefined &&
    object.marks === undefined &&
    // An empty string stands for the default content ("" is an empty paragraph, or a row of one empty
    // cell), so only a node whose content is text may collapse to it when it is empty.
    (object.content === undefined ? infoOf(child.type).defaultChild === null : typeof object.content === "string")
  ) {
    return object.content ?? ""
  }
  return object
}

function encodeDocumentValue(doc: Node): JsonObject {
  const top: JsonObject = {}
  for (let i = 0; i < doc.childCount; i++) top[`n${i + 1}`] = encodeNode(doc.child(i))
  return top
}

/** The `document.json` text of a document of `documentSchema`. */
export function encodeDocumentJson(doc: Node): string {
  return JSON.stringify(encodeDocumentValue(doc))
}

function isObject(value: unknown): value is Record<string, unknown> {
  return typeof value === "object" && value !== null && !Array.isArray(value)
}

// Marks in place: bare names become {type}; entries that are neither, and links to unsafe addresses, are
// dropped.
function decodeMarks(value: unknown): NodeJson["marks"] | undefined {
  if (!Array.isArray(value)) return undefined
  let kept = 0
  for (let i = 0; i < value.length; i++) {
    const mark = value[i]
    if (typeof mark === "string") {
      if (keepsMark({ type: mark })) value[kept++] = { type: mark }
    } else if (isObject(mark) && keepsMark(mark as { type: unknown })) {
      value[kept++] = mark
    }
  }
  value.length = kept
  return kept > 0 ? value : undefined
}

interface DecodedType {
  readonly type: NodeType
  readonly defaultChild: NodeType | null | undefined
}

/** The error of a stored document nested deeper than `maxDocumentDepth`. */
class TooDeepError extends Error {
  constructor() {
    super(`document.json nests deeper than ${maxDocumentDepth} levels`)
    this.name = "TooDeepError"
  }
}

// Reads the parsed text in place: node objects are completed where they stand, and only strings become new
// objects, so that reading costs little more than parsing. Attributes are brought into their bounds on the
// way.
class Decoder {
  private readonly types = new Map<string, DecodedType | null>()

  constructor(private readonly schema: Schema) {}

  private decodedType(name: string): DecodedType | null {
    let decoded = this.types.get(name)
    if (decoded === undefined) {
      const type = Object.hasOwn(this.schema.nodes, name) ? this.schema.nodes[name] : undefined
      decoded = type ? { type, defaultChild: infoOf(type).defaultChild } : null
      this.types.set(name, decoded)
    }
    return decoded
  }

  // A string child: a node of `type` whose content is filled down the default types with the text. At the
  // text level an empty string gives nothing, so "" is an empty paragraph, or an item holding one.
  private expand(text: string, type: NodeType | null | undefined): NodeJson | null {
    if (type === null) return text === "" ? null : { type: "text", text }
    if (type === undefined) return null
    const child = this.expand(text, infoOf(type).defaultChild)
    return child ? { type: type.name, content: [child] } : { type: type.name }
  }

  entry(value: unknown, expected: NodeType | null | undefined, depth = 1): NodeJson | null {
    if (typeof value === "string") return this.expand(value, expected)
    if (!isObject(value)) return null
    const node = value as unknown as NodeJson & Record<string, unknown>
    if (typeof node.text === "string") {
      if (node.text === "") return null
      node.type = "text"
      this.completeMarks(node)
      if (node.content !== undefined) delete node.content
      if (node.attrs !== undefined) delete node.attrs
      return node
    }
    let decoded: DecodedType | null
    let level: number | undefined
    if (typeof node.type !== "string") {
      decoded = expected ? this.decodedType(expected.name) : null
    } else if (node.type.startsWith("heading-")) {
      level = /^heading-(\d+)$/.test(node.type) ? Number(node.type.slice("heading-".length)) : undefined
      decoded = level === undefined ? null : this.decodedType("heading")
    } else {
      decoded = this.decodedType(node.type)
    }
    if (!decoded) return null
    if (depth > maxDocumentDepth) throw new TooDeepError()
    node.type = decoded.type.name
    if (node.attrs !== undefined && !isObject(node.attrs)) delete node.attrs
    if (level !== undefined) node.attrs = { level, ...node.attrs }
    if (node.attrs !== undefined || node.type === "heading") boundNodeAttrs(node.type, (node.attrs ??= {}))
    this.completeMarks(node)
    if (node.content !== undefined) {
      const content = this.content(node.content, decoded.defaultChild, depth + 1)
      if (content) node.content = content
      else delete node.content
    }
    if (node.type === "table" && node.content) boundTable(node.content)
    return node
  }

  private completeMarks(node: NodeJson): void {
    if (node.marks === undefined) return
    const marks = decodeMarks(node.marks)
    if (marks) node.marks = marks
    else delete node.marks
  }

  private content(value: unknown, expected: NodeType | null | undefined, depth: number): NodeJson[] | undefined {
    if (typeof value === "string") {
      const node = this.expand(value, expected)
      return node ? [node] : undefined
    }
    if (!Array.isArray(value)) return undefined
    let kept = 0
    for (let i = 0; i < value.length; i++) {
      const node = this.entry(value[i], expected, depth)
      if (node) value[kept++] = node
    }
    value.length = kept
    return kept > 0 ? (value as NodeJson[]) : undefined
  }
}

const topLevelKey = /^n(\d+)$/

/**
 * Reads a parsed `document.json` value, which it takes over: its objects become the result's. Null when it
 * is no object or yields no node. Attributes are brought into their bounds; a document nested deeper than
 * `maxDocumentDepth` or holding a table larger than `maxTablePlaces` raises an error.
 */
export function decodeDocumentValue(value: unknown, schema: Schema = documentSchema): DocumentJson | null {
  if (!isObject(value)) return null
  const keys: Array<[number, string]> = []
  for (const key of Object.keys(value)) {
    const match = topLevelKey.exec(key)
    if (match) keys.push([Number(match[1]), key])
  }
  keys.sort((a, b) => a[0] - b[0])
  const decoder = new Decoder(schema)
  const expected = infoOf(schema.topNodeType).defaultChild
  const content: NodeJson[] = []
  for (const [, key] of keys) {
    const node = decoder.entry(value[key], expected)
    if (node) content.push(node)
  }
  return content.length > 0 ? { type: "doc", content } : null
}

/**
 * The document of a `document.json` text in ProseMirror's JSON form; null for empty or unparsable text, for
 * a top level that is no object or yields no node, and for a document beyond the bounds of
 * `decodeDocumentValue`. The result is not checked against the schema.
 */
export function decodeDocumentJson(text: string): DocumentJson | null {
  if (text.trim() === "") return null
  try {
    return decodeDocumentValue(JSON.parse(text))
  } catch {
    return null
  }
}

// Every image's `attrs` object anywhere under the top-level values of a parsed `document.json`. The walk
// keeps its own stack: a hostile file may nest far deeper than the engine's call stack.
function imageAttrsIn(value: unknown): Record<string, unknown>[] {
  const found: Record<string, unknown>[] = []
  const pending: unknown[] = []
  if (isObject(value)) for (const key in value) pending.push(value[key])
  while (pending.length > 0) {
    const node = pending.pop()
    if (Array.isArray(node)) {
      for (let i = node.length - 1; i >= 0; i--) pending.push(node[i])
    } else if (isObject(node)) {
      if (node.type === "image" && isObject(node.attrs)) found.push(node.attrs)
      for (const key in node) pending.push(node[key])
    }
  }
  return found
}

/**
 * Rewrites the image sources of a `document.json` text: `mapper` is called once for each distinct string
 * `src`, all at once, and each image takes its answer (null when there is none). A text without images,
 * or that is no JSON object, comes back unchanged.
 */
export async function mapDocumentImageSources(
  text: string,
  mapper: (source: string) => Promise<string | null | undefined>,
): Promise<string> {
  let value: unknown
  try {
    value = JSON.parse(text)
  } catch {
    return text
  }
  return (await mapImageSourcesIn(value, mapper)) ? JSON.stringify(value) : text
}

// Rewrites the image sources of a parsed `document.json` in place; false when it holds no image source.
async function mapImageSourcesIn(value: unknown, mapper: (source: string) => Promise<string | null | undefined>): Promise<boolean> {
  const images = imageAttrsIn(value)
  const sources = [...new Set(images.map((attrs) => attrs.src).filter((src): src is string => typeof src === "string"))]
  if (sources.length === 0) return false
  const mapped = new Map<string, string | null>()
  await Promise.all(sources.map(async (source) => mapped.set(source, (await mapper(source)) ?? null)))
  for (const attrs of images) if (typeof attrs.src === "string") attrs.src = mapped.get(attrs.src) ?? null
  return true
}

/** A stored document that the editor cannot show. */
export class DocumentRenderError extends Error {
  /** The underlying error: the schema's objection, or why the text could not be read. */
  readonly reason: unknown

  constructor(reason: unknown) {
    super("Cannot render file in the editor.")
    this.name = "DocumentRenderError"
    this.reason = reason
  }
}

/** The document a new, empty file holds: one empty paragraph. */
export function emptyDocument(schema: Schema = documentSchema): Node {
  return schema.topNodeType.createAndFill()!
}

/**
 * The editor document of a stored `document.json` text of document `key`, its stored image references
 * turned into image addresses. An empty text is a new, empty document; any other text that cannot be read
 * or that the schema rejects raises `DocumentRenderError`, so that a damaged file is never shown, and then
 * saved, as an empty page.
 */
export function toEditorDocument(text: string, key: string): Node {
  if (text.trim() === "") return emptyDocument()
  let decoded: DocumentJson | null
  try {
    const value: unknown = JSON.parse(text)
    for (const attrs of imageAttrsIn(value)) {
      const name = typeof attrs.src === "string" ? parseAssetRef(attrs.src) : null
      if (name !== null) attrs.src = assetUrl({ key, name })
    }
    decoded = decodeDocumentValue(value)
  } catch (error) {
    throw new DocumentRenderError(error)
  }
  if (!decoded) throw new DocumentRenderError(new Error("document.json holds no readable node"))
  try {
    const doc = documentSchema.nodeFromJSON(decoded)
    doc.check()
    return doc
  } catch (error) {
    throw new DocumentRenderError(error)
  }
}

/** The native document commands that storing a document's images needs. */
export interface DocumentAssetCommands {
  /** The document key of a document path. */
  getDocumentKey(path: string): Promise<string>
  /** `copy_document_asset`: copies another document's asset into the working copy of `path`. */
  copyDocumentAsset(fromKey: string, path: string, name: string): Promise<{ readonly name: string }>
  /** `add_document_asset`: stores image bytes in the working copy of `path`. */
  addDocumentAsset(path: string, bytes: Uint8Array, extension: string): Promise<{ readonly name: string }>
}

/** The extensions of the image types that documents hold. */
export const imageExtensions: readonly string[] = ["png", "jpg", "jpeg", "gif", "webp", "svg", "bmp", "ico", "tiff", "heic"]

/**
 * The `document.json` text of an editor document for the working copy of `path`. Image addresses of this
 * document become stored references; those of another document are copied in first; data URLs of images
 * are stored as assets; every other source stays as it is.
 */
export async function toStoredDocumentJson(path: string, doc: Node, commands: DocumentAssetCommands): Promise<string> {
  const key = await commands.getDocumentKey(path)
  // Encoded once and written once: the image sources are rewritten in the encoded value itself.
  const value = encodeDocumentValue(doc)
  await mapImageSourcesIn(value, async (source) => {
    const location = parseAssetUrl(source)
    if (location?.key === key) return assetRef(location.name)
    if (location) return assetRef((await commands.copyDocumentAsset(location.key, path, location.name)).name)
    if (!source.startsWith("data:")) return source
    const image = await readImageSource(source, imageExtensions)
    if (!image) return source
    return assetRef((await commands.addDocumentAsset(path, image.data, image.extension)).name)
  })
  return JSON.stringify(value)
}

/**
 * The document with every image address replaced by a data URL of its bytes (for Markdown files, which
 * have no asset folder); an image that cannot be read loses its source.
 */
export async function inlineAssetImages(doc: Node): Promise<Node> {
  const text = await mapDocumentImageSources(encodeDocumentJson(doc), async (source) => {
    if (!parseAssetUrl(source)) return source
    const image = await readImageSource(source, imageExtensions)
    return image ? bytesToDataUrl(image.data, image.mediaType) : null
  })
  const decoded = decodeDocumentJson(text)
  if (!decoded) return emptyDocument()
  try {
    return documentSchema.nodeFromJSON(decoded)
  } catch {
    return emptyDocument()
  }
}
