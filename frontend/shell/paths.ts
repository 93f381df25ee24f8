// Path texts as the framework's dialogs and file system give them: Windows paths with backslashes or
// paths with slashes. Both characters separate segments everywhere here, whatever the system.

const separators = /[\\/]/

function isSeparator(character: string): boolean {
  return character === "/" || character === "\\"
}

function lastSeparatorIndex(path: string): number {
  return Math.max(path.lastIndexOf("/"), path.lastIndexOf("\\"))
}

function withoutTrailingSeparators(path: string): string {
  let end = path.length
  while (end > 0 && isSeparator(path[end - 1])) end -= 1
  return path.slice(0, end)
}

/** The separator to join onto this path with: a backslash for a path written the Windows way, else a slash. */
export function pathSeparator(path: string): "/" | "\\" {
  return !path.startsWith("/") && path.includes("\\") ? "\\" : "/"
}

/** The last non-empty segment; the path itself when it has none (a lone separator stays as it is). */
export function basename(path: string): string {
  const segments = path.split(separators).filter((segment) => segment !== "")
  return segments.length === 0 ? path : segments[segments.length - 1]
}

/** Everything before the last separator; the root when that separator is the first character; empty without one. */
export function dirname(path: string): string {
  const index = lastSeparatorIndex(path)
  if (index < 0) return ""
  if (index === 0) return path[0]
  return path.slice(0, index)
}

/** Whether the path is the folder or lies below it; the folder may be given with trailing separators. */
export function isInside(path: string, folder: string): boolean {
  const base = withoutTrailingSeparators(folder)
  if (path === folder || path === base) return true
  return path.length > base.length && path.startsWith(base) && isSeparator(path[base.length])
}

/** The path moved from below `oldFolder` to below `newFolder`; a path outside `oldFolder` is returned unchanged. */
export function rebasePath(path: string, oldFolder: string, newFolder: string): string {
  if (!isInside(path, oldFolder)) return path
  // The rest is measured from the folder without its trailing separators, so that it keeps its own
  // leading separator whichever way the old folder was written.
  return newFolder + path.slice(withoutTrailingSeparators(oldFolder).length)
}
