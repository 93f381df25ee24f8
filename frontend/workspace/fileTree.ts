// The explorer tree as values: listings, the visible order, selection ranges and moves, renames carried
// through the tree's state, and the folders a watcher batch touches. The provider only applies them.
import { fs } from "../framework"
import { basename, dirname, isInside, pathSeparator, rebasePath } from "../shell"
import type { TreeNode } from "../shell/treeNode"
import { isIgnoredName } from "./names"

export type { TreeNode }

/** Folder path to its listed nodes; a folder missing from the map is not loaded yet. */
export type ChildrenByPath = ReadonlyMap<string, readonly TreeNode[]>

/**
 * A collator for entry names: case and accents ignored, numbers by value. It takes the page's preferred
 * languages that are languages at all, then English: a process started under the C or POSIX locale hands
 * the page "C", which no collator accepts, and left to itself ICU then falls back to its POSIX
 * collation, which orders by code point (Beta, Zeta, alpha, with Échelle after them all).
 */
export function nameCollator(preferred: readonly string[]): Intl.Collator {
  const languages = preferred.flatMap((tag) => {
    try {
      return Intl.getCanonicalLocales(tag).filter((canonical) => !/posix/i.test(canonical))
    } catch {
      return []
    }
  })
  return new Intl.Collator([...languages, "en"], { numeric: true, sensitivity: "base" })
}

const collator = nameCollator(typeof navigator === "undefined" ? [] : navigator.languages)

export function joinPath(folder: string, name: string): string {
  return folder.endsWith("/") || folder.endsWith("\\") ? folder + name : folder + pathSeparator(folder) + name
}

/** Folders before files, then by name: case and accents ignored, numbers by value ("file 2" before "file 10"). */
export function compareNodes(first: TreeNode, second: TreeNode): number {
  if (first.isDirectory !== second.isDirectory) return first.isDirectory ? -1 : 1
  return collator.compare(first.name, second.name)
}

/** A folder's listing as the tree shows it: ignored names left out, sorted. */
export function listingOf(folder: string, entries: readonly { readonly name: string; readonly isDirectory: boolean }[]): TreeNode[] {
  return entries
    .filter((entry) => !isIgnoredName(entry.name))
    .map((entry) => ({ name: entry.name, path: joinPath(folder, entry.name), isDirectory: entry.isDirectory }))
    .sort(compareNodes)
}

export async function listFolder(folder: string): Promise<TreeNode[]> {
  return listingOf(folder, await fs.readDir(folder))
}

/** Whether two listings hold the same paths and kinds in the same order. */
export function sameListing(first: readonly TreeNode[], second: readonly TreeNode[]): boolean {
  return first.length === second.length && first.every((node, index) => node.path === second[index].path && node.isDirectory === second[index].isDirectory)
}

/** The depth-first order of the root's listing, descending into every expanded folder whose listing is loaded. */
export function visibleNodes(root: string | null, children: ChildrenByPath, expanded: ReadonlySet<string>): TreeNode[] {
  const out: TreeNode[] = []
  if (root === null) return out
  const walk = (folder: string) => {
    for (const node of children.get(folder) ?? []) {
      out.push(node)
      if (node.isDirectory && expanded.has(node.path) && children.has(node.path)) walk(node.path)
    }
  }
  walk(root)
  return out
}

/** Every visible path from `from` to `to`, both included, in visible order; the target alone when the base is not visible. */
export function rangeBetween(visible: readonly TreeNode[], from: string, to: string): Set<string> {
  const start = visible.findIndex((node) => node.path === from)
  const end = visible.findIndex((node) => node.path === to)
  if (end < 0) return new Set([to])
  if (start < 0) return new Set([to])
  const [low, high] = start <= end ? [start, end] : [end, start]
  return new Set(visible.slice(low, high + 1).map((node) => node.path))
}

/**
 * The node one step (+1 down, -1 up) from the active one in visible order, or null for no move. With
 * no active node, +1 gives the first node; an active node that is not visible counts as just before the
 * first (for +1) or just after the last (for -1).
 */
export function stepTarget(visible: readonly TreeNode[], activePath: string | null, step: 1 | -1): TreeNode | null {
  if (visible.length === 0) return null
  if (activePath === null) return step === 1 ? visible[0] : null
  const index = visible.findIndex((node) => node.path === activePath)
  const from = index >= 0 ? index : step === 1 ? -1 : visible.length
  return visible[from + step] ?? null
}

