// Deleting in the workspace: the confirmation, trashing one or several entries, and undoing the last
// deletions from the keyboard. Nothing is erased: items go to the system's bin, and the newest 20 user
// actions can be taken back with their receipts for the life of the page. The explorer's editing context
// holds one controller and tells it what became of its tree through the host.
import { dialog } from "../framework"
import { basename, displayName, isInside, matchesShortcut } from "../shell"
import { restoreEntry, trashEntry } from "./fileOperations"

/** At most this many user actions can be undone; the next one pushes out the oldest. */
export const undoStackLimit = 20

export interface TrashedItem {
  readonly path: string
  readonly receipt: string
}

/** The items one user action trashed, in the order they went. */
export type UndoEntry = readonly TrashedItem[]

export interface TrashNode {
  readonly path: string
  readonly isDirectory: boolean
}

/** The text of the confirmation: one item by its name (a document without `.vellor`), several by their number. */
export function trashConfirmationText(nodes: readonly TrashNode[]): string {
  if (nodes.length === 1) {
    const [node] = nodes
    return `Move "${node.isDirectory ? basename(node.path) : displayName(node.path)}" to the Trash?`
  }
  return `Move ${nodes.length} items to the Trash?`
}

/** Asks before trashing; only Ok goes on. */
export function confirmMoveToTrash(nodes: readonly TrashNode[]): Promise<boolean> {
  return dialog.confirm(trashConfirmationText(nodes), { title: "Move to Trash", kind: "warning" })
}

/** What the controller needs of the rest of the workspace. */
export interface TrashFlowHost {
  /** Asks before trashing (the framework's confirmation by default). */
  confirm?(nodes: readonly TrashNode[]): Promise<boolean>
  /** Closes the tabs of a trashed file or folder, without packing anything to its old place. */
  closeDeletedPath(path: string): void | Promise<void>
  /** After a deletion: the trashed paths and the folders they were in, to reload and to clear from the selection. */
  deleted?(trashed: readonly string[], parents: readonly string[]): void
  /** After an undo: the restored paths and the folders they came back to, to expand, reload and select. */
  restored?(restored: readonly string[], parents: readonly string[]): void
  /** A node that stayed where it was, with the reason the bin gave, to tell the user. */
  refused?(node: TrashNode, reason: string): void
}

export interface TrashController {
  /** Trashes one node after the one-item confirmation; true when it went. */
  deleteNode(node: TrashNode): Promise<boolean>
  /** Trashes the selected nodes (none inside another selected folder), asking once. */
  deleteSelectedNodes(nodes: readonly TrashNode[]): Promise<void>
  /** Takes the newest deletion back; false when there is none, or when typing has happened since in a text field. */
  undoDelete(inTextField: boolean): boolean
  /** Marks that the user typed into a text field since the last deletion. */
  noteTextInput(): void
  /** Forgets every deletion: the project folder changed. */
  clear(): void
  /** The entries that can be undone, oldest first. */
  entries(): readonly UndoEntry[]
  /** Resolves once the restores of every undo so far have ended. */
  settled(): Promise<void>
}

function parentOf(path: string): string {
  const index = Math.max(path.lastIndexOf("/"), path.lastIndexOf("\\"))
  return index <= 0 ? path.slice(0, index + 1) : path.slice(0, index)
}

