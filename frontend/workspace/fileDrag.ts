// The explorer's drag rules as values and flows: which nodes a press drags, which folder may receive
// them, the guard against a system drop reported twice, and the moves and copies a drop makes.
import { dialog, fs } from "../framework"
import { basename, dirname, isInside } from "../shell"
import { copyIntoFolder, moveEntry } from "./fileOperations"
import { outermostNodes, type TreeNode } from "./fileTree"
import { projectMarkerName } from "./names"

/** How far the pointer moves from the press, in px (straight line), before a press becomes a drag. */
export const dragThresholdPx = 4
/** How long a collapsed folder stays the candidate before it opens. */
export const expandDelayMs = 600
/** How long after a drag's release the click that follows is ignored. */
export const clickSuppressMs = 100
/** Within this time the same system drop onto the same folder counts once. */
export const repeatedDropMs = 500
/** The ghost's offset from the pointer, right and down. */
export const ghostOffsetPx = 12

/** The nodes a press drags: the selection without what lies in a selected folder when the pressed node is selected, else the pressed node. */
export function draggedNodesFor(pressed: TreeNode, selectedVisible: readonly TreeNode[], selectedPaths: ReadonlySet<string>): TreeNode[] {
  if (!selectedPaths.has(pressed.path)) return [pressed]
  const nodes = outermostNodes(selectedVisible)
  return nodes.length > 0 ? nodes : [pressed]
}

/**
 * The folder under the pointer when it may receive the drag: not the pressed node's own folder, not the
 * pressed node, and not inside it when it is a folder (only the pressed node is checked; the move
 * refuses the others).
 */
export function acceptedFolder(target: string | null, pressed: TreeNode, pressedParent: string): string | null {
  if (target === null || target === pressedParent || target === pressed.path) return null
  if (pressed.isDirectory && isInside(target, pressed.path)) return null
  return target
}

/** Whether the pointer has moved far enough from the press to start a drag. */
export function passedThreshold(from: { readonly x: number; readonly y: number }, x: number, y: number): boolean {
  return Math.hypot(x - from.x, y - from.y) >= dragThresholdPx
}

/**
 * Remembers the system drops handled in the last `repeatedDropMs`: answers false for a drop of the same
 * paths onto the same folder within that time, which the host may report twice.
 */
export function createRepeatedDropGuard(now: () => number = Date.now): (target: string, paths: readonly string[]) => boolean {
  const handled = new Map<string, number>()
  return (target, paths) => {
    const time = now()
    for (const [key, at] of handled) if (time - at >= repeatedDropMs) handled.delete(key)
    const key = [target, ...paths].join("\n")
    if (handled.has(key)) return false
    handled.set(key, time)
    return true
  }
}

/**
 * Copies dropped system files and folders into `target`, in order: always copies, never moves, with
 * " copy" names on collision. A folder that holds the target (or is it) is skipped, and so is a file
 * named as the project marker, which would otherwise become the marker of a project that has none. The
 * first failure stops the import and is thrown.
 */
export async function importDroppedPaths(paths: readonly string[], target: string): Promise<void> {
  for (const path of paths) {
    if (basename(path) === projectMarkerName) continue
    const info = await fs.stat(path)
    if (info.isDirectory && isInside(target, path)) continue
    await copyIntoFolder(path, target)
  }
}

/** A node that a drop moved, from its old path. */
export interface MovedNode {
  readonly from: string
  readonly to: string
  readonly name: string
  readonly isDirectory: boolean
}

/** Asks whether a name taken in the destination folder may be replaced. */
export function askToReplaceOnMove(name: string): Promise<boolean> {
  return dialog.confirm(`"${name}" already exists in the destination folder. Replace it?`, { title: "Move", kind: "warning" })
}

/**
 * Moves the nodes into `folder` one after another, each asked about a name clash. A refusal or a move
 * to the same place is skipped; a failure is logged and the next node follows. `moved` hears each real
 * move as it happens, so that the tabs follow before the next one. Answers the folders to reload: the
 * nodes' old folders and `folder`.
 */
export async function moveNodesInto(
  nodes: readonly TreeNode[],
  folder: string,
  moved: (node: MovedNode) => Promise<void> | void,
  ask: (name: string) => Promise<boolean> = askToReplaceOnMove,
): Promise<string[]> {
  const parents: string[] = []
  for (const node of nodes) {
    parents.push(dirname(node.path))
    try {
      const result = await moveEntry({ path: node.path, targetFolder: folder, onConflict: ask })
      if (!result.ok || result.from === undefined || result.path === result.from) continue
      await moved({ from: result.from, to: result.path, name: result.name, isDirectory: result.isDirectory })
    } catch (error) {
      console.error(`Failed to move "${node.path}" to "${folder}":`, error)
    }
  }
  return [...new Set([...parents, folder])]
}
