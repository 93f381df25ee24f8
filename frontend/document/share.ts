/**
 * The share record: which published copy on the backend belongs to a document and which file published it.
 *
 * A `.vellor` container keeps the record in its manifest, reached through the document commands
 * (`open_document` answers it, `save_document_draft` takes it); a Markdown file keeps `docId` and `path` in its
 * first line, the share marker line.
 */

/** A document's share record. `pageStyle` absent or null both mean none, read as "document". */
export interface Share {
  /** The identifier the backend gave the published copy. */
  readonly docId: string
  /** The document path of the file that published the copy. */
  readonly path: string
  /** The published copy's page style; the native side stores any text as it came. */
  readonly pageStyle?: string | null
}

/** What a Markdown file's share marker line holds: the record without its page style. */
export type ShareMarker = Pick<Share, "docId" | "path">

/** The record as a command argument: keys in the order `docId`, `path`, `pageStyle`, the last only when set. */
export interface ShareRecord {
  readonly docId: string
  readonly path: string
  readonly pageStyle?: string
}

/**
 * The record in the form the document commands store it: keys in a fixed order, no unknown keys, and no
 * `pageStyle` when there is none (never a null). `null` stays `null`, which removes a stored record.
 */
export function toShareRecord(share: Share | null): ShareRecord | null {
  if (share === null) return null
  const { docId, path, pageStyle } = share
  return pageStyle == null ? { docId, path } : { docId, path, pageStyle }
}

/**
 * Reads the `share` field of a command's answer (`open_document`): null or absent gives none; an object is
 * read by the native reader's rules (exact keys, `docId` and `path` texts, `pageStyle` a text or null, other
 * keys skipped). Anything else throws a `TypeError` with the reader's message, because the native side never
 * answers it.
 */
export function readShare(value: unknown): Share | null {
  if (value === null || value === undefined) return null
  if (typeof value !== "object" || Array.isArray(value)) {
    throw new TypeError(`invalid type: ${describeJson(value)}, expected struct Share`)
  }
  const fields = value as Record<string, unknown>
  const docId = readText(fields, "docId")
  const path = readText(fields, "path")
  const pageStyle = fields.pageStyle
  if (pageStyle === undefined || pageStyle === null) return { docId, path }
  if (typeof pageStyle !== "string") {
    throw new TypeError(`invalid type: ${describeJson(pageStyle)}, expected a string`)
  }
  return { docId, path, pageStyle }
}

function readText(fields: Record<string, unknown>, key: "docId" | "path"): string {
  if (!Object.hasOwn(fields, key)) throw new TypeError(`missing field \`${key}\``)
  const value = fields[key]
  if (typeof value !== "string") throw new TypeError(`invalid type: ${describeJson(value)}, expected a string`)
  return value
}

function describeJson(value: unknown): string {
  if (value === null) return "null"
  if (Array.isArray(value)) return "sequence"
  if (typeof value === "object") return "map"
  if (typeof value === "string") return `string ${JSON.stringify(value)}`
  if (typeof value === "boolean") return `boolean \`${value}\``
  if (typeof value === "number") return `number ${value}`
  return typeof value
}

/** A Markdown file's text with its share marker line split off. */
export interface ShareMarkerLine {
  readonly marker: ShareMarker | null
  /** The text after the marker line, or the whole text when there is no marker. */
  readonly body: string
}

// Blanks are space, tab, line feed and carriage return. The encoded path cannot hold a double quote; the line's
// own break ("\r\n" or "\n") belongs to the line, so the body does not begin with an empty line.
const shareMarkerLinePattern =
  /^<!--[ \t\r\n]*vellor:share[ \t\r\n]+id="([A-Za-z0-9_-]+)"[ \t\r\n]+path="([^"]*)"[ \t\r\n]*-->[ \t]*(?:\r\n|\n)?/

/**
 * Splits the share marker line off the start of a Markdown text. A text that does not begin with a marker
 * line, or whose path does not percent-decode, has no marker and keeps its whole text as the body.
 */
export function parseShareMarkerLine(text: string): ShareMarkerLine {
  const match = shareMarkerLinePattern.exec(text)
  if (!match) return { marker: null, body: text }
  let path: string
  try {
    path = decodeURIComponent(match[2])
  } catch {
    return { marker: null, body: text }
  }
  return { marker: { docId: match[1], path }, body: text.slice(match[0].length) }
}

/**
 * Prepends the share marker line to a Markdown body: the body unchanged without a marker. The path is
 * percent-encoded as a URI component, so quotes, blanks, line breaks and "-->" cannot end the line or the
 * comment early; the page style has no place in the line and is not written.
 */
export function formatShareMarkerLine(body: string, marker: ShareMarker | null): string {
  if (!marker) return body
  return `<!-- vellor:share id="${marker.docId}" path="${encodeURIComponent(marker.path)}" -->\n${body}`
}
