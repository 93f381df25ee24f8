// The explorer's state in five contexts under one provider: the tree (listings, expanded folders, the
// watcher that keeps them in step with the disk), the selection, the clipboard, editing (creating,
// renaming, deleting) and dragging. Changes are made to a ref first, so that handlers running between renders read
// what the last change left; the render follows.
import { createContext, useCallback, useContext, useEffect, useMemo, useRef, useState, type ReactNode } from "react"
import { dialog, fs, opener } from "../framework"
import { basename, dirname, displayName, isInside, rebasePath, stripExtension, useMenuEvent, useNotification } from "../shell"
import { openFilePicker } from "./fileMenus"
import { useOptionalExplorerTransfer } from "../shell/dragDrop"
import { draggedNodesFor } from "./fileDrag"
import { copyIntoFolder, createEntry, newEntryPath, renameEntry, type EntryKind } from "./fileOperations"
import {
  foldersBetween,
  joinPath,
  listFolder,
  outermostNodes,
  parentNodeOf,
  rangeBetween,
  rebaseChildren,
  rebaseNode,
  rebaseSet,
  sameListing,
  stepTarget,
  visibleNodes,
  watchBatch,
  type ChildrenByPath,
  type TreeNode,
} from "./fileTree"
import { normalizePath } from "./normalizePath"
import { chooseFolder, getRootPath, onRootFolderRenamed, onRootPathChange, saveExpandedPaths } from "./projectStore"
import type { TrashController } from "./trashFlow"
import { useFileDragController, type FileDragValue } from "./useFileDragController"
import { useTrashController } from "./useTrashController"
import { useWindows } from "./WindowsProvider"

// The open folder's listing read while the page boots, so that the first tree need not wait for the
// frame to mount before the folder is read; when it is in before the first render, the first render
// draws it. Taken once, by the first load of that folder.
interface ReadAhead {
  readonly listing: Promise<TreeNode[]>
  settled?: TreeNode[]
}
const prefetched = new Map<string, ReadAhead>()

/** Starts reading the stored open folder's listing ahead of the tree; settles when it is read. */
export function prefetchOpenFolder(rootPath: string | null): Promise<void> {
  if (rootPath === null) return Promise.resolve()
  const folder = normalizePath(rootPath)
  let ahead = prefetched.get(folder)
  if (!ahead) {
    const listing = listFolder(folder)
    const made: ReadAhead = { listing }
    prefetched.set(folder, made)
    ahead = made
    // A failure is reported by the load that takes it.
    listing.then((nodes) => void (made.settled = nodes), () => {})
  }
  return ahead.listing.then(() => {}, () => {})
}

function readListing(folder: string): Promise<TreeNode[]> {
  const ahead = prefetched.get(folder)
  if (!ahead) return listFolder(folder)
  prefetched.delete(folder)
  return ahead.listing
}

/** The listing read ahead for `folder` when it is already in; taken. */
function takeSettledListing(folder: string | null): TreeNode[] | undefined {
  const settled = folder === null ? undefined : prefetched.get(folder)?.settled
  if (settled) prefetched.delete(folder!)
  return settled
}

/** The watcher's debounce: changes within it come as one batch. */
export const watchDelayMs = 200

export interface FileTreeValue {
  readonly rootPath: string | null
  readonly childrenByPath: ChildrenByPath
  readonly expandedPaths: ReadonlySet<string>
  readonly visibleNodes: readonly TreeNode[]
  setExpandedPaths(paths: ReadonlySet<string>): void
  setChildrenByPath(children: ChildrenByPath): void
  loadChildren(folder: string): Promise<void>
  ensureChildrenLoaded(folder: string): Promise<void>
  expand(folder: string): Promise<void>
  toggleExpanded(folder: string): Promise<void>
  openNode(node: TreeNode): void
  openFolder(): void
  openFilePicker(): void
}

export interface FileSelectionValue {
  readonly activeNode: TreeNode | null
  readonly selectedPaths: ReadonlySet<string>
  readonly selectionAnchorPath: string | null
  readonly selectionCleared: boolean
  readonly hoveredPath: string | null
  setActiveNode(node: TreeNode | null): void
  setSelectedPaths(paths: ReadonlySet<string>): void
  setSelectionAnchorPath(path: string | null): void
  selectedVisibleNodes(): TreeNode[]
  selectNode(node: TreeNode, extend?: boolean): void
  clearSelection(): void
  selectVisibleNode(step: 1 | -1, extend: boolean): boolean
  selectParentNode(): boolean
  selectAllNodes(): boolean
  setHoveredPath(path: string | null): void
  revealPathInTree(path: string, isDirectory: boolean): Promise<void>
}

