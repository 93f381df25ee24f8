/**
 * What the assistant is told besides the instruction: the files, images and passages the user attached,
 * turned into the text blocks an inline request carries.
 */
import { fs } from "../../framework"
import { DocumentRenderError, isNativeDocumentPath, loadDocumentFile } from "../../document"
import { displayName, fileExtension, isImagePath } from "../../shell/fileKind"
import { documentToAiNodes } from "./aiText"

export type ContextKind = "file" | "image" | "selection"
export type ImageStatus = "uploading" | "ready" | "failed"

export interface AiContext {
  readonly id: string
  readonly kind: ContextKind
  readonly label: string
  readonly detail?: string
  readonly detailIcon?: string
  readonly path?: string
  readonly lineStart?: number
  readonly lineEnd?: number
  readonly text?: string
  readonly nodeRange?: { readonly from: number; readonly to: number }
  readonly status?: ImageStatus
  readonly url?: string
  readonly mediaType?: string
}

export interface CurrentFile {
  readonly path: string
  readonly title: string
}

/** The selection as the editor tab reports it; lines count the document's text blocks from 1. */
export interface ReportedAiSelection {
  readonly path: string
  readonly title: string
  readonly text: string
  readonly startLine: number
  readonly endLine: number
  readonly nodeFrom: number
  readonly nodeTo: number
}

export interface PreparedContext {
  readonly kind: ContextKind
  readonly label: string
  readonly path?: string
  readonly lineStart?: number
  readonly lineEnd?: number
  readonly content: string
  readonly url?: string
  readonly mediaType?: string
}

const documentExtensions: ReadonlySet<string> = new Set(["vellor", "md", "markdown"])

/** Whether a path may become a context: a document or an image. */
export function isContextPath(path: string): boolean {
  return documentExtensions.has(fileExtension(path)) || isImagePath(path)
}

/** The context of a path: an image (to be uploaded) or a file. */
export function contextForPath(path: string): AiContext {
  const label = displayName(path)
  if (isImagePath(path)) return { id: `image:${path}`, kind: "image", label, path, status: "uploading" }
  return { id: `file:${path}`, kind: "file", label, path }
}

export function currentFileContext(file: CurrentFile): AiContext {
  return { id: `file:${file.path}`, kind: "file", label: file.title || file.path, detail: "Current file", detailIcon: "pin", path: file.path }
}

export function selectionContext(selection: ReportedAiSelection): AiContext {
  const lines = `${selection.startLine}-${selection.endLine}`
  return {
    id: `selection:${selection.path}:${lines}`,
    kind: "selection",
    label: selection.title,
    detail: lines,
    path: selection.path,
    lineStart: selection.startLine,
    lineEnd: selection.endLine,
    text: selection.text,
    nodeRange: { from: selection.nodeFrom, to: selection.nodeTo },
  }
}

async function fileContent(path: string): Promise<string | null> {
  try {
    const { doc } = await loadDocumentFile(path)
    return doc.childCount === 0 ? "" : documentToAiNodes(doc)
  } catch (error) {
    // A Markdown file the editor cannot show still has its words: they travel as plain text.
    if (error instanceof DocumentRenderError && !isNativeDocumentPath(path)) {
      try {
        return await fs.readTextFile(path)
      } catch (readError) {
        console.warn(`Couldn't read "${path}" for the assistant:`, readError)
        return null
      }
    }
    console.warn(`Couldn't read "${path}" for the assistant:`, error)
    return null
  }
}

/** The contexts as a request carries them: images by address, files read, empty ones left out. */
export async function prepareAiContexts(contexts: readonly AiContext[]): Promise<PreparedContext[]> {
  const prepared: PreparedContext[] = []
  for (const context of contexts) {
    if (context.kind === "image") {
      if (context.url) prepared.push({ kind: "image", label: context.label, path: context.path, content: "", url: context.url, mediaType: context.mediaType })
      continue
    }
    let content = context.text ?? ""
    if (context.kind === "file" && context.path) {
      const read = await fileContent(context.path)
      if (read === null) continue
      content = read
    }
    if (content.trim() === "") continue
    prepared.push({ kind: context.kind, label: context.label, path: context.path, lineStart: context.lineStart, lineEnd: context.lineEnd, content })
  }
  return prepared
}

/** "--- kind: label (path) ---", a line break and the content, per context; blocks joined by a blank line. */
export function formatContextBlocks(prepared: readonly PreparedContext[]): string {
  return prepared.map((context) => `--- ${context.kind}: ${context.label}${context.path ? ` (${context.path})` : ""} ---\n${context.content}`).join("\n\n")
}
