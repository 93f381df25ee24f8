import { createContext, useCallback, useContext, useEffect, useMemo, useRef, useState, type ReactNode } from "react"
import { setConversionHost } from "../document"
import { fs } from "../framework"
import { closeTransientMenus, displayName, ImageView, UnsupportedView, useMenuEvent, useOpenedFiles } from "../shell"
import { resolveWorkspacePath, setFileOperationsHost } from "./fileOperations"
import { normalizePath } from "./normalizePath"
import { provideOpenPaths, settleOpenPaths } from "./openDocuments"
import { getProjectTabs, getRecentFolders, getRootPath, onRootFolderRenamed, onRootPathChange, saveProjectTabs, type ProjectTabs } from "./projectStore"
import {
  activateTab,
  addTab,
  closeTab,
  closeTabsInside,
  cycleTab,
  emptyTabs,
  moveTab,
  rebaseTabs,
  savedTabs,
  tabKindFor,
  type TabRecord,
  type TabsState,
} from "./tabs"

export interface WindowsValue {
  /** The tabs in strip order. */
  readonly windows: readonly TabRecord[]
  /** The active tab's id; "" when none is active. */
  readonly activeId: string
  readonly activeWindow: TabRecord | undefined
  setActiveId(id: string): void
  /** Opens the file in a tab of its kind, or activates its tab when it is open already. */
  openFile(path: string, name: string): void
  closeWindow(id: string): void
  moveWindow(id: string, index: number): void
  /**
   * Closes every tab of a deleted file or folder. Their documents are settled first: one whose file is
   * gone packs nothing more and keeps its working copy; call `flushOpenPaths` before deleting.
   */
  closeDeletedPath(path: string): Promise<void>
  closeAllWindows(): void
  /** Follows a rename or move on disk, settling the documents at the old path first, as `closeDeletedPath` does. */
  renameOpenPath(oldPath: string, newPath: string, name?: string): Promise<void>
}

const WindowsContext = createContext<WindowsValue | null>(null)
WindowsContext.displayName = "WindowsContext"

export function useWindows(): WindowsValue {
  const value = useContext(WindowsContext)
  if (!value) throw new Error("useWindows must be used within a WindowsProvider")
  return value
}

interface ProviderState {
  readonly tabs: TabsState
  /** The project the tabs belong to: undefined until the stored root was read, null for no folder. */
  readonly root: string | null | undefined
  /** Set while one project's tabs are replaced by another's: nothing is saved then. */
  readonly switching: boolean
  /** Set once the first project's tabs were restored. */
  readonly ready: boolean
}

type Action =
  | { readonly type: "tabs"; readonly change: (tabs: TabsState) => TabsState }
  | { readonly type: "switch" }
  | { readonly type: "loaded"; readonly root: string | null }
  | { readonly type: "renamed"; readonly oldRoot: string; readonly root: string }

function reduce(state: ProviderState, action: Action): ProviderState {
  switch (action.type) {
    case "tabs": {
      const tabs = action.change(state.tabs)
      return tabs === state.tabs ? state : { ...state, tabs }
    }
    case "switch":
      return { ...state, switching: true, tabs: emptyTabs }
    case "loaded":
      return { ...state, root: action.root, switching: false, ready: true }
    case "renamed":
      return { ...state, root: action.root, tabs: rebaseTabs(state.tabs, action.oldRoot, action.root) }
  }
}

function tabFor(path: string, name: string): TabRecord {
  const id = normalizePath(path)
  const title = displayName(name)
  const { kind, view } = tabKindFor(id)
  const content = view === "image" ? <ImageView path={id} name={title} /> : view === "unsupported" ? <UnsupportedView /> : undefined
  return { id, title, kind, path: id, content }
}

// A failing existence check counts as present: only a file known to be gone is left out.
async function presentTabs(stored: ProjectTabs | null): Promise<ProjectTabs | null> {
  if (!stored) return null
  const present = await Promise.all(stored.tabs.map((tab) => fs.exists(normalizePath(tab.path)).catch(() => true)))
  return { tabs: stored.tabs.filter((_, index) => present[index]), activePath: stored.activePath }
}

/**
 * Owns the open tabs of the project: restores each project's tabs when it opens, saves them as they
 * change, opens the files the system hands over once the restore is done, and answers the tab items
 * of the application menu.
 */
