import { createContext, useCallback, useContext, useEffect, useMemo, useRef, useState, type ReactNode } from "react"
import { createDebouncedStoreWriter, getStore } from "./store"
import {
  defaultLoadedLayout,
  dockPanels,
  dropShare,
  dropTree,
  findDropTarget,
  panelDefaults,
  panelInfo,
  readStoredLayout,
  sameTarget,
  updateSplitSizes as applySplitSizes,
  visibleTree,
  type DropTarget,
  type LayoutNode,
  type LoadedLayout,
  type PanelId,
  type PanelSizes,
  type Rect,
  type SplitDirection,
  type WorkspaceLayout,
} from "./layoutTree"

/** A panel drag under way: the pointer and where the panel would land. */
export interface PanelDrag {
  readonly panel: PanelId
  readonly x: number
  readonly y: number
  readonly target: DropTarget | null
}

export interface LayoutValue {
  /** The arrangement, hidden panels included. */
  readonly tree: LayoutNode
  /** What the dock draws (the drag preview while a drag has a target); null when every panel is hidden. */
  readonly renderTree: LayoutNode | null
  readonly hidden: readonly PanelId[]
  readonly maximized: PanelId | null
  readonly drag: PanelDrag | null
  readonly editing: boolean
  readonly startEditing: () => void
  readonly saveEditing: () => void
  readonly isHidden: (panel: PanelId) => boolean
  readonly toggleHidden: (panel: PanelId) => void
  readonly toggleMaximized: (panel: PanelId) => void
  /** Called by a drawn split after the user resized it, with the new shares and each child's panels. */
  readonly updateSplitSizes: (percentages: readonly number[], panels: readonly (readonly PanelId[])[]) => void
  /** A slot of the drawn tree adopts the panel's host; null unregisters it. */
  readonly registerSlot: (panel: PanelId, element: HTMLElement | null) => void
  readonly registerDock: (element: HTMLElement | null) => void
  /** Starts dragging a panel from a pointer-down on it (only while editing). */
  readonly startPanelDrag: (panel: PanelId, event: { readonly button: number; readonly clientX: number; readonly clientY: number }) => void
}

const LayoutContext = createContext<LayoutValue | null>(null)
LayoutContext.displayName = "LayoutContext"

export function useLayout(): LayoutValue {
  const value = useContext(LayoutContext)
  if (!value) throw new Error("useLayout must be used within a LayoutProvider")
  return value
}

const storeName = "layout.json"
const storeKey = "workspace-layout"
const dragThreshold = 10

/** Reads the stored layout; the defaults when it is missing, invalid or unreadable. */
export async function loadLayout(): Promise<LoadedLayout> {
  try {
    const store = await getStore(storeName, { autoSave: false })
    if (!store) return defaultLoadedLayout
    return readStoredLayout(await store.get<unknown>(storeKey))
  } catch {
    return defaultLoadedLayout
  }
}

const writeLayout = createDebouncedStoreWriter<WorkspaceLayout>(storeName, storeKey, 300)

/** Writes the layout through the debounced writer (300 ms); failures are dropped. */
export function saveLayout(layout: Omit<WorkspaceLayout, "version">): void {
  writeLayout({ version: 2, ...layout })
}

// Each panel's content lives in one host element for the page's life; slots of the drawn tree adopt it,
// so moving a panel never remounts what it shows.
const panelHosts = new Map<PanelId, HTMLElement>()

/** The host element of a panel's content, created on first use. */
export function panelHost(panel: PanelId): HTMLElement {
  let host = panelHosts.get(panel)
  if (!host) {
    host = document.createElement("div")
    host.dataset.panelHost = panel
    host.style.position = "absolute"
    host.style.inset = "0"
    panelHosts.set(panel, host)
  }
  return host
}

function rectOf(element: Element): Rect {
  const { left, top, width, height } = element.getBoundingClientRect()
  return { left, top, width, height }
}

/** Each placed panel with the direction of the split it sits in. */
function placedPanels(node: LayoutNode | null, parent: SplitDirection | null, into: Map<PanelId, SplitDirection | null> = new Map()) {
  if (!node) return into
  if (node.type === "leaf") into.set(node.panel, parent)
  else for (const child of node.children) placedPanels(child, node.dir, into)
  return into
}

interface EditSnapshot {
  readonly tree: LayoutNode
  readonly hidden: readonly PanelId[]
  readonly maximized: PanelId | null
  readonly sizes: PanelSizes
}

