/**
 * Reading Word and Markdown files into documents, for the read-only preview, and converting them into a
 * `.vellor` document that records which file version it came from, so that editing the same unchanged
 * file again opens the earlier conversion instead of making another.
 */
import type { Node } from "prosemirror-model"
import { parseShareMarkerLine } from "./share"
import { dialog, fs } from "../framework"
import { basename, dirname, isInside, pathSeparator } from "../shell/paths"
import { fileExtension, isImagePath, nativeExtension, stripExtension } from "../shell/fileKind"
import { getDocumentKey, importDocumentAsset, peekDocumentSource, readWordDocument, type Source } from "./documentCommands"
import { encodeDocumentJson, mapDocumentImageSources, toEditorDocument } from "./documentJson"
import { readMarkdownText, saveAndPackDocumentFile } from "./documentFile"
import { assetRef, assetUrl } from "./imageSources"
import { markdownToDocument } from "./markdown"
import { documentSchema } from "./schema"
import { WordReadError, wordToDocument } from "./wordReader"

/** A file that could not be converted; the message is for the user. */
export class ConversionError extends Error {
  constructor(message: string) {
    super(message)
    this.name = "ConversionError"
  }
}

/** What conversion needs of the workspace: the open project and its path rule for files brought in. */
export interface ConversionHost {
  getRootPath(): Promise<string | null>
  /** The real path of `text` when it lies inside the open project and exists, else a refusal. */
  resolveWorkspacePath(text: string): Promise<{ readonly ok: true; readonly path: string } | { readonly ok: false; readonly reason: string }>
}

let host: ConversionHost = {
  getRootPath: async () => null,
  resolveWorkspacePath: async () => ({ ok: false, reason: "Open a folder first — there's nowhere to save it." }),
}

/** Connects conversion to the workspace; answers the previous connection. */
export function setConversionHost(next: Partial<ConversionHost>): ConversionHost {
  const previous = host
  host = { ...host, ...next }
  return previous
}

function messageOf(error: unknown): string {
  if (typeof error === "string") return error
  if (error instanceof Error) return error.message
  return String(error)
}

/**
 * Reads a Word file with its images stored in the working folder of `target`. Both a native failure and a
 * document the reader cannot read are raised as `ConversionError`.
 */
export async function readWordFile(source: string, target: string): Promise<Node> {
  try {
    const word = await readWordDocument(source, target)
    return wordToDocument(word, (part) => {
      const name = Object.prototype.hasOwnProperty.call(word.media, part) ? word.media[part] : undefined
      return name ? assetUrl({ key: word.key, name }) : null
    }, documentSchema)
  } catch (error) {
    if (error instanceof WordReadError) throw new ConversionError(error.message)
    throw new ConversionError(messageOf(error))
  }
}

// An address with a scheme ("https:", "data:") or a network path ("//host/...") is not a file beside the
// Markdown file.
const isAbsoluteAddress = (source: string) => /^[a-z][a-z0-9+.-]*:/i.test(source) || source.startsWith("//")

function decodedPath(source: string): string | null {
  try {
    return decodeURIComponent(source)
  } catch {
    return null
  }
}

/**
 * Stores the images a Markdown file names by relative path in the working folder of `target`, and points
 * the document at them. An image outside the open project, missing or refused keeps its source.
 */
export async function importMarkdownImages(doc: Node, markdownPath: string, target: string): Promise<Node> {
  const folder = dirname(markdownPath)
  let changed = false
  const json = await mapDocumentImageSources(encodeDocumentJson(doc), async (source) => {
    if (isAbsoluteAddress(source)) return source
    const relative = decodedPath(source)
    if (relative === null || !isImagePath(relative)) return source
    try {
      const resolved = await host.resolveWorkspacePath(`${folder}${pathSeparator(folder)}${relative}`)
      if (!resolved.ok) throw new Error(resolved.reason)
      const asset = await importDocumentAsset(target, resolved.path, fileExtension(resolved.path))
      changed = true
      return assetRef(asset.name)
    } catch (error) {
      console.warn("Couldn't bring in the image", source, error)
      return source
    }
  })
  if (!changed) return doc
  try {
    return toEditorDocument(json, await getDocumentKey(target))
  } catch (error) {
    console.warn("Couldn't bring in the images", error)
    return doc
  }
}

/** Reads a Markdown file without its share marker line, its images stored in the working folder of `target`. */
export async function readMarkdownFile(source: string, target: string): Promise<Node> {
  const { body } = parseShareMarkerLine(await readMarkdownText(source))
  return importMarkdownImages(markdownToDocument(body), source, target)
}

/** Reads a Word or Markdown file into a document whose images are stored with `target`. */
export function readConvertible(source: string, target: string): Promise<Node> {
  return fileExtension(source) === "docx" ? readWordFile(source, target) : readMarkdownFile(source, target)
}

