/**
 * The open folder's layout as the model reads it: its folders, depth-first, down to six levels, at most
 * 300 of them; dot folders and the skipped folders (dependencies, build output) left out with everything
 * below them.
 */
import { fs } from "../../framework"
import { pathSeparator } from "../../shell/paths"
import { isSkippedFolder } from "../../workspace/names"
import { getRootPath } from "../../workspace/projectStore"

export interface ProjectLayout {
  readonly name: string
  readonly folders: readonly string[]
  readonly truncated: boolean
}

export const layoutFolderLimit = 300
export const layoutDepthLimit = 6

/** A folder's entries, or null when it cannot be listed: the walks pass such a folder over. */
export async function listFolderOrSkip(path: string): Promise<Awaited<ReturnType<typeof fs.readDir>> | null> {
  try {
    return await fs.readDir(path)
  } catch {
    return null
  }
}

function baseName(path: string): string {
  const parts = path.split(/[\\/]/).filter(Boolean)
  return parts[parts.length - 1] ?? path
}

/** The layout of `root` (the open folder by default); null without an open folder. */
export async function readProjectLayout(root?: string | null): Promise<ProjectLayout | null> {
  const folder = root === undefined ? await getRootPath() : root
  if (!folder) return null
  const separator = pathSeparator(folder)
  const base = folder.endsWith(separator) ? folder.slice(0, -1) : folder
  const folders: string[] = []
  let truncated = false
  // Walks until one folder beyond the limit is seen: only then is the layout incomplete.
  const walk = async (absolute: string, relative: string, level: number): Promise<void> => {
    if (level > layoutDepthLimit || truncated) return
    const entries = await listFolderOrSkip(absolute)
    for (const entry of entries ?? []) {
      if (truncated) return
      // A linked folder is not walked into: it may lead back up the tree or out of the project.
      if (!entry.isDirectory || entry.isSymlink || entry.name.startsWith(".") || isSkippedFolder(entry.name)) continue
      if (folders.length === layoutFolderLimit) {
        truncated = true
        return
      }
      const path = relative ? `${relative}${separator}${entry.name}` : entry.name
      folders.push(path)
      await walk(`${absolute}${separator}${entry.name}`, path, level + 1)
    }
  }
  await walk(base, "", 1)
  return { name: baseName(folder), folders, truncated }
}

/** The layout's text: "Open folder: " and the name, a line per folder, and a last line when it was cut short. */
export function projectLayoutText(layout: ProjectLayout | null): string | null {
  if (!layout) return null
  const lines = [`Open folder: ${layout.name}`, ...layout.folders.map((folder) => `  ${folder}/`)]
  if (layout.truncated) lines.push("  … (more folders not listed)")
  return lines.join("\n")
}
