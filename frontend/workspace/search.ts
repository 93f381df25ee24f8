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
/** How many of a folder's documents one native look checks. */
const lookBatch = 64
/** How many native looks run at once; each keeps a few threads busy. */
const looksAtOnce = 2
/** How many files are read at once ahead of the walk. */
const readsAtOnce = 6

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
  /**
   * Checked before each folder and each entry, and before any look or read begins; a cancelled walk
   * returns what it found, not truncated.
   */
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
  const lines = await contentLines(path, name)
  return lines && findInLines(lines, needle)
}

const isDocumentName = (name: string) => fileExtension(name) === nativeExtension
const nameMatches = (name: string, needle: string) => name.normalize("NFC").toLowerCase().includes(needle)

/** A file's content search as the walk takes it: its hit, or the failure to log in its place. */
type Searched = { readonly hit: ContentHit | null } | { readonly failure: unknown }

/** Runs a task when its turn comes; null for a task dropped unrun. */
type TaskQueue = <T>(task: () => Promise<T>) => Promise<T | null>

/** Runs tasks at most `bound` at a time, started in the order given; once `stopped` holds, the rest are dropped. */
function taskQueue(bound: number, stopped: () => boolean): TaskQueue {
  let running = 0
  const waiting: (() => void)[] = []
  const startNext = () => {
    while (running < bound && waiting.length > 0) waiting.shift()!()
  }
  return (task) =>
    new Promise((resolve, reject) => {
      waiting.push(() => {
        if (stopped()) return resolve(null)
        running += 1
        task()
          .then(resolve, reject)
          .finally(() => {
            running -= 1
            startNext()
          })
      })
      startNext()
    })
}

/** The walk's native looks and file reads, each a few at once. */
interface SearchWork {
  readonly look: TaskQueue
  readonly read: TaskQueue
}

/** Which of `paths` the native look keeps; all of them when the look fails. */
async function keptDocuments(folder: string, paths: readonly string[], needle: string): Promise<ReadonlySet<string>> {
  try {
    return new Set(await searchDocuments(paths, needle))
  } catch (error) {
    console.error(`Failed to search "${folder}":`, error)
    return new Set(paths)
  }
}

/**
 * Starts the content search of the files among a folder's first `budget` visited entries whose names do
 * not match, and answers each one's outcome by entry index; the walk takes them in entry order. Documents
 * are first put to the native look in batches: reading a container whole and decoding it costs far more
 * than its look, so that the documents it rules out are never read. Only a needle of printable ASCII is
 * looked for; any other keeps every document.
 */
function searchAhead(folder: string, entries: readonly fs.DirEntry[], needle: string, budget: number, work: SearchWork) {
  const files: number[] = []
  for (const [index, entry] of entries.entries()) {
    if (!entry.isDirectory && isIgnoredName(entry.name)) continue
    if (budget-- <= 0) break
    if (!entry.isDirectory && !nameMatches(entry.name, needle)) files.push(index)
  }
  const pathOf = (index: number) => joinPath(folder, entries[index].name)
  const documents = /^[\x20-\x7e]+$/.test(needle) ? files.filter((index) => isDocumentName(entries[index].name)) : []
  const kept = new Map<number, Promise<boolean>>()
  for (let start = 0; start < documents.length; start += lookBatch) {
    const batch = documents.slice(start, start + lookBatch)
    const answer = work.look(() => keptDocuments(folder, batch.map(pathOf), needle))
    // A look dropped unrun keeps nothing: the walk is over.
    for (const index of batch) kept.set(index, answer.then((paths) => paths?.has(pathOf(index)) ?? false))
  }
  const searched = new Map<number, Promise<Searched | null>>()
  for (const index of files) {
    const content = () => searchContent(pathOf(index), entries[index].name, needle).then((hit) => ({ hit }), (failure: unknown) => ({ failure }))
    searched.set(index, (kept.get(index) ?? Promise.resolve(true)).then((mayHold) => (mayHold ? work.read(content) : { hit: null })))
  }
  return (index: number): Promise<Searched | null> => {
    const outcome = searched.get(index)
    if (!outcome) throw new Error(`Entry ${index} of "${folder}" is not searched ahead`)
    return outcome
  }
}

/** A listed folder with its files' search started, or why it could not be listed. */
type OpenedFolder = { readonly entries: readonly fs.DirEntry[]; readonly searched: ReturnType<typeof searchAhead> | null } | { readonly failure: unknown }

/**
 * Searches the project at `root` for `query`: entry names always, and the contents of Markdown and
 * `.vellor` files when the needle has at least two characters. Skipped folders are never entered, and the
 * walk stops at the match and entry limits. A folder's files are looked at and read a few at once ahead
 * of the walk, which takes their outcomes in entry order; while they are read, the next folder is listed
 * and looked at.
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
  let ended = false
  const stopped = () => ended || signal?.aborted === true
  const work: SearchWork = { look: taskQueue(looksAtOnce, stopped), read: taskQueue(readsAtOnce, stopped) }
  const opened = new Map<number, Promise<OpenedFolder>>()
  // Lists the queue's folder at `at` once. The budget is the walk's when listed, so at least what is left
  // when the walk gets there.
  const open = (at: number) => {
    let listing = opened.get(at)
    if (!listing) {
      const folder = queue[at]
      listing = fs.readDir(folder).then(
        (entries) => ({ entries, searched: withContent ? searchAhead(folder, entries, needle, searchEntryLimit - visited, work) : null }),
        (failure: unknown) => ({ failure }),
      )
      opened.set(at, listing)
    }
    return listing
  }
  try {
    for (let next = 0; next < queue.length; next++) {
      if (signal?.aborted) return { matches: found(), truncated: false }
      const folder = queue[next]
      const listed = await open(next)
      opened.delete(next)
      if ("failure" in listed) {
        console.error(`Failed to read "${folder}":`, listed.failure)
        continue
      }
      const { entries, searched } = listed
      for (const [index, entry] of entries.entries()) {
        if (signal?.aborted) return { matches: found(), truncated: false }
        if (byName.length + byContent.length >= searchMatchLimit || visited >= searchEntryLimit) return { matches: found(), truncated: true }
        if (!entry.isDirectory && isIgnoredName(entry.name)) continue
        visited += 1
        const path = joinPath(folder, entry.name)
        const nameMatch = nameMatches(entry.name, needle)
        const match = { path, name: entry.name, isDirectory: entry.isDirectory, nameMatch: true, preview: null, line: null, contentMatches: 0 }
        if (entry.isDirectory) {
          if (isSkippedFolder(entry.name)) continue
          queue.push(path)
          if (nameMatch) byName.push(match)
        } else if (nameMatch) byName.push(match)
        else if (searched) {
          // The next folder is listed and looked at while this one's files are read; a walk that
          // meets no file to read lists each folder only when it gets there.
          if (next + 1 < queue.length) void open(next + 1)
          const outcome = await searched(index)
          if (outcome && "failure" in outcome) console.error(`Failed to search "${path}":`, outcome.failure)
          else if (outcome?.hit) byContent.push({ ...match, nameMatch: false, ...outcome.hit })
        }
      }
      onProgress?.(found())
    }
    return { matches: found(), truncated: false }
  } finally {
    // What was started ahead and not yet begun is dropped.
    ended = true
  }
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
