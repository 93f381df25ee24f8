/**
 * The open folder's files that can be attached to a request: documents and images, walked down to eight
 * levels and at most 2000 of them, kept for 15 s so that reopening the picker does not walk again.
 */
import { pathSeparator } from "../../shell/paths"
import { isIgnoredName, isSkippedFolder } from "../../workspace/names"
import { getRootPath } from "../../workspace/projectStore"
import { isContextPath } from "./contexts"
import { listFolderOrSkip } from "./projectLayout"

export interface AttachableFile {
  readonly path: string
  readonly name: string
  readonly relativePath: string
}

export const outlineFileLimit = 2000
/** The deepest level listed; the open folder's own entries are level 0. */
export const outlineDepthLimit = 8
export const outlineReuseMs = 15_000

let remembered: { readonly root: string; readonly at: number; readonly files: readonly AttachableFile[] } | null = null

/** Forgets the remembered list, so that the next call walks again. */
export function forgetProjectOutline(): void {
  remembered = null
}

async function walkOutline(root: string): Promise<AttachableFile[]> {
  const separator = pathSeparator(root)
  const base = root.endsWith(separator) ? root.slice(0, -1) : root
  const files: AttachableFile[] = []
  const walk = async (absolute: string, relative: string, level: number): Promise<void> => {
    const entries = await listFolderOrSkip(absolute)
    for (const entry of entries ?? []) {
      if (files.length >= outlineFileLimit) return
      if (isIgnoredName(entry.name)) continue
      const path = `${absolute}${separator}${entry.name}`
      const relativePath = relative ? `${relative}${separator}${entry.name}` : entry.name
      if (entry.isDirectory) {
        // A linked folder is not entered: it may lead back up the tree or out of the project.
        if (entry.isSymlink || level >= outlineDepthLimit || entry.name.startsWith(".") || isSkippedFolder(entry.name)) continue
        await walk(path, relativePath, level + 1)
      } else if (isContextPath(entry.name)) {
        files.push({ path, name: entry.name, relativePath })
      }
    }
  }
  await walk(base, "", 0)
  return files.sort((a, b) => a.relativePath.localeCompare(b.relativePath))
}

/** The attachable files of `root` (the open folder by default), sorted by relative path; empty without one. */
export async function projectOutline(root?: string | null): Promise<readonly AttachableFile[]> {
  const folder = root === undefined ? await getRootPath() : root
  if (!folder) return []
  const now = Date.now()
  if (remembered && remembered.root === folder && now - remembered.at < outlineReuseMs) return remembered.files
  const files = await walkOutline(folder)
  remembered = { root: folder, at: now, files }
  return files
}