export function createTrashController(host: TrashFlowHost): TrashController {
  let stack: UndoEntry[] = []
  let typedSinceDelete = false
  let restoring: Promise<void> = Promise.resolve()
  const ask = host.confirm ?? confirmMoveToTrash
  // One question at a time: the keys typed while it is up (or on their way before it showed) would
  // each ask again and stack their dialogs behind it.
  let asking = false
  const confirm = async (nodes: readonly TrashNode[]) => {
    if (asking) return false
    asking = true
    try {
      return await ask(nodes)
    } finally {
      asking = false
    }
  }

  const push = (entry: UndoEntry) => {
    if (entry.length === 0) return
    stack = [...stack, entry].slice(-undoStackLimit)
    typedSinceDelete = false
  }

  // Trashes one node and closes its tabs; the receipt when it went.
  const trashOne = async (node: TrashNode): Promise<TrashedItem | null> => {
    const result = await trashEntry({ path: node.path })
    if (!result.ok) host.refused?.(node, result.reason)
    if (!result.ok || result.receipt === undefined) return null
    await host.closeDeletedPath(node.path)
    return { path: node.path, receipt: result.receipt }
  }

  const restore = async (entry: UndoEntry) => {
    const restored: string[] = []
    const parents: string[] = []
    for (const item of entry) {
      const parent = parentOf(item.path)
      if (!parents.includes(parent)) parents.push(parent)
      // An item emptied from the bin, or whose place is taken, is skipped; the others still come back.
      const result = await restoreEntry({ path: item.path, receipt: item.receipt })
      if (result.ok) restored.push(result.path)
    }
    host.restored?.(restored, parents)
  }

  const deleteNode = async (node: TrashNode) => {
    if (!(await confirm([node]))) return false
    const item = await trashOne(node)
    if (!item) return false
    push([item])
    host.deleted?.([node.path], [parentOf(node.path)])
    return true
  }

  return {
    deleteNode,
    async deleteSelectedNodes(selected) {
      const nodes = selected.filter((node) => !selected.some((other) => other !== node && other.isDirectory && other.path !== node.path && isInside(node.path, other.path)))
      if (nodes.length === 0) return
      if (nodes.length === 1) {
        await deleteNode(nodes[0])
        return
      }
      if (!(await confirm(nodes))) return
      const entry: TrashedItem[] = []
      const parents: string[] = []
      for (const node of nodes) {
        const parent = parentOf(node.path)
        if (!parents.includes(parent)) parents.push(parent)
        const item = await trashOne(node)
        if (item) entry.push(item)
      }
      push(entry)
      host.deleted?.(
        entry.map((item) => item.path),
        parents,
      )
    },
    undoDelete(inTextField) {
      if (inTextField && typedSinceDelete) return false
      const entry = stack.at(-1)
      if (!entry) return false
      // Off the stack before the restores run, so that a failed one is not offered again.
      stack = stack.slice(0, -1)
      restoring = Promise.all([restoring, restore(entry)]).then(() => {})
      return true
    },
    noteTextInput() {
      typedSinceDelete = true
    },
    clear() {
      stack = []
    },
    entries: () => stack,
    settled: () => restoring,
  }
}

/** Whether keys typed here go into text: an input, a text area or an editable element (the editor). */
export function isTextField(element: Element | null): boolean {
  if (!element) return false
  const tag = element.tagName
  return tag === "INPUT" || tag === "TEXTAREA" || (element as HTMLElement).isContentEditable || element.closest('[contenteditable="true"]') !== null
}

/**
 * Installs the window's key handler for undoing deletions, in the capture phase so that it sees Mod+Z
 * before the editor and text fields: a deletion to undo takes the key, and the editor does not also undo.
 * It does nothing while an entry is being named or a modal dialog is open. Answers its removal.
 */
export function installUndoDeleteKeys(controller: Pick<TrashController, "undoDelete" | "noteTextInput">, isNamingEntry: () => boolean = () => false): () => void {
  const onKeyDown = (event: KeyboardEvent) => {
    if (isNamingEntry() || document.querySelector('[aria-modal="true"]')) return
    const inTextField = isTextField(document.activeElement)
    if (matchesShortcut(event, "undoDelete")) {
      if (controller.undoDelete(inTextField)) {
        event.preventDefault()
        event.stopPropagation()
      }
      return
    }
    if (inTextField && !event.ctrlKey && !event.metaKey) controller.noteTextInput()
  }
  window.addEventListener("keydown", onKeyDown, true)
  return () => window.removeEventListener("keydown", onKeyDown, true)
}
