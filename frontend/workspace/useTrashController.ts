// The deletion controller of one workspace: trashed entries close their tabs through the tabs provider,
// Ctrl+Z (Cmd+Z) undoes deletions from anywhere in the window, and a change of the open folder forgets
// what could be undone. The explorer's editing context holds it.
import { useEffect, useMemo, useRef } from "react"
import { onRootPathChange } from "./projectStore"
import { confirmMoveToTrash, createTrashController, installUndoDeleteKeys, type TrashController, type TrashFlowHost } from "./trashFlow"
import { useWindows } from "./WindowsProvider"

export interface TrashControllerOptions extends Omit<TrashFlowHost, "closeDeletedPath"> {
  /** Whether an entry is being created or renamed: the keys are left alone then. */
  isNamingEntry?(): boolean
}

export function useTrashController(options: TrashControllerOptions = {}): TrashController {
  const { closeDeletedPath } = useWindows()
  // The latest callbacks, so that re-renders neither rebuild the controller nor lose its undo stack.
  const latest = useRef({ ...options, closeDeletedPath })
  latest.current = { ...options, closeDeletedPath }
  const controller = useMemo(
    () =>
      createTrashController({
        confirm: (nodes) => (latest.current.confirm ?? confirmMoveToTrash)(nodes),
        closeDeletedPath: (path) => latest.current.closeDeletedPath(path),
        deleted: (trashed, parents) => latest.current.deleted?.(trashed, parents),
        restored: (restored, parents) => latest.current.restored?.(restored, parents),
        refused: (node, reason) => latest.current.refused?.(node, reason),
      }),
    [],
  )
  useEffect(() => installUndoDeleteKeys(controller, () => latest.current.isNamingEntry?.() ?? false), [controller])
  useEffect(() => onRootPathChange(() => controller.clear()), [controller])
  return controller
}

