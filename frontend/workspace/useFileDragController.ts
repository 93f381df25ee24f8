// The explorer's drag state: entries dragged with the pointer inside the tree (moved into a folder, or
// handed to a drop zone elsewhere), and system files dragged over it (copied into the folder under the
// pointer). Tree rows call `startDrag` on a press and ask `isClickSuppressed` before acting on a click.
import { useCallback, useEffect, useMemo, useRef, useState } from "react"
import {
  dispatchDragEvent,
  dragDetail,
  dropTargetAt,
  dropZoneAt,
  explorerFileDragEvent,
  explorerFileDropEvent,
  nativeFileDragEvent,
  type NativeFileDragDetail,
} from "../shell/dragDrop"
import {
  acceptedFolder,
  clickSuppressMs,
  createRepeatedDropGuard,
  expandDelayMs,
  importDroppedPaths,
  moveNodesInto,
  passedThreshold,
  type MovedNode,
} from "./fileDrag"
import type { TreeNode } from "./fileTree"
import { resolveWorkspaceFolder } from "./fileOperations"

export interface FileDragValue {
  /** The pressed node while a drag runs. */
  readonly draggedNode: TreeNode | null
  readonly draggedCount: number
  readonly dragPosition: { readonly x: number; readonly y: number } | null
  /** The folder that would receive a drop, or null. */
  readonly dropDir: string | null
  /** System files are being dragged over the window. */
  readonly externalDragActive: boolean
  startDrag(node: TreeNode, parentFolder: string, event: { readonly clientX: number; readonly clientY: number }): void
  isClickSuppressed(): boolean
}

/** What the drags need of the tree. */
export interface FileDragHost {
  root(): string | null
  isExpanded(folder: string): boolean
  expand(folder: string): Promise<void>
  reload(folders: readonly string[]): Promise<void>
  /** The nodes a press of `node` drags. */
  draggedNodes(node: TreeNode): TreeNode[]
  /** A drop moved a node: the tabs and the selection follow it. */
  moved(node: MovedNode): Promise<void>
}

const dragAttribute = "data-file-drag"

interface Tracking {
  readonly pressed: TreeNode
  readonly parent: string
  readonly nodes: TreeNode[]
  readonly start: { readonly x: number; readonly y: number }
  started: boolean
  candidate: string | null
  stop(): void
}

