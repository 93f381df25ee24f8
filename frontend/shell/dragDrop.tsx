// Files moving into and around the workspace by dragging: the system's drags over the web view turned
// into one window event, the explorer's own drags published to named drop zones, and the transfer
// context that carries the node last copied in the explorer.
import { createContext, useContext, useEffect, useMemo, useRef, useState, type ReactNode } from "react"
import { getCurrentWebview, isDesktopShell, type DragDropEvent } from "../framework"
import { currentOs } from "./os"
import type { TreeNode } from "./treeNode"

/** Files dragged from the system over the window. */
export const nativeFileDragEvent = "vellor:native-file-drag"
/** An explorer drag moving (with the zone under the pointer) or ending. */
export const explorerFileDragEvent = "vellor:explorer-file-drag"
/** An explorer drag released outside the tree's folders. */
export const explorerFileDropEvent = "vellor:explorer-file-drop"

export type NativeFileDragDetail =
  | { readonly type: "enter" | "over" | "drop"; readonly paths: readonly string[]; readonly clientX: number; readonly clientY: number }
  | { readonly type: "leave"; readonly paths: readonly [] }

export type ExplorerFileDragDetail =
  | { readonly type: "move"; readonly nodes: readonly TreeNode[]; readonly zone: string | null; readonly clientX: number; readonly clientY: number }
  | { readonly type: "end" }

export interface ExplorerFileDropDetail {
  readonly nodes: readonly TreeNode[]
  readonly clientX: number
  readonly clientY: number
  readonly zone: string | null
}

/** Dispatches one of the drag events on the window. */
export function dispatchDragEvent(name: typeof nativeFileDragEvent, detail: NativeFileDragDetail): void
export function dispatchDragEvent(name: typeof explorerFileDragEvent, detail: ExplorerFileDragDetail): void
export function dispatchDragEvent(name: typeof explorerFileDropEvent, detail: ExplorerFileDropDetail): void
export function dispatchDragEvent(name: string, detail: unknown): void {
  window.dispatchEvent(new CustomEvent(name, { detail }))
}

/** The detail of a drag event, or null when it carries none. */
export function dragDetail<T>(event: Event): T | null {
  const detail = (event as CustomEvent<T | null | undefined>).detail
  return detail ?? null
}

// ---- Native drag bridge ----

export interface NativeDragScale {
  /** Whether positions arrive in physical pixels (Windows) and are to be divided by the ratio. */
  readonly physical: boolean
  readonly devicePixelRatio: () => number
}

const pageScale: NativeDragScale = { physical: currentOs === "windows", devicePixelRatio: () => window.devicePixelRatio }

/**
 * Turns the web view's drag-and-drop events into "vellor:native-file-drag" details. "over" carries no
 * paths of its own: it takes those remembered from the last "enter"; a "drop" or "leave" forgets them.
 */
export function createNativeDragTranslator(scale: NativeDragScale = pageScale): (event: DragDropEvent) => NativeFileDragDetail {
  let remembered: readonly string[] = []
  return (event) => {
    if (event.type === "leave") {
      remembered = []
      return { type: "leave", paths: [] }
    }
    const ratio = scale.physical ? scale.devicePixelRatio() : 1
    const divisor = ratio > 0 ? ratio : 1
    const clientX = event.position.x / divisor
    const clientY = event.position.y / divisor
    if (event.type === "over") return { type: "over", paths: remembered, clientX, clientY }
    const paths = [...event.paths]
    remembered = event.type === "enter" ? paths : []
    return { type: event.type, paths, clientX, clientY }
  }
}

/** Listens to the web view's drag-and-drop events for as long as the returned function is not called. */
export function startNativeDragBridge(scale: NativeDragScale = pageScale): () => void {
  const translate = createNativeDragTranslator(scale)
  let live = true
  let stop: (() => void) | null = null
  getCurrentWebview()
    .onDragDropEvent((event) => {
      // Until the subscription resolves it cannot be removed; what arrives after the stop is dropped.
      if (live) dispatchDragEvent(nativeFileDragEvent, translate(event))
    })
    .then(
      (unlisten) => {
        if (live) stop = unlisten
        else unlisten()
      },
      (error: unknown) => console.error("Failed to listen for native file drops:", error),
    )
  return () => {
    live = false
    stop?.()
  }
}

// ---- Targets under a point ----

/** The tree's outer container: it also names the root that receives drops there. */
export const dropRootAttribute = "data-file-drop-root"
/** The folder that receives drops on an element. */
export const dropTargetAttribute = "data-file-drop-target"
/** A tree row, by its path. */
export const dropRowAttribute = "data-file-drop-row"
/** A named drop zone of an explorer drag. */
export const dropZoneAttribute = "data-file-drop-zone"