/** The visible folder whose listing holds the node, or null. */
export function parentNodeOf(visible: readonly TreeNode[], children: ChildrenByPath, path: string): TreeNode | null {
  return visible.find((node) => node.isDirectory && (children.get(node.path) ?? []).some((child) => child.path === path)) ?? null
}

/** The folders from just below the root down to `path`'s parent (and `path` itself when asked), outermost first. */
export function foldersBetween(root: string, path: string, includeSelf: boolean): string[] {
  if (path === root || !isInside(path, root)) return []
  const out: string[] = []
  let folder = includeSelf ? path : dirname(path)
  while (folder !== root && isInside(folder, root) && folder !== "") {
    out.unshift(folder)
    const up = dirname(folder)
    if (up === folder) break
    folder = up
  }
  return out
}

/** The tree's state carried across a rename or move from `oldPath` to `newPath`. */
export function rebaseChildren(children: ChildrenByPath, oldPath: string, newPath: string): Map<string, readonly TreeNode[]> {
  const out = new Map<string, readonly TreeNode[]>()
  for (const [folder, nodes] of children) {
    const moved = nodes.map((node) => (isInside(node.path, oldPath) ? rebaseNode(node, oldPath, newPath) : node))
    out.set(rebasePath(folder, oldPath, newPath), moved.some((node, index) => node !== nodes[index]) ? moved : nodes)
  }
  return out
}

export function rebaseNode(node: TreeNode, oldPath: string, newPath: string): TreeNode {
  const path = rebasePath(node.path, oldPath, newPath)
  return path === node.path ? node : { ...node, path, name: node.path === oldPath ? basename(newPath) : node.name }
}

export function rebaseSet(paths: ReadonlySet<string>, oldPath: string, newPath: string): Set<string> {
  return new Set([...paths].map((path) => rebasePath(path, oldPath, newPath)))
}

/** Drops the nodes that lie inside another of the given folders. */
export function outermostNodes<T extends { readonly path: string; readonly isDirectory: boolean }>(nodes: readonly T[]): T[] {
  return nodes.filter((node) => !nodes.some((other) => other !== node && other.isDirectory && other.path !== node.path && isInside(node.path, other.path)))
}

/**
 * What one watcher batch asks of the tree: the folders to reload (the root and loaded folders only,
 * each once) and the changed paths, ignored names left out.
 */
export function watchBatch(root: string, children: ChildrenByPath, paths: readonly string[]): { readonly reload: string[]; readonly changed: string[] } {
  const changed = [...new Set(paths.filter((path) => isInside(path, root) && path !== root && !isIgnoredName(basename(path))))]
  const reload = [...new Set(changed.map(dirname))].filter((folder) => folder === root || children.has(folder))
  return { reload, changed }
}

/** One line of the drawn tree: an entry, or the input of an entry being created. */
export type TreeRow =
  | { readonly kind: "node"; readonly node: TreeNode; readonly depth: number; readonly closing: boolean }
  | { readonly kind: "create"; readonly depth: number; readonly entry: "file" | "folder" }

/**
 * The lines of the tree in drawing order: the visible nodes with their depth, the rows of folders that
 * are closing (collapsed a moment ago, kept for the animation), and the creation row first in its folder.
 */
export function treeRows(
  root: string | null,
  children: ChildrenByPath,
  expanded: ReadonlySet<string>,
  closing: ReadonlySet<string>,
  creating: { readonly parentPath: string; readonly kind: "file" | "folder" } | null,
): TreeRow[] {
  const out: TreeRow[] = []
  if (root === null) return out
  const walk = (folder: string, depth: number, inClosing: boolean) => {
    if (!inClosing && creating?.parentPath === folder) out.push({ kind: "create", depth, entry: creating.kind })
    for (const node of children.get(folder) ?? []) {
      out.push({ kind: "node", node, depth, closing: inClosing })
      if (!node.isDirectory || !children.has(node.path)) continue
      const open = expanded.has(node.path)
      if (open || closing.has(node.path)) walk(node.path, depth + 1, inClosing || !open)
    }
  }
  walk(root, 0, false)
  return out
}