interface Preview {
  readonly base: LayoutNode
  readonly target: DropTarget
  readonly tree: LayoutNode
}

/**
 * Owns the dock's model: the tree, hidden and maximised panels, remembered sizes, layout editing and
 * panel drags. The stored layout is read when it mounts (the default is shown until then) and every
 * later change outside editing is written back.
 */
export function LayoutProvider({ children }: { readonly children?: ReactNode }) {
  const [tree, setTree] = useState<LayoutNode>(defaultLoadedLayout.tree)
  const [hidden, setHidden] = useState<readonly PanelId[]>([])
  const [maximized, setMaximized] = useState<PanelId | null>(null)
  const [sizes, setSizes] = useState<PanelSizes>({})
  const [drag, setDrag] = useState<PanelDrag | null>(null)
  const [editing, setEditing] = useState(false)
  const [preview, setPreview] = useState<Preview | null>(null)
  const [loaded, setLoaded] = useState(false)

  const slots = useRef(new Map<PanelId, HTMLElement>())
  const dock = useRef<HTMLElement | null>(null)
  const snapshot = useRef<EditSnapshot | null>(null)
  const dragging = useRef(false)
  const skipWrite = useRef(false)
  const latest = useRef({ tree, hidden, sizes, maximized, editing })
  latest.current = { tree, hidden, sizes, maximized, editing }

  useEffect(() => {
    let cancelled = false
    void loadLayout().then((layout) => {
      if (cancelled) return
      skipWrite.current = true
      setTree(layout.tree)
      setHidden(layout.hidden)
      setSizes(layout.sizes)
      setLoaded(true)
    })
    return () => {
      cancelled = true
    }
  }, [])

  useEffect(() => {
    if (!loaded || editing) return
    if (skipWrite.current) {
      skipWrite.current = false
      return
    }
    saveLayout({ tree, hidden, sizes })
  }, [loaded, editing, tree, hidden, sizes])

  const renderTree = useMemo(() => {
    const drawn = drag?.target && preview && sameTarget(preview.target, drag.target) ? preview.tree : tree
    return visibleTree(drawn, hidden, maximized)
  }, [tree, hidden, maximized, drag, preview])

  // Measure the placed panels once the drawn tree has settled (never during a drag).
  useEffect(() => {
    if (drag) return
    const frame = requestAnimationFrame(() => {
      const placed = placedPanels(renderTree, null)
      setSizes((before) => {
        let next: { [panel in PanelId]?: { width: number; height: number } } | null = null
        for (const [panel, dir] of placed) {
          const slot = slots.current.get(panel)
          if (!slot || dir === null) continue
          const { width, height } = slot.getBoundingClientRect()
          const previous = before[panel] ?? { width: panelDefaults[panel].width, height: panelDefaults[panel].height }
          const measured = dir === "row" ? { width, height: previous.height } : { width: previous.width, height }
          if (measured.width < 1 || measured.height < 1) continue
          const old = before[panel]
          if (old && Math.abs(old.width - measured.width) < 1 && Math.abs(old.height - measured.height) < 1) continue
          next ??= { ...before }
          next[panel] = measured
        }
        return next ?? before
      })
    })
    return () => cancelAnimationFrame(frame)
  }, [renderTree, drag])

  const restoreSnapshot = useCallback(() => {
    const saved = snapshot.current
    snapshot.current = null
    if (saved) {
      setTree(saved.tree)
      setHidden(saved.hidden)
      setMaximized(saved.maximized)
      setSizes(saved.sizes)
    }
    setEditing(false)
  }, [])

  useEffect(() => {
    if (!editing) return
    const keyDown = (event: KeyboardEvent) => {
      if (event.key !== "Escape" || dragging.current) return
      event.preventDefault()
      restoreSnapshot()
    }
    window.addEventListener("keydown", keyDown)
    return () => window.removeEventListener("keydown", keyDown)
  }, [editing, restoreSnapshot])

  const startEditing = useCallback(() => {
    const { tree, hidden, maximized, sizes } = latest.current
    snapshot.current = { tree, hidden, maximized, sizes }
    setEditing(true)
  }, [])
  const saveEditing = useCallback(() => {
    snapshot.current = null
    setEditing(false)
  }, [])

  const isHidden = useCallback((panel: PanelId) => hidden.includes(panel), [hidden])
  const toggleHidden = useCallback((panel: PanelId) => {
    if (!panelInfo[panel].hideable) return
    setHidden((list) => (list.includes(panel) ? list.filter((entry) => entry !== panel) : [...list, panel]))
    setMaximized((current) => (current === panel ? null : current))
  }, [])
  const toggleMaximized = useCallback((panel: PanelId) => {
    setMaximized((current) => (current === panel ? null : panel))
    setHidden((list) => (list.includes(panel) ? list.filter((entry) => entry !== panel) : list))
  }, [])

  const updateSplitSizes = useCallback((percentages: readonly number[], panels: readonly (readonly PanelId[])[]) => {
    if (dragging.current) return
    setTree((current) => applySplitSizes(current, latest.current.hidden, percentages, panels))
  }, [])

  const registerSlot = useCallback((panel: PanelId, element: HTMLElement | null) => {
    if (element) {
      slots.current.set(panel, element)
      element.appendChild(panelHost(panel))
    } else if (slots.current.get(panel)?.isConnected === false) {
      slots.current.delete(panel)
    }
  }, [])
  const registerDock = useCallback((element: HTMLElement | null) => {
    dock.current = element
  }, [])

  const startPanelDrag = useCallback<LayoutValue["startPanelDrag"]>((panel, event) => {
    const state = latest.current
    if (!state.editing || state.maximized || event.button !== 0 || dragging.current) return
    dragging.current = true
    const dockRect = dock.current ? rectOf(dock.current) : null
    const panels: Partial<Record<PanelId, Rect>> = {}
    for (const id of dockPanels) {
      const slot = slots.current.get(id)
      if (slot?.isConnected) panels[id] = rectOf(slot)
    }
    const measuredSizes = { ...state.sizes }
    for (const [id, rect] of Object.entries(panels) as [PanelId, Rect][]) measuredSizes[id] = { width: rect.width, height: rect.height }
    const startX = event.clientX
    const startY = event.clientY
    let started = false
    let target: DropTarget | null = null
    let current: Preview | null = null
    document.body.classList.add("layout-dragging")

    const previewFor = (next: DropTarget): Preview => {
      const base = latest.current.tree
      const share = dropShare({ tree: base, hidden: latest.current.hidden, moved: panel, target: next, sizes: measuredSizes, dock: dockRect, panels })
      return { base, target: next, tree: dropTree(base, panel, next, share) }
    }
    const finish = () => {
      window.removeEventListener("pointermove", move)
      window.removeEventListener("pointerup", up)
      window.removeEventListener("pointercancel", cancel)
      document.body.style.cursor = ""
      document.body.classList.remove("layout-dragging")
      dragging.current = false
      setDrag(null)
      setPreview(null)
    }
    const move = (moved: PointerEvent) => {
      if (!started) {
        if (Math.hypot(moved.clientX - startX, moved.clientY - startY) < dragThreshold) return
        started = true
        document.body.style.cursor = "grabbing"
      }
      const next = dockRect ? findDropTarget(moved.clientX, moved.clientY, dockRect, panels, panel) : null
      if (!sameTarget(next, target)) {
        target = next
        current = next ? previewFor(next) : null
        setPreview(current)
      }
      setDrag({ panel, x: moved.clientX, y: moved.clientY, target })
    }
    const up = () => {
      const dropped = started && target ? (current && current.base === latest.current.tree ? current : previewFor(target)) : null
      finish()
      if (dropped) setTree(dropped.tree)
    }
    const cancel = () => finish()
    window.addEventListener("pointermove", move)
    window.addEventListener("pointerup", up)
    window.addEventListener("pointercancel", cancel)
  }, [])

  // A blur of the window or any new press clears the drag class, so that a release outside the window
  // never leaves text selection switched off. A drag's own press adds it again after this runs.
  useEffect(() => {
    const clear = () => document.body.classList.remove("layout-dragging")
    window.addEventListener("blur", clear)
    window.addEventListener("pointerdown", clear, true)
    return () => {
      window.removeEventListener("blur", clear)
      window.removeEventListener("pointerdown", clear, true)
    }
  }, [])

  const value = useMemo<LayoutValue>(
    () => ({
      tree,
      renderTree,
      hidden,
      maximized,
      drag,
      editing,
      startEditing,
      saveEditing,
      isHidden,
      toggleHidden,
      toggleMaximized,
      updateSplitSizes,
      registerSlot,
      registerDock,
      startPanelDrag,
    }),
    [tree, renderTree, hidden, maximized, drag, editing, startEditing, saveEditing, isHidden, toggleHidden, toggleMaximized, updateSplitSizes, registerSlot, registerDock, startPanelDrag],
  )
  return <LayoutContext.Provider value={value}>{children}</LayoutContext.Provider>
}