export function WindowsProvider({
  children,
  beforeOpenedFiles,
}: {
  readonly children: ReactNode
  /**
   * Work that opens a project of its own at start (the first start's welcome project): the files handed
   * over by the system are opened only once it has finished and that project's tabs are restored, so
   * that its restore does not close them.
   */
  readonly beforeOpenedFiles?: () => Promise<unknown>
}) {
  // The state is changed in a ref first, so that the restore's steps and the menu handlers, which run
  // between renders, always read what the last change left; the render follows.
  const latest = useRef<ProviderState>({ tabs: emptyTabs, root: undefined, switching: false, ready: false })
  const [state, setState] = useState(latest.current)
  const dispatch = useCallback((action: Action) => {
    latest.current = reduce(latest.current, action)
    setState(latest.current)
  }, [])

  const change = useCallback((change: (tabs: TabsState) => TabsState, menus = true) => {
    if (menus) closeTransientMenus()
    dispatch({ type: "tabs", change })
  }, [dispatch])

  const openFile = useCallback((path: string, name: string) => change((tabs) => addTab(tabs, tabFor(path, name))), [change])
  const setActiveId = useCallback((id: string) => change((tabs) => activateTab(tabs, id)), [change])
  const closeWindow = useCallback((id: string) => change((tabs) => closeTab(tabs, id)), [change])
  const moveWindow = useCallback((id: string, index: number) => change((tabs) => moveTab(tabs, id, index), false), [change])
  const closeAllWindows = useCallback(() => change(() => emptyTabs), [change])
  const closeDeletedPath = useCallback(
    async (path: string) => {
      await settleOpenPaths(path)
      change((tabs) => closeTabsInside(tabs, path))
    },
    [change],
  )
  const renameOpenPath = useCallback(
    async (oldPath: string, newPath: string, name?: string) => {
      await settleOpenPaths(oldPath)
      change((tabs) => rebaseTabs(tabs, oldPath, newPath, name))
    },
    [change],
  )

  // The file operations and the renames of project folders wait for these documents before a move.
  useEffect(() => {
    const documentPaths = () => latest.current.tabs.windows.filter((window) => window.kind !== "content").map((window) => window.path)
    const withdraw = provideOpenPaths(documentPaths)
    const previous = setFileOperationsHost({ getRootPath, openDocumentPaths: documentPaths })
    const previousConversion = setConversionHost({ getRootPath, resolveWorkspacePath })
    return () => {
      withdraw()
      setFileOperationsHost(previous)
      setConversionHost(previousConversion)
    }
  }, [])

  // Root changes are handled one after another, each to its end, in the order they came.
  const queue = useRef<Promise<void>>(Promise.resolve())
  const [holdingOpenedFiles, setHoldingOpenedFiles] = useState(beforeOpenedFiles !== undefined)
  useEffect(() => {
    if (!beforeOpenedFiles) return
    let live = true
    void beforeOpenedFiles()
      .catch(() => {})
      .then(() => {
        // The root change it made was queued before it finished: release the files after that restore.
        queue.current = queue.current.then(() => {
          if (live) setHoldingOpenedFiles(false)
        })
      })
    return () => {
      live = false
    }
  }, [beforeOpenedFiles])
  useEffect(() => {
    let live = true
    const load = async (root: string | null) => {
      const previous = latest.current.root
      if (previous !== undefined) {
        const leaving = savedTabs(latest.current.tabs)
        closeTransientMenus()
        dispatch({ type: "switch" })
        if (previous !== null) await saveProjectTabs(previous, leaving, await getRecentFolders())
      }
      const stored = root === null ? null : await presentTabs(await getProjectTabs(root))
      if (!live) return
      dispatch({ type: "loaded", root })
      if (!stored) return
      for (const tab of [...stored.tabs].reverse()) openFile(tab.path, tab.title)
      const active = stored.activePath
      if (active !== null) setActiveId(normalizePath(active))
    }
    const enqueue = (work: () => Promise<void>) => {
      queue.current = queue.current.then(work).catch((error: unknown) => console.error("Couldn't restore the project's tabs:", error))
    }
    enqueue(async () => load(await getRootPath()))
    const detachRoot = onRootPathChange((root) => enqueue(() => load(root)))
    const detachRename = onRootFolderRenamed((oldPath, newPath) =>
      enqueue(async () => {
        await settleOpenPaths(oldPath)
        dispatch({ type: "renamed", oldRoot: oldPath, root: normalizePath(newPath) })
      }),
    )
    return () => {
      live = false
      detachRoot()
      detachRename()
    }
  }, [dispatch, openFile, setActiveId])

  // Saved after every change, unless no folder is open or a switch is under way (no pruning here).
  const { root, switching, ready, tabs } = state
  useEffect(() => {
    if (root === undefined || root === null || switching) return
    void saveProjectTabs(root, savedTabs(tabs))
  }, [root, switching, tabs])

  useOpenedFiles(openFile, ready && !holdingOpenedFiles)

  useMenuEvent("menu:close-tab", () => {
    const active = latest.current.tabs.activeId
    if (active !== "") closeWindow(active)
  })
  useMenuEvent("menu:show-next-tab", () => change((current) => cycleTab(current, 1)))
  useMenuEvent("menu:show-previous-tab", () => change((current) => cycleTab(current, -1)))

  const value = useMemo<WindowsValue>(
    () => ({
      windows: tabs.windows,
      activeId: tabs.activeId,
      activeWindow: tabs.windows.find((window) => window.id === tabs.activeId),
      setActiveId,
      openFile,
      closeWindow,
      moveWindow,
      closeDeletedPath,
      closeAllWindows,
      renameOpenPath,
    }),
    [tabs, setActiveId, openFile, closeWindow, moveWindow, closeDeletedPath, closeAllWindows, renameOpenPath],
  )
  return <WindowsContext.Provider value={value}>{children}</WindowsContext.Provider>
}
