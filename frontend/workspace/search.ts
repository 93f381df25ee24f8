// The explorer's search: a breadth-first walk of the open project that matches entry names and the text
// of documents, within fixed limits, and the texts its results view shows.
import { decodeDocumentJson, documentSchema, peekDocument, searchDocuments } from "../document"
import { fs } from "../framework"
import { fileExtension, isTextPath, nativeExtension } from "../shell"
import { joinPath } from "./fileTree"
import { isIgnoredName, isSkippedFolder } from "./names"

/** A walk stops once it holds this many matches. */
export const searchMatchLimit = 100
/** A walk stops once it has visited this many entries (ignored names do not count). */
export const searchEntryLimit = 5000
/** Files larger than this many bytes are not read. */
export const searchFileSizeLimit = 524288
/** A document's `document.json` text longer than this many characters is not parsed. */
export const searchDocumentLengthLimit = 524288
/** The shortest needle, in characters, that also searches file contents. */
export const contentSearchMinLength = 2
/** The longest preview, in characters of its line. */
export const previewLength = 120
const previewLead = 40
/** How many of a folder's documents the native look checks at a time, ahead of the walk. */
const lookAhead = 64

export interface SearchMatch {
  readonly path: string
  readonly name: string
  readonly isDirectory: boolean
  readonly nameMatch: boolean
  /** The first matching line, shortened; null for name matches. */
  readonly preview: string | null
  /** The 1-based number of the first matching line; null for name matches. */
  readonly line: number | null
  /** How many lines hold the needle; 0 for name matches. */
  readonly contentMatches: number
}

export interface SearchOutcome {
  /** Name matches first, each group in the order found. */
  readonly matches: readonly SearchMatch[]
  /** True only when a limit stopped the walk. */
  readonly truncated: boolean
}

export interface SearchOptions {
  /** Checked before each folder and each entry; a cancelled walk returns what it found, not truncated. */
  readonly signal?: AbortSignal
  /** Receives the matches found so far after each folder. */
  readonly onProgress?: (matches: readonly SearchMatch[]) => void
}

/** What a query searches for: trimmed, in NFC and lower case. */
export function searchNeedle(query: string): string {
  return query.trim().normalize("NFC").toLowerCase()
}

/**
 * Shortens a line to its preview around the needle found at `position` (in UTF-16 units of the line):
 * the trimmed line when it is short enough, else 120 characters from 40 before the hit, with "…" on each
 * side that was cut.
 */
export function previewOfLine(line: string, position: number): string {
  const trimmed = line.trim()
  // Counted in code points, so that a cut never splits a surrogate pair.
  if ([...trimmed].length <= previewLength) return trimmed
  const characters = [...line]
  const hit = [...line.slice(0, position)].length
  const start = Math.max(0, hit - previewLead)
  const end = start + previewLength
  const piece = characters.slice(start, end).join("").trim()
  return (start > 0 ? "…" : "") + piece + (end < characters.length ? "…" : "")
}

interface ContentHit {
  readonly line: number
  readonly preview: string
  readonly contentMatches: number
}

/** The lines of `lines` that hold the needle: how many, and the first one's number and preview. */
export function findInLines(lines: readonly string[], needle: string): ContentHit | null {
  let first: ContentHit | null = null
  let count = 0
  for (const [index, raw] of lines.entries()) {
    const line = raw.normalize("NFC")
    const position = line.toLowerCase().indexOf(needle)
    if (position < 0) continue
    count += 1
    first ??= { line: index + 1, preview: previewOfLine(line, position), contentMatches: 0 }
  }
  return first && { ...first, contentMatches: count }
}

/** One line per top-level block of a `document.json` text; none when the text cannot be read. */
export function documentLines(text: string): string[] {
  const decoded = decodeDocumentJson(text)
  if (!decoded) return []
  const lines: string[] = []
  documentSchema.nodeFromJSON(decoded).forEach((block) => void lines.push(block.textContent))
  return lines
}

/** The lines of a file's text that search looks at; null for a file whose content is not searched. */
async function contentLines(path: string, name: string): Promise<readonly string[] | null> {
  if (!isTextPath(name)) return null
  if (fileExtension(name) === nativeExtension) {
    // A container gives its document's text; a `.vellor` file of plain Markdown gives null and is read as text.
    const json = await peekDocument(path)
    if (json !== null && json.length <= searchDocumentLengthLimit) return documentLines(json)
  }
  if ((await fs.stat(path)).size > searchFileSizeLimit) return null
  const text = await fs.readTextFile(path)
  if (text.includes("\0")) return null
  return text.split(/\r?\n/)
}

async function searchContent(path: string, name: string, needle: string): Promise<ContentHit | null> {
  try {
    const lines = await contentLines(path, name)
    return lines && findInLines(lines, needle)
  } catch (error) {
    console.error(`Failed to search "${path}":`, error)
    return null
  }
}

const isDocumentName = (name: string) => fileExtension(name) === nativeExtension