export function useFileDragController(host: FileDragHost): FileDragValue {
  const latestHost = useRef(host)
  latestHost.current = host
  const [draggedNode, setDraggedNode] = useState<TreeNode | null>(null)
  const [draggedCount, setDraggedCount] = useState(0)
  const [dragPosition, setDragPosition] = useState<FileDragValue["dragPosition"]>(null)
  const [dropDir, setDropDir] = useState<string | null>(null)
  const [externalDragActive, setExternalDragActive] = useState(false)
  const tracking = useRef<Tracking | null>(null)
  const suppressed = useRef(false)
  const suppressTimer = useRef<ReturnType<typeof setTimeout> | null>(null)

  const clearDrag = useCallback(() => {
    setDraggedNode(null)
    setDraggedCount(0)
    setDragPosition(null)
    setDropDir(null)
  }, [])

  const endTracking = useCallback(() => {
    const current = tracking.current
    if (!current) return
    tracking.current = null
    current.stop()
    document.body.classList.remove("layout-dragging")
    document.body.removeAttribute(dragAttribute)
    dispatchDragEvent(explorerFileDragEvent, { type: "end" })
  }, [])

  const releaseClickLater = useCallback(() => {
    if (suppressTimer.current !== null) clearTimeout(suppressTimer.current)
    suppressTimer.current = setTimeout(() => {
      suppressTimer.current = null
      suppressed.current = false
    }, clickSuppressMs)
  }, [])

  const startDrag = useCallback<FileDragValue["startDrag"]>(
    (node, parentFolder, event) => {
      endTracking()
      clearDrag()
      document.body.classList.add("layout-dragging")
      const moved = (move: PointerEvent) => {
        const current = tracking.current
        if (!current) return
        if (!current.started) {
          if (!passedThreshold(current.start, move.clientX, move.clientY)) return
          current.started = true
          suppressed.current = true
          setDraggedNode(current.pressed)
          setDraggedCount(current.nodes.length)
        }
        const candidate = acceptedFolder(dropTargetAt(move.clientX, move.clientY), current.pressed, current.parent)
        const zone = dropZoneAt(move.clientX, move.clientY)
        current.candidate = candidate
        setDragPosition({ x: move.clientX, y: move.clientY })
        setDropDir(candidate)
        document.body.setAttribute(dragAttribute, candidate !== null || zone !== null ? "drop" : "move")
        dispatchDragEvent(explorerFileDragEvent, { type: "move", nodes: current.nodes, zone, clientX: move.clientX, clientY: move.clientY })
      }
      const released = (up: PointerEvent) => {
        const current = tracking.current
        if (!current) return
        endTracking()
        clearDrag()
        if (!current.started) return
        releaseClickLater()
        if (current.candidate !== null) void moveAndReload(latestHost.current, current.nodes, current.candidate)
        else dispatchDragEvent(explorerFileDropEvent, { nodes: current.nodes, clientX: up.clientX, clientY: up.clientY, zone: dropZoneAt(up.clientX, up.clientY) })
      }
      const cancelled = () => {
        const current = tracking.current
        endTracking()
        clearDrag()
        if (current?.started) releaseClickLater()
      }
      window.addEventListener("pointermove", moved)
      window.addEventListener("pointerup", released)
      window.addEventListener("pointercancel", cancelled)
      tracking.current = {
        pressed: node,
        parent: parentFolder,
        nodes: latestHost.current.draggedNodes(node),
        start: { x: event.clientX, y: event.clientY },
        started: false,
        candidate: null,
        stop: () => {
          window.removeEventListener("pointermove", moved)
          window.removeEventListener("pointerup", released)
          window.removeEventListener("pointercancel", cancelled)
        },
      }
    },
    [endTracking, clearDrag, releaseClickLater],
  )

  // A drag of the page's own (HTML drag and drop) ending clears the dragged node.
  useEffect(() => {
    const ended = () => setDraggedNode(null)
    const dropped = () => setTimeout(() => setDraggedNode(null), 0)
    const blurred = () => document.body.removeAttribute(dragAttribute)
    window.addEventListener("dragend", ended)
    window.addEventListener("drop", dropped)
    window.addEventListener("blur", blurred)
    return () => {
      window.removeEventListener("dragend", ended)
      window.removeEventListener("drop", dropped)
      window.removeEventListener("blur", blurred)
      endTracking()
      if (suppressTimer.current !== null) clearTimeout(suppressTimer.current)
    }
  }, [endTracking])

  // System files over the tree: the folder under the pointer is the candidate; a drop copies into it.
  const repeatedDrop = useRef(createRepeatedDropGuard())
  useEffect(() => {
    const heard = (event: Event) => {
      const detail = dragDetail<NativeFileDragDetail>(event)
      if (!detail || detail.type === "leave") {
        setExternalDragActive(false)
        setDropDir(null)
        return
      }
      const target = dropTargetAt(detail.clientX, detail.clientY)
      if (detail.type !== "drop") {
        setExternalDragActive(true)
        setDropDir(target)
        return
      }
      setExternalDragActive(false)
      setDropDir(null)
      const paths = detail.paths ?? []
      if (target === null || paths.length === 0 || !repeatedDrop.current(target, paths)) return
      void importInto(paths, target)
    }
    const importInto = async (paths: readonly string[], target: string) => {
      // The target comes from the page; only a folder of the open project receives files.
      const folder = await resolveWorkspaceFolder(target)
      if (!folder.ok) return
      try {
        await importDroppedPaths(paths, folder.path)
      } catch (error) {
        console.error(`Failed to import dropped files into "${folder.path}":`, error)
      }
      await reloadAndExpand(latestHost.current, [folder.path], folder.path)
    }
    window.addEventListener(nativeFileDragEvent, heard)
    return () => window.removeEventListener(nativeFileDragEvent, heard)
  }, [])

  // A collapsed folder that stays the candidate opens; the root is always open.
  useEffect(() => {
    if (dropDir === null || dropDir === latestHost.current.root() || latestHost.current.isExpanded(dropDir)) return
    const timer = setTimeout(() => void latestHost.current.expand(dropDir), expandDelayMs)
    return () => clearTimeout(timer)
  }, [dropDir])

  const isClickSuppressed = useCallback(() => suppressed.current, [])
  return useMemo(
    () => ({ draggedNode, draggedCount, dragPosition, dropDir, externalDragActive, startDrag, isClickSuppressed }),
    [draggedNode, draggedCount, dragPosition, dropDir, externalDragActive, startDrag, isClickSuppressed],
  )
}

// The folders a drop changed are read again, and the receiving folder opens (the root is always open).
async function reloadAndExpand(host: FileDragHost, folders: readonly string[], target: string): Promise<void> {
  await host.reload(folders)
  if (target !== host.root()) await host.expand(target)
}

async function moveAndReload(host: FileDragHost, nodes: readonly TreeNode[], folder: string): Promise<void> {
  await reloadAndExpand(host, await moveNodesInto(nodes, folder, (node) => host.moved(node)), folder)
}