export interface FileClipboardValue {
  readonly clipboard: readonly TreeNode[]
  copyNode(node: TreeNode): void
  copySelectedNodes(): void
  duplicateNode(node: TreeNode): Promise<void>
  pasteIntoActive(): Promise<void>
}

export interface FileEditingValue {
  readonly creating: { readonly parentPath: string; readonly kind: EntryKind } | null
  readonly newName: string
  setNewName(name: string): void
  startCreating(kind: EntryKind, folder?: string): void
  commitCreating(): Promise<void>
  cancelCreating(): void
  readonly renaming: { readonly path: string; readonly isDirectory: boolean } | null
  readonly renameValue: string
  setRenameValue(value: string): void
  startRenaming(node: TreeNode): void
  commitRenaming(): Promise<void>
  cancelRenaming(): void
  deleteNode(node: TreeNode): Promise<boolean>
  deleteSelectedNodes(): Promise<void>
  undoDelete(inTextField: boolean): boolean
  noteTextInput(): void
  revealNode(node: TreeNode | null): void
}

function context<T>(name: string) {
  const made = createContext<T | null>(null)
  made.displayName = name
  const use = (): T => {
    const value = useContext(made)
    if (!value) throw new Error(`${name} must be used within a FileTreeProvider`)
    return value
  }
  return [made, use] as const
}

const [TreeContext, useFileTree] = context<FileTreeValue>("useFileTree")
const [SelectionContext, useFileSelection] = context<FileSelectionValue>("useFileSelection")
const [ClipboardContext, useFileClipboard] = context<FileClipboardValue>("useFileClipboard")
const [EditingContext, useFileEditing] = context<FileEditingValue>("useFileEditing")
const [DragContext, useFileDrag] = context<FileDragValue>("useFileDrag")
export { useFileClipboard, useFileDrag, useFileEditing, useFileSelection, useFileTree }

interface TreeState {
  readonly root: string | null
  readonly children: ChildrenByPath
  readonly expanded: ReadonlySet<string>
  readonly active: TreeNode | null
  readonly selected: ReadonlySet<string>
  readonly anchor: string | null
  readonly cleared: boolean
  readonly hovered: string | null
  readonly clipboard: readonly TreeNode[]
  readonly creating: FileEditingValue["creating"]
  readonly newName: string
  readonly renaming: FileEditingValue["renaming"]
  readonly renameValue: string
}

const emptySelection = { active: null, selected: new Set<string>(), anchor: null } as const

/** Whether a modal dialog of the page is open. */
export function modalIsOpen(): boolean {
  return document.querySelector('[aria-modal="true"]') !== null
}

export interface FileTreeProviderProps {
  /** The stored open folder and expanded folders, read before the first render. */
  readonly initialRoot?: string | null
  readonly initialExpanded?: readonly string[]
  readonly children: ReactNode
}

function initialState(initialRoot: string | null, initialExpanded: readonly string[]): TreeState {
  const root = initialRoot === null ? null : normalizePath(initialRoot)
  const listing = takeSettledListing(root)
  return {
    root,
    children: listing && root !== null ? new Map([[root, listing]]) : new Map(),
    expanded: new Set(initialExpanded),
    ...emptySelection,
    cleared: false,
    hovered: null,
    clipboard: [],
    creating: null,
    newName: "",
    renaming: null,
    renameValue: "",
  }
}