/** The read-only preview of a Word or Markdown file: its images go to the working folder of the file itself. */
export function previewConvertible(path: string): Promise<Node> {
  return readConvertible(path, path)
}

/** The file's modification time in whole milliseconds, or 0 when the file system gives none. */
export async function fileModifiedMs(path: string): Promise<number> {
  try {
    const { mtime } = await fs.stat(path)
    return mtime ? Math.floor(mtime.getTime()) : 0
  } catch {
    return 0
  }
}

export type ConversionPlan =
  | { readonly kind: "open"; readonly path: string }
  | { readonly kind: "stale"; readonly path: string; readonly target: string }
  | { readonly kind: "convert"; readonly target: string }

// Targets of conversions that are running: two conversions must never write one file.
const reservedTargets = new Set<string>()
const runningConversions = new Map<string, Promise<string>>()

async function targetFolder(source: string): Promise<string> {
  const root = await host.getRootPath()
  return root && !isInside(source, root) ? root : dirname(source)
}

function targetName(folder: string, base: string, number: number): string {
  const name = number === 1 ? `${base}.${nativeExtension}` : `${base} ${number}.${nativeExtension}`
  return `${folder}${pathSeparator(folder)}${name}`
}

/**
 * Where editing `source` leads: an earlier conversion of this very version ("open"), earlier conversions
 * of other versions ("stale", with the newest), or none ("convert"); with the first free target name.
 */
export async function planConversion(source: string): Promise<ConversionPlan> {
  const folder = await targetFolder(source)
  const name = basename(source)
  const base = stripExtension(name)
  const modified = await fileModifiedMs(source)
  let exact: string | null = null
  let newest: { path: string; modified: number } | null = null
  for (let number = 1; ; number++) {
    const path = targetName(folder, base, number)
    if (reservedTargets.has(path)) continue
    if (!(await fs.exists(path))) {
      if (exact !== null) return { kind: "open", path: exact }
      if (newest !== null) return { kind: "stale", path: newest.path, target: path }
      return { kind: "convert", target: path }
    }
    let recorded: Source | null = null
    try {
      recorded = await peekDocumentSource(path)
    } catch {
      recorded = null
    }
    if (recorded?.name !== name) continue
    if (exact === null && recorded.modified === modified) exact = path
    if (newest === null || recorded.modified > newest.modified) newest = { path, modified: recorded.modified }
  }
}

// The planned target may have been taken since it was planned: by a conversion that started meanwhile
// or by a file that appeared. The first free name from it on is reserved; the reservation is tested and
// made with no wait in between, so that two conversions cannot both take one name.
async function claimTarget(source: string, target: string): Promise<string> {
  const folder = dirname(target)
  const base = stripExtension(basename(source))
  let candidate = target
  for (let number = 2; ; number++) {
    if (!reservedTargets.has(candidate) && !(await fs.exists(candidate)) && !reservedTargets.has(candidate)) {
      reservedTargets.add(candidate)
      return candidate
    }
    candidate = targetName(folder, base, number)
  }
}

async function convert(source: string, target: string): Promise<string> {
  const claimed = await claimTarget(source, target)
  try {
    const record: Source = { name: basename(source), modified: await fileModifiedMs(source) }
    const doc = await readConvertible(source, claimed)
    // Checked again just before the file is made: a file that appeared while reading is not written over.
    if (await fs.exists(claimed)) throw new ConversionError(`"${basename(claimed)}" appeared while converting; try again.`)
    await saveAndPackDocumentFile(claimed, doc, null, record)
    return claimed
  } finally {
    reservedTargets.delete(claimed)
  }
}

/**
 * Converts `source` into a `.vellor` document at `target` (or the next free name when that was taken
 * meanwhile) and answers the path written. A second call for the same source while one runs answers the
 * running one.
 */
export function convertToNativeDocument(source: string, target: string): Promise<string> {
  const running = runningConversions.get(source)
  if (running) return running
  const conversion = convert(source, target).finally(() => runningConversions.delete(source))
  runningConversions.set(source, conversion)
  return conversion
}

/**
 * The preview's "Edit with Vellora": answers the document to open for `source`, converting first when no
 * conversion of this version exists, and asking when only conversions of an older version do.
 */
export async function editWithVellora(source: string): Promise<string> {
  const plan = await planConversion(source)
  if (plan.kind === "open") return plan.path
  if (plan.kind === "convert") return convertToNativeDocument(source, plan.target)
  const convertAgain = await dialog.ask(
    `"${basename(source)}" has changed since it was opened with Vellora.\n\nOpen the document you already have, or convert the new version into a separate one?`,
    { title: "The original has changed", kind: "info", okLabel: "Convert again", cancelLabel: "Open existing" },
  )
  return convertAgain ? convertToNativeDocument(source, plan.target) : plan.path
}
