/** The project marker's file name, directly inside a project folder. */
export const projectMarkerName = ".vellor_project"

const ignoredNames: ReadonlySet<string> = new Set([".DS_Store", "Thumbs.db", "ehthumbs.db", "desktop.ini", projectMarkerName])

const skippedFolders: ReadonlySet<string> = new Set([
  ".cache",
  ".git",
  ".next",
  ".nuxt",
  ".svelte-kit",
  ".turbo",
  ".venv",
  "__pycache__",
  "build",
  "coverage",
  "dist",
  "node_modules",
  "out",
  "target",
  "venv",
])

/** Whether the workspace ignores an entry of this name everywhere (listing, watching, search, file operations). */
export function isIgnoredName(name: string): boolean {
  return ignoredNames.has(name)
}

/** Whether search and the project outline leave a folder of this name out (the explorer still shows it). */
export function isSkippedFolder(name: string): boolean {
  return skippedFolders.has(name)
}