export function FileTreeProvider({ initialRoot = null, initialExpanded = [], children }: FileTreeProviderProps) {
  const [initial] = useState(() => initialState(initialRoot, initialExpanded))
  const latest = useRef<TreeState>(initial)
  const [state, setState] = useState(initial)
  // The open folder whose listing came from the boot's read.
  const readAhead = useRef(initial.root !== null && initial.children.has(initial.root) ? initial.root : null)
  const update = useCallback((change: (state: TreeState) => Partial<TreeState>) => {
    const next = { ...latest.current, ...change(latest.current) }
    const expandedChanged = next.expanded !== latest.current.expanded
    latest.current = next
    setState(next)
    if (expandedChanged) void saveExpandedPaths([...next.expanded])
  }, [])

  const { openFile, activeWindow, windows, closeDeletedPath, renameOpenPath } = useWindows()
  const tabs = useRef({ windows, closeDeletedPath })
  tabs.current = { windows, closeDeletedPath }

  // ---- Tree ----
  // Several folders are read together and stored in one change, so that a batch draws the tree once.
  const loadFolders = useCallback(
    async (folders: readonly string[]) => {
      if (folders.length === 0) return
      const listings = await Promise.all(
        [...new Set(folders)].map(async (folder) => {
          try {
            return [folder, await readListing(folder)] as const
          } catch (error) {
            console.error(`Failed to read directory "${folder}":`, error)
            return [folder, []] as const
          }
        }),
      )
      // A listing that arrives after the project changed belongs to no tree any more.
      const root = latest.current.root
      if (root === null) return
      update((current) => {
        let children: Map<string, readonly TreeNode[]> | null = null
        for (const [folder, listing] of listings) {
          if (!isInside(folder, root)) continue
          const previous = current.children.get(folder)
          if (previous && sameListing(previous, listing)) continue
          children ??= new Map(current.children)
          children.set(folder, listing)
        }
        return children ? { children } : {}
      })
    },
    [update],
  )
  const loadChildren = useCallback((folder: string) => loadFolders([folder]), [loadFolders])
  const ensureChildrenLoaded = useCallback(async (folder: string) => {
    if (!latest.current.children.has(folder)) await loadChildren(folder)
  }, [loadChildren])
  const expand = useCallback(
    async (folder: string) => {
      if (!latest.current.expanded.has(folder)) update((current) => ({ expanded: new Set(current.expanded).add(folder) }))
      await ensureChildrenLoaded(folder)
    },
    [update, ensureChildrenLoaded],
  )
  const toggleExpanded = useCallback(
    async (folder: string) => {
      update((current) => {
        const expanded = new Set(current.expanded)
        if (!expanded.delete(folder)) expanded.add(folder)
        return { expanded }
      })
      await ensureChildrenLoaded(folder)
    },
    [update, ensureChildrenLoaded],
  )
  const openNode = useCallback(
    (node: TreeNode) => {
      if (node.isDirectory) void toggleExpanded(node.path)
      else openFile(node.path, node.name)
    },
    [toggleExpanded, openFile],
  )
  const openFolder = useCallback(() => {
    chooseFolder().catch((error: unknown) => console.error("Couldn't open the folder:", error))
  }, [])
  const pickFile = useCallback(() => {
    openFilePicker(openFile).catch((error: unknown) => console.error("Couldn't open the file:", error))
  }, [openFile])

  // Root changes: a new project starts with nothing expanded or selected; a renamed one keeps its state.
  useEffect(() => {
    const detachRoot = onRootPathChange((root) => {
      const next = root === null ? null : normalizePath(root)
      if (next === latest.current.root) return
      update(() => ({ root: next, children: new Map(), expanded: new Set(), ...emptySelection, hovered: null, creating: null, renaming: null }))
      if (next !== null) void loadChildren(next)
    })
    const detachRename = onRootFolderRenamed((oldPath, newPath) => {
      const from = latest.current.root ?? normalizePath(oldPath)
      const to = normalizePath(newPath)
      update((current) => ({
        root: to,
        children: rebaseChildren(current.children, from, to),
        expanded: rebaseSet(current.expanded, from, to),
        selected: rebaseSet(current.selected, from, to),
        anchor: current.anchor === null ? null : rebasePath(current.anchor, from, to),
        hovered: current.hovered === null ? null : rebasePath(current.hovered, from, to),
        active: current.active === null ? null : rebaseNode(current.active, from, to),
      }))
      void loadChildren(to)
    })
    // The folder read at boot is listed at once, so that the first tree does not wait for the store.
    const booted = latest.current.root
    if (booted !== null && !latest.current.children.has(booted)) void loadChildren(booted)
    // The stored root may have changed between the boot read and this mount.
    void getRootPath().then((stored) => {
      const next = stored === null ? null : normalizePath(stored)
      if (next === latest.current.root && next === booted) return
      if (next !== latest.current.root) update(() => ({ root: next, children: new Map(), expanded: new Set(), ...emptySelection }))
      if (next !== null) void loadChildren(next)
    })
    return () => {
      detachRoot()
      detachRename()
    }
  }, [update, loadChildren])

  // Reloads the expanded folders whose listing is missing (the stored set at start), once the root's
  // listing is in: it is drawn first, not queued behind every expanded folder's.
  const { root, expanded, children: childrenByPath } = state
  const missing = useRef(new Set<string>())
  useEffect(() => {
    if (root === null || !childrenByPath.has(root)) return
    const wanted = [...expanded].filter((folder) => isInside(folder, root) && !childrenByPath.has(folder) && !missing.current.has(folder))
    if (wanted.length === 0) return
    for (const folder of wanted) missing.current.add(folder)
    void loadFolders(wanted).finally(() => {
      for (const folder of wanted) missing.current.delete(folder)
    })
  }, [root, expanded, childrenByPath, loadFolders])

  // The watcher: every batch reloads the folders it touched once, and closes the tabs of what is gone.
  useEffect(() => {
    if (root === null) return
    let stop: (() => void) | null = null
    let live = true
    const changed = (paths: readonly string[]) => {
      const batch = watchBatch(root, latest.current.children, paths)
      void loadFolders(batch.reload)
      for (const path of batch.changed) {
        if (!tabs.current.windows.some((window) => isInside(window.path, path))) continue
        void fs.exists(path).then(
          (present) => {
            if (!present) void tabs.current.closeDeletedPath(path)
          },
          () => {},
        )
      }
    }
    fs.watch(root, (event) => changed(event.paths ?? []), { recursive: true, delayMs: watchDelayMs }).then(
      (unwatch) => {
        if (!live) return unwatch()
        stop = unwatch
        // A listing read at boot is older than the watcher: what changed in between is read now.
        if (readAhead.current === root) {
          readAhead.current = null
          void loadFolders([root])
        }
      },
      (error: unknown) => console.error(`Failed to watch "${root}":`, error),
    )
    return () => {
      live = false
      stop?.()
    }
  }, [root, loadFolders])

  const currentVisible = () => visibleNodes(latest.current.root, latest.current.children, latest.current.expanded)

  // ---- Selection ----
  const selectNode = useCallback(
    (node: TreeNode, extend = false) => {
      update((current) => {
        if (!extend) return { active: node, selected: new Set([node.path]), anchor: node.path }
        const base = current.anchor ?? current.active?.path ?? node.path
        return { active: node, selected: rangeBetween(currentVisible(), base, node.path), anchor: base }
      })
    },
    [update],
  )
  const clearSelection = useCallback(() => update(() => ({ ...emptySelection, selected: new Set(), cleared: true })), [update])
  const selectVisibleNode = useCallback(
    (step: 1 | -1, extend: boolean) => {
      const current = latest.current
      const target = stepTarget(currentVisible(), current.active?.path ?? null, step)
      if (!target) return false
      if (!extend) {
        update(() => ({ active: target, selected: new Set([target.path]), anchor: target.path }))
        return true
      }
      const base = current.selected.size === 1 && current.active ? current.active.path : (current.anchor ?? current.active?.path ?? target.path)
      update(() => ({ active: target, selected: rangeBetween(currentVisible(), base, target.path), anchor: base }))
      return true
    },
    [update],
  )
  const selectParentNode = useCallback(() => {
    const active = latest.current.active
    if (!active) return false
    const parent = parentNodeOf(currentVisible(), latest.current.children, active.path)
    if (!parent) return false
    update(() => ({ active: parent, selected: new Set([parent.path]), anchor: parent.path }))
    return true
  }, [update])
  const selectAllNodes = useCallback(() => {
    const nodes = currentVisible()
    if (nodes.length === 0) return false
    update(() => ({ active: nodes[nodes.length - 1], selected: new Set(nodes.map((node) => node.path)), anchor: nodes[0].path }))
    return true
  }, [update])
  const revealPathInTree = useCallback(
    async (path: string, isDirectory: boolean) => {
      const root = latest.current.root
      if (root === null || path === root || !isInside(path, root)) return
      const folders = foldersBetween(root, path, isDirectory)
      update((current) => {
        const expanded = new Set(current.expanded)
        for (const folder of folders) expanded.add(folder)
        return expanded.size === current.expanded.size ? {} : { expanded }
      })
      await loadFolders([root, ...folders].filter((folder) => !latest.current.children.has(folder)))
      update(() => ({ active: { name: basename(path), path, isDirectory }, selected: new Set([path]), anchor: path }))
    },
    [update, loadFolders],
  )
  const selectedVisibleNodes = useCallback(() => currentVisible().filter((node) => latest.current.selected.has(node.path)), [])

  // Following the active tab.
  const activePath = activeWindow?.path ?? null
  useEffect(() => {
    update(() => ({ cleared: false }))
    if (activePath === null) {
      update(() => ({ ...emptySelection, selected: new Set() }))
      return
    }
    const root = latest.current.root
    if (root !== null && activePath !== root && isInside(activePath, root)) void revealPathInTree(activePath, false)
  }, [activePath, update, revealPathInTree])

  // ---- Editing ----
  // A refused change is told where it was asked for, with the file operation's own reason.
  const { showNotification } = useNotification()
  const refused = useCallback(
    (action: string, path: string, isDirectory: boolean, reason: string) =>
      showNotification("error", `Couldn't ${action} "${isDirectory ? basename(path) : displayName(path)}"`, { subtitle: reason }),
    [showNotification],
  )
  const trash: TrashController = useTrashController({
    refused: (node, reason) => showNotification("error", `Couldn't move "${node.isDirectory ? basename(node.path) : displayName(node.path)}" to the Trash`, { subtitle: reason }),
    isNamingEntry: () => latest.current.creating !== null || latest.current.renaming !== null,
    deleted: (trashed, parents) => {
      update((current) => {
        const selected = new Set([...current.selected].filter((path) => !trashed.some((gone) => isInside(path, gone))))
        const active = current.active && trashed.some((gone) => isInside(current.active!.path, gone)) ? null : current.active
        return { selected, active }
      })
      void loadFolders(parents)
    },
    restored: (restored, parents) => {
      void loadFolders(parents)
      const last = restored[restored.length - 1]
      if (last) void fs.stat(last).then((info) => revealPathInTree(last, info.isDirectory), () => {})
    },
  })

  const parentForNew = (folder?: string): string | null => {
    const { root, active } = latest.current
    if (root === null) return null
    if (folder) return folder
    if (active) return active.isDirectory ? active.path : dirname(active.path)
    return root
  }
  const startCreating = useCallback(
    (kind: EntryKind, folder?: string) => {
      const parentPath = parentForNew(folder)
      if (parentPath === null) {
        showNotification("error", "No folder open", { subtitle: "Open a folder to create a document in." })
        return
      }
      update(() => ({ creating: { parentPath, kind }, newName: "", renaming: null }))
      if (parentPath !== latest.current.root) void expand(parentPath)
    },
    [update, expand, showNotification],
  )
  const cancelCreating = useCallback(() => update(() => ({ creating: null, newName: "" })), [update])
  const commitCreating = useCallback(async () => {
    const { creating, newName } = latest.current
    if (!creating) return
    update(() => ({ creating: null, newName: "" }))
    const typed = newName.trim()
    const path = typed ? joinPath(creating.parentPath, typed) : await newEntryPath(creating.parentPath, creating.kind)
    const result = await createEntry({ path, kind: creating.kind })
    if (!result.ok) return refused("create", path, creating.kind === "folder", result.reason)
    await loadChildren(creating.parentPath)
    const node: TreeNode = { name: result.name, path: result.path, isDirectory: result.isDirectory }
    if (result.isDirectory) update(() => ({ active: node, selected: new Set([node.path]), anchor: node.path }))
    else openFile(result.path, result.name)
  }, [update, loadChildren, openFile, refused])

  const startRenaming = useCallback(
    (node: TreeNode) => update(() => ({ renaming: { path: node.path, isDirectory: node.isDirectory }, renameValue: node.isDirectory ? node.name : stripExtension(node.name), creating: null })),
    [update],
  )
  const cancelRenaming = useCallback(() => update(() => ({ renaming: null, renameValue: "" })), [update])
  const commitRenaming = useCallback(async () => {
    const { renaming, renameValue } = latest.current
    if (!renaming) return
    update(() => ({ renaming: null, renameValue: "" }))
    const name = renameValue.trim()
    if (!name) return
    const parent = dirname(renaming.path)
    try {
      const result = await renameEntry({
        path: renaming.path,
        name,
        onConflict: (taken) => dialog.confirm(`"${taken}" already exists in this folder. Replace it?`, { title: "Rename", kind: "warning" }),
      })
      if (!result.ok) return refused("rename", renaming.path, renaming.isDirectory, result.reason)
      const from = renaming.path
      const to = result.path
      if (to !== from) {
        await renameOpenPath(from, to, result.name)
        update((current) => ({
          ...(renaming.isDirectory ? { expanded: rebaseSet(current.expanded, from, to), children: rebaseChildren(current.children, from, to) } : {}),
          active: current.active === null ? null : rebaseNode(current.active, from, to),
          selected: rebaseSet(current.selected, from, to),
          anchor: current.anchor === null ? null : rebasePath(current.anchor, from, to),
        }))
      }
      await loadChildren(parent)
    } catch (error) {
      console.error(`Failed to rename "${renaming.path}":`, error)
    }
  }, [update, loadChildren, renameOpenPath, refused])

  const deleteNode = useCallback((node: TreeNode) => trash.deleteNode(node), [trash])
  const deleteSelectedNodes = useCallback(() => trash.deleteSelectedNodes(outermostNodes(selectedVisibleNodes())), [trash, selectedVisibleNodes])
  const revealNode = useCallback((node: TreeNode | null) => {
    const path = node?.path ?? latest.current.root
    if (path) opener.revealItemInDir(path).catch((error: unknown) => console.error(`Failed to reveal "${path}":`, error))
  }, [])

  // ---- Clipboard ----
  // The copied node is also published to the transfer context, from which the editor pastes an image file.
  const transfer = useOptionalExplorerTransfer()
  const publishCopied = transfer?.setCopiedNode
  const copyNode = useCallback(
    (node: TreeNode) => {
      update(() => ({ clipboard: [node] }))
      publishCopied?.(node)
    },
    [update, publishCopied],
  )
  const copySelectedNodes = useCallback(() => {
    const nodes = outermostNodes(selectedVisibleNodes())
    update(() => ({ clipboard: nodes }))
    if (nodes.length > 0) publishCopied?.(nodes[nodes.length - 1])
  }, [update, selectedVisibleNodes, publishCopied])
  const duplicateNode = useCallback(
    async (node: TreeNode) => {
      const parent = dirname(node.path)
      try {
        const copy = await copyIntoFolder(node.path, parent)
        await loadChildren(parent)
        const made: TreeNode = { name: basename(copy), path: copy, isDirectory: node.isDirectory }
        update(() => ({ active: made, selected: new Set([copy]), anchor: copy }))
        if (!node.isDirectory) openFile(copy, made.name)
      } catch (error) {
        console.error(`Failed to duplicate "${node.path}":`, error)
      }
    },
    [update, loadChildren, openFile],
  )
  const pasteIntoActive = useCallback(async () => {
    const { root, active, clipboard } = latest.current
    if (root === null) return
    const target = active ? (active.isDirectory ? active.path : dirname(active.path)) : root
    try {
      for (const node of clipboard) {
        if (node.isDirectory && isInside(target, node.path)) continue
        await copyIntoFolder(node.path, target)
      }
    } catch (error) {
      console.error(`Failed to paste into "${target}":`, error)
    }
    await loadChildren(target)
    if (target !== root) await expand(target)
  }, [loadChildren, expand])

  // ---- Dragging ----
  const drag = useFileDragController({
    root: () => latest.current.root,
    isExpanded: (folder) => latest.current.expanded.has(folder),
    expand,
    reload: loadFolders,
    draggedNodes: (node) => draggedNodesFor(node, selectedVisibleNodes(), latest.current.selected),
    moved: async ({ from, to, name, isDirectory }) => {
      await renameOpenPath(from, to, name)
      update((current) => ({
        ...(isDirectory ? { expanded: rebaseSet(current.expanded, from, to), children: rebaseChildren(current.children, from, to) } : {}),
        active: current.active === null ? null : rebaseNode(current.active, from, to),
        selected: rebaseSet(current.selected, from, to),
        anchor: current.anchor === null ? null : rebasePath(current.anchor, from, to),
      }))
    },
  })

  // ---- Menu events ----
  const busy = () => latest.current.creating !== null || latest.current.renaming !== null || modalIsOpen()
  useMenuEvent("menu:open-folder", openFolder)
  useMenuEvent("menu:open-file", pickFile)
  useMenuEvent("menu:new-file", () => !busy() && startCreating("file"))
  useMenuEvent("menu:new-folder", () => !busy() && startCreating("folder"))
  useMenuEvent("menu:delete-file", () => {
    const { root } = latest.current
    if (busy() || !activeWindow || activeWindow.kind === "content" || root === null) return
    if (activeWindow.path === root || !isInside(activeWindow.path, root)) return
    void deleteNode({ name: basename(activeWindow.path), path: activeWindow.path, isDirectory: false })
  })
  useEffect(() => {
    const requested = (event: Event) => {
      const kind = (event as CustomEvent<unknown>).detail
      if (kind === "file" || kind === "folder") startCreating(kind)
    }
    window.addEventListener("vellor:create-entry-request", requested)
    return () => window.removeEventListener("vellor:create-entry-request", requested)
  }, [startCreating])

  const tree = useMemo<FileTreeValue>(() => {
    // Walked when first read, not at every change of the tree: a watcher batch in a large project
    // would otherwise walk every listed row once more for nobody.
    let visible: readonly TreeNode[] | null = null
    return {
      rootPath: root,
      childrenByPath,
      expandedPaths: expanded,
      get visibleNodes() {
        visible ??= visibleNodes(root, childrenByPath, expanded)
        return visible
      },
      setExpandedPaths: (expanded) => update(() => ({ expanded })),
      setChildrenByPath: (children) => update(() => ({ children })),
      loadChildren,
      ensureChildrenLoaded,
      expand,
      toggleExpanded,
      openNode,
      openFolder,
      openFilePicker: pickFile,
    }
  }, [root, childrenByPath, expanded, update, loadChildren, ensureChildrenLoaded, expand, toggleExpanded, openNode, openFolder, pickFile])
  const selection = useMemo<FileSelectionValue>(
    () => ({
      activeNode: state.active,
      selectedPaths: state.selected,
      selectionAnchorPath: state.anchor,
      selectionCleared: state.cleared,
      hoveredPath: state.hovered,
      setActiveNode: (active) => update(() => ({ active })),
      setSelectedPaths: (selected) => update(() => ({ selected })),
      setSelectionAnchorPath: (anchor) => update(() => ({ anchor })),
      selectedVisibleNodes,
      selectNode,
      clearSelection,
      selectVisibleNode,
      selectParentNode,
      selectAllNodes,
      setHoveredPath: (hovered) => {
        if (latest.current.hovered !== hovered) update(() => ({ hovered }))
      },
      revealPathInTree,
    }),
    [state.active, state.selected, state.anchor, state.cleared, state.hovered, update, selectedVisibleNodes, selectNode, clearSelection, selectVisibleNode, selectParentNode, selectAllNodes, revealPathInTree],
  )
  const clipboard = useMemo<FileClipboardValue>(
    () => ({ clipboard: state.clipboard, copyNode, copySelectedNodes, duplicateNode, pasteIntoActive }),
    [state.clipboard, copyNode, copySelectedNodes, duplicateNode, pasteIntoActive],
  )
  const editing = useMemo<FileEditingValue>(
    () => ({
      creating: state.creating,
      newName: state.newName,
      setNewName: (newName) => update(() => ({ newName })),
      startCreating,
      commitCreating,
      cancelCreating,
      renaming: state.renaming,
      renameValue: state.renameValue,
      setRenameValue: (renameValue) => update(() => ({ renameValue })),
      startRenaming,
      commitRenaming,
      cancelRenaming,
      deleteNode,
      deleteSelectedNodes,
      undoDelete: (inTextField) => trash.undoDelete(inTextField),
      noteTextInput: () => trash.noteTextInput(),
      revealNode,
    }),
    [state.creating, state.newName, state.renaming, state.renameValue, update, startCreating, commitCreating, cancelCreating, startRenaming, commitRenaming, cancelRenaming, deleteNode, deleteSelectedNodes, trash, revealNode],
  )
  return (
    <TreeContext.Provider value={tree}>
      <SelectionContext.Provider value={selection}>
        <ClipboardContext.Provider value={clipboard}>
          <EditingContext.Provider value={editing}>
            <DragContext.Provider value={drag}>{children}</DragContext.Provider>
          </EditingContext.Provider>
        </ClipboardContext.Provider>
      </SelectionContext.Provider>
    </TreeContext.Provider>
  )
}