/**
 * Which of a folder's documents may hold the needle, asked of the native side ahead of the walk a batch at
 * a time: reading a container whole and decoding it costs far more than its look, so that the documents
 * it rules out are never read. Only a needle of printable ASCII is looked for; any other keeps every
 * document, and so does a look that fails.
 */
function documentLook(folder: string, entries: readonly fs.DirEntry[], needle: string) {
  const answers = new Map<string, boolean>()
  const usable = /^[\x20-\x7e]+$/.test(needle)
  return async (index: number, path: string): Promise<boolean> => {
    if (!usable) return true
    if (!answers.has(path)) {
      const batch: string[] = []
      for (let next = index; next < entries.length && batch.length < lookAhead; next++) {
        const entry = entries[next]
        const name = entry.name.normalize("NFC").toLowerCase()
        if (!entry.isDirectory && isDocumentName(entry.name) && !isIgnoredName(entry.name) && !name.includes(needle)) batch.push(joinPath(folder, entry.name))
      }
      let kept: ReadonlySet<string> = new Set(batch)
      try {
        kept = new Set(await searchDocuments(batch, needle))
      } catch (error) {
        console.error(`Failed to search "${folder}":`, error)
      }
      for (const each of batch) answers.set(each, kept.has(each))
    }
    return answers.get(path) ?? true
  }
}

/**
 * Searches the project at `root` for `query`: entry names always, and the contents of Markdown and
 * `.vellor` files when the needle has at least two characters. Skipped folders are never entered, files
 * are read one after another, and the walk stops at the match and entry limits.
 */
export async function searchProject(root: string, query: string, options: SearchOptions = {}): Promise<SearchOutcome> {
  const { signal, onProgress } = options
  const needle = searchNeedle(query)
  const byName: SearchMatch[] = []
  const byContent: SearchMatch[] = []
  const found = () => [...byName, ...byContent]
  if (needle === "") return { matches: [], truncated: false }
  const withContent = [...needle].length >= contentSearchMinLength
  const queue = [root]
  let visited = 0
  for (let next = 0; next < queue.length; next++) {
    if (signal?.aborted) return { matches: found(), truncated: false }
    const folder = queue[next]
    let entries: readonly fs.DirEntry[]
    try {
      entries = await fs.readDir(folder)
    } catch (error) {
      console.error(`Failed to read "${folder}":`, error)
      continue
    }
    const mayHold = documentLook(folder, entries, needle)
    for (const [index, entry] of entries.entries()) {
      if (signal?.aborted) return { matches: found(), truncated: false }
      if (byName.length + byContent.length >= searchMatchLimit || visited >= searchEntryLimit) return { matches: found(), truncated: true }
      if (!entry.isDirectory && isIgnoredName(entry.name)) continue
      visited += 1
      const path = joinPath(folder, entry.name)
      const nameMatch = entry.name.normalize("NFC").toLowerCase().includes(needle)
      const match = { path, name: entry.name, isDirectory: entry.isDirectory, nameMatch: true, preview: null, line: null, contentMatches: 0 }
      if (entry.isDirectory) {
        if (isSkippedFolder(entry.name)) continue
        queue.push(path)
        if (nameMatch) byName.push(match)
      } else if (nameMatch) byName.push(match)
      else if (withContent && (!isDocumentName(entry.name) || (await mayHold(index, path)))) {
        const hit = await searchContent(path, entry.name, needle)
        if (hit) byContent.push({ ...match, nameMatch: false, ...hit })
      }
    }
    onProgress?.(found())
  }
  return { matches: found(), truncated: false }
}

/** The results' status line: "Searching…" or "No matching results" without matches, else the counts. */
export function searchStatusText(matches: readonly SearchMatch[], truncated: boolean, isSearching: boolean): string {
  if (matches.length === 0) return isSearching ? "Searching…" : "No matching results"
  const total = matches.reduce((sum, match) => sum + Math.max(match.contentMatches, 1), 0)
  const files = matches.length
  const counts = `${total} ${total === 1 ? "match" : "matches"} in ${files} ${files === 1 ? "file" : "files"}`
  return truncated ? `First ${counts} — narrow the search` : counts
}

export interface TextPart {
  readonly text: string
  readonly bold: boolean
}

/**
 * The text cut around the first case-insensitive occurrence of the trimmed query, which is the bold
 * part; the whole text, not bold, when the query is empty or absent from it.
 */
export function highlightParts(text: string, query: string): TextPart[] {
  const wanted = query.trim()
  const hit = wanted === "" ? null : new RegExp(wanted.replace(/[.*+?^${}()|[\]\\]/g, "\\$&"), "iu").exec(text)
  if (!hit) return text === "" ? [] : [{ text, bold: false }]
  const end = hit.index + hit[0].length
  return [
    { text: text.slice(0, hit.index), bold: false },
    { text: hit[0], bold: true },
    { text: text.slice(end), bold: false },
  ].filter((part) => part.text !== "")
}