/** The strip at the tree's left edge, in px, over which a drop goes to the root. */
export const rootStripWidth = 8

/** The element under the point, or null. */
export function elementAt(x: number, y: number): Element | null {
  // jsdom has no hit testing; there nothing is under any point.
  return typeof document.elementFromPoint === "function" ? document.elementFromPoint(x, y) : null
}

/** The folder that a drop at the point would go to, or null. */
export function dropTargetAt(x: number, y: number, hit: (x: number, y: number) => Element | null = elementAt): string | null {
  const element = hit(x, y)
  if (!element) return null
  const root = element.closest(`[${dropRootAttribute}]`)
  if (root && x - root.getBoundingClientRect().left < rootStripWidth) {
    return root.getAttribute(dropRootAttribute) || root.getAttribute(dropTargetAttribute)
  }
  return element.closest(`[${dropTargetAttribute}]`)?.getAttribute(dropTargetAttribute) ?? null
}

/** The drop zone under the point, or null. */
export function dropZoneAt(x: number, y: number, hit: (x: number, y: number) => Element | null = elementAt): string | null {
  return hit(x, y)?.closest(`[${dropZoneAttribute}]`)?.getAttribute(dropZoneAttribute) ?? null
}

// ---- Drop zones ----

export interface ExplorerDropZone {
  /** An explorer drag over this zone carries at least one accepted node. */
  readonly isOver: boolean
  /** Spread onto the element that is the zone; empty while the zone is disabled. */
  readonly props: { readonly [dropZoneAttribute]?: string }
}

/**
 * Marks an element as the drop zone `zone` of explorer drags. The handler receives the nodes of a drop
 * on it that `accepts` lets through (every node without a filter), when there are any. A disabled zone
 * does not listen and carries no zone attribute.
 */
export function useExplorerDropZone(
  zone: string,
  enabled: boolean,
  accepts?: (node: TreeNode) => boolean,
  onDrop?: (nodes: TreeNode[]) => void,
): ExplorerDropZone {
  const [isOver, setIsOver] = useState(false)
  const latest = useRef({ accepts, onDrop })
  latest.current = { accepts, onDrop }
  useEffect(() => {
    if (!enabled) {
      setIsOver(false)
      return
    }
    const accepted = (nodes: readonly TreeNode[]) => nodes.filter((node) => latest.current.accepts?.(node) ?? true)
    const moved = (event: Event) => {
      const detail = dragDetail<ExplorerFileDragDetail>(event)
      if (!detail || detail.type !== "move") {
        setIsOver(false)
        return
      }
      setIsOver(detail.zone === zone && accepted(detail.nodes ?? []).length > 0)
    }
    const dropped = (event: Event) => {
      const detail = dragDetail<ExplorerFileDropDetail>(event)
      if (!detail || detail.zone !== zone) return
      setIsOver(false)
      const nodes = accepted(detail.nodes ?? [])
      if (nodes.length > 0) latest.current.onDrop?.(nodes)
    }
    window.addEventListener(explorerFileDragEvent, moved)
    window.addEventListener(explorerFileDropEvent, dropped)
    return () => {
      window.removeEventListener(explorerFileDragEvent, moved)
      window.removeEventListener(explorerFileDropEvent, dropped)
    }
  }, [zone, enabled])
  const props = useMemo(() => (enabled ? { [dropZoneAttribute]: zone } : {}), [enabled, zone])
  return { isOver: enabled && isOver, props }
}

// ---- Transfer context ----

export interface ExplorerTransferValue {
  /** The node last copied in the explorer; the editor pastes an image file from it. */
  readonly copiedNode: TreeNode | null
  setCopiedNode(node: TreeNode | null): void
}

const ExplorerTransferContext = createContext<ExplorerTransferValue | null>(null)
ExplorerTransferContext.displayName = "ExplorerTransferContext"

export function useExplorerTransfer(): ExplorerTransferValue {
  const value = useContext(ExplorerTransferContext)
  if (!value) throw new Error("useExplorerTransfer must be used within an ExplorerTransferProvider")
  return value
}

/** The transfer context when one is mounted; for the explorer's provider, which also runs without it in tests. @internal */
export function useOptionalExplorerTransfer(): ExplorerTransferValue | null {
  return useContext(ExplorerTransferContext)
}

/** Wraps the application: carries the copied node and, inside the desktop shell, runs the native drag bridge. */
export function ExplorerTransferProvider({ children }: { readonly children: ReactNode }) {
  const [copiedNode, setCopiedNode] = useState<TreeNode | null>(null)
  useEffect(() => (isDesktopShell() ? startNativeDragBridge() : undefined), [])
  const value = useMemo(() => ({ copiedNode, setCopiedNode }), [copiedNode])
  return <ExplorerTransferContext.Provider value={value}>{children}</ExplorerTransferContext.Provider>
}
