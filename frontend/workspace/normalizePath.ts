// Path texts compared as one file: the same path written with a trailing separator, doubled separators
// or "." segments must not give a second tab or a second recent folder.

const segmentPattern = /([\\/]*)([^\\/]+)/g

function rootOf(path: string): string {
  if (path.startsWith("\\\\")) return "\\\\"
  if (/^[A-Za-z]:[\\/]/.test(path)) return path.slice(0, 3)
  return path.startsWith("/") || path.startsWith("\\") ? path[0] : ""
}

/**
 * The path without "." segments, doubled or trailing separators, and with ".." taken back over the
 * segment before it, as the framework's own normalisation does; each separator kept as written. A
 * leading root ("/", "C:\", a "\\server" prefix) stays, and a ".." that would climb above it is dropped.
 */
export function normalizePath(path: string): string {
  const root = rootOf(path)
  const segments: { separator: string; name: string }[] = []
  for (const [, separators, name] of path.slice(root.length).matchAll(segmentPattern)) {
    const separator = separators.slice(-1) || "/"
    if (name === ".") continue
    const last = segments[segments.length - 1]
    if (name === ".." && last && last.name !== "..") segments.pop()
    else if (name !== ".." || root === "") segments.push({ separator, name })
  }
  if (segments.length === 0) return root !== "" ? root : path === "" ? "" : "."
  return root + segments.map((segment, position) => (position === 0 ? "" : segment.separator) + segment.name).join("")
}

/** Whether two path texts name the same entry once normalised. */
export function samePath(first: string, second: string): boolean {
  return normalizePath(first) === normalizePath(second)
}
