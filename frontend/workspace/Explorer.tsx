// The explorer panel: the header with the open folder's name and its buttons, and the tree with its rows,
// inline inputs, context menus and keyboard keys.
import { memo, useCallback, useEffect, useLayoutEffect, useMemo, useRef, useState, type KeyboardEvent as ReactKeyboardEvent, type MouseEvent as ReactMouseEvent, type ReactNode } from "react"
import { createPortal } from "react-dom"
import { Button, cn, dirname, displayName, formatShortcut, Icon, isInside, matchesShortcut, shortcutAction, type ShortcutId } from "../shell"
import { dropRootAttribute, dropRowAttribute, dropTargetAttribute } from "../shell/dragDrop"
import { fileTypeIconName } from "../shell/ExplorerIcon"
import { useExplorerRowStatus, type ExplorerRowStatus } from "./explorerRowStatus"
import { FileIcon } from "./FileIcon"
import { ghostOffsetPx } from "./fileDrag"
import { modalIsOpen, useFileClipboard, useFileDrag, useFileEditing, useFileSelection, useFileTree } from "./FileTreeProvider"
import { treeRows, type TreeNode } from "./fileTree"
import { useWindows } from "./WindowsProvider"
import { SearchField, SearchResults, useExplorerSearch } from "./SearchPanel"

/** How long a collapsed folder's rows stay for the closing animation. */
export const collapseDelayMs = 160

export interface RenameInputProps {
  readonly value: string
  readonly onChange: (value: string) => void
  readonly onCommit: () => void
  readonly onCancel: () => void
  /** What leaving the input without Enter or Escape does. */
  readonly onBlurAction: "commit" | "cancel"
  readonly placeholder?: string
  readonly selectOnFocus?: boolean
  readonly className?: string
}

/**
 * An inline name field: focuses itself when shown; Enter commits and Escape cancels, neither reaching
 * other key handlers; leaving it otherwise takes its blur action.
 */
export function RenameInput({ value, onChange, onCommit, onCancel, onBlurAction, placeholder, selectOnFocus = false, className }: RenameInputProps) {
  const input = useRef<HTMLInputElement>(null)
  const ending = useRef<"commit" | "cancel" | null>(null)
  useLayoutEffect(() => {
    const element = input.current
    if (!element) return
    element.focus()
    if (selectOnFocus) element.select()
    else element.setSelectionRange(element.value.length, element.value.length)
  }, [selectOnFocus])
  const keyed = (event: ReactKeyboardEvent<HTMLInputElement>) => {
    event.stopPropagation()
    event.nativeEvent.stopImmediatePropagation()
    if (event.key !== "Enter" && event.key !== "Escape") return
    event.preventDefault()
    ending.current = event.key === "Enter" ? "commit" : "cancel"
    input.current?.blur()
  }
  return (
    <input
      ref={input}
      value={value}
      placeholder={placeholder}
      spellCheck={false}
      className={cn("h-5 min-w-0 flex-1 rounded-[4px] border border-blue-500 bg-main px-1 text-[13px] leading-5 text-main outline-none", className)}
      onChange={(event) => onChange(event.target.value)}
      onKeyDown={keyed}
      onKeyUp={(event) => event.stopPropagation()}
      onPointerDown={(event) => event.stopPropagation()}
      onClick={(event) => event.stopPropagation()}
      onDoubleClick={(event) => event.stopPropagation()}
      onBlur={() => {
        const how = ending.current ?? onBlurAction
        ending.current = null
        if (how === "commit") onCommit()
        else onCancel()
      }}
    />
  )
}

// ---- Context menu ----

interface MenuItem {
  readonly label: string
  readonly shortcut?: string
  readonly action: () => void
}

type MenuEntry = MenuItem | "divider"

function ContextMenu({ x, y, entries, onClose }: { readonly x: number; readonly y: number; readonly entries: readonly MenuEntry[]; readonly onClose: () => void }) {
  const panel = useRef<HTMLDivElement>(null)
  const [place, setPlace] = useState({ left: x, top: y })
  useLayoutEffect(() => {
    const element = panel.current
    if (!element) return
    const { width, height } = element.getBoundingClientRect()
    setPlace({ left: Math.max(4, Math.min(x, window.innerWidth - width - 4)), top: Math.max(4, Math.min(y, window.innerHeight - height - 4)) })
  }, [x, y])
  useEffect(() => {
    const pressed = (event: Event) => {
      if (!panel.current?.contains(event.target as Node)) onClose()
    }
    const keyed = (event: KeyboardEvent) => {
      if (event.key === "Escape") {
        event.stopPropagation()
        onClose()
      }
    }
    document.addEventListener("pointerdown", pressed, true)
    window.addEventListener("keydown", keyed, true)
    window.addEventListener("blur", onClose)
    return () => {
      document.removeEventListener("pointerdown", pressed, true)
      window.removeEventListener("keydown", keyed, true)
      window.removeEventListener("blur", onClose)
    }
  }, [onClose])
  return createPortal(
    <div ref={panel} role="menu" data-explorer-menu="" className="dropdown-list fixed z-[19999] w-56 py-1" style={place}>
      {entries.map((entry, index) =>
        entry === "divider" ? (
          <div key={index} role="separator" className="my-1 h-px bg-[var(--color-border-main,#e4e4e7)]" />
        ) : (
          <button
            key={entry.label}
            type="button"
            role="menuitem"
            className="dropdown-cell flex w-full items-center justify-between gap-3"
            onClick={() => {
              onClose()
              entry.action()
            }}
          >
            <span>{entry.label}</span>
            {entry.shortcut && <span className="text-xs text-secondary">{entry.shortcut}</span>}
          </button>
        ),
      )}
    </div>,
    document.body,
  )
}

// ---- Rows ----

/** The height of one row, in px: only the rows in and near the scrolled view are drawn. */
export const rowHeight = 24
const overscanRows = 20

function Guides({ depth }: { readonly depth: number }) {
  return (
    <>
      {Array.from({ length: depth }, (_, index) => (
        <span key={index} className="relative h-full w-3 shrink-0" aria-hidden="true">
          <span className="absolute inset-y-0 left-[7px] w-px bg-[var(--color-border-main,#e4e4e7)]" />
        </span>
      ))}
    </>
  )
}

function CreationRow({ depth, entry }: { readonly depth: number; readonly entry: "file" | "folder" }) {
  const { newName, setNewName, commitCreating, cancelCreating } = useFileEditing()
  return (
    <div className="flex h-6 items-center gap-1.5 px-2" data-creation-row={entry}>
      <Guides depth={depth} />
      <FileIcon iconName={entry === "file" ? "text" : "folder-closed"} path="" isDirectory size={16} />
      <RenameInput
        value={newName}
        onChange={setNewName}
        placeholder={entry === "file" ? "New file" : "New folder"}
        onCommit={() => void commitCreating()}
        onCancel={cancelCreating}
        onBlurAction={newName.trim() ? "commit" : "cancel"}
      />
    </div>
  )
}

/** What a row asks of the explorer; one object for the panel's life, so that unchanged rows are not drawn again. */
interface RowActions {
  press(node: TreeNode, shift: boolean): void
  startDrag(node: TreeNode, event: { readonly clientX: number; readonly clientY: number }): void
  isClickSuppressed(): boolean
  rename(node: TreeNode): void
  hover(path: string | null): void
  menu(event: ReactMouseEvent, node: TreeNode): void
  setRenameValue(value: string): void
  commitRenaming(): void
  cancelRenaming(): void
}

interface RowProps {
  readonly node: TreeNode
  readonly depth: number
  readonly open: boolean
  readonly highlighted: boolean
  /** The row is the drag's candidate folder or lies in it. */
  readonly dropHighlighted: boolean
  /** A drag runs: rows do not light up under the pointer. */
  readonly dragging: boolean
  readonly hovered: boolean
  readonly closing: boolean
  /** The input's text while this row is being renamed, else null. */
  readonly renameValue: string | null
  readonly actions: RowActions
}

/** The assistant's mark at the end of a file row: three dots while it edits the file, else one dot. */
function AiStatusMark({ status }: { readonly status: ExplorerRowStatus }) {
  const label = status === "editing" ? "AI is editing this file" : "AI changes awaiting review"
  return (
    <span role="img" aria-label={label} title={label} className="flex shrink-0 items-center gap-0.5" data-ai-status={status}>
      {(status === "editing" ? [0, 1, 2] : [0]).map((dot) => (
        <span key={dot} className="size-1 rounded-full bg-blue-500" />
      ))}
    </span>
  )
}

const Row = memo(function Row({ node, depth, open, highlighted, dropHighlighted, dragging, hovered, closing, renameValue, actions }: RowProps) {
  const renaming = renameValue !== null
  const documentStatus = useExplorerRowStatus(node.path)
  const aiStatus = node.isDirectory ? null : documentStatus
  const icon = node.isDirectory ? (open ? "folder-open" : "folder-closed") : fileTypeIconName(node.name)
  return (
    <div
      role="treeitem"
      aria-selected={highlighted}
      aria-expanded={node.isDirectory ? open : undefined}
      aria-level={depth + 1}
      data-path={node.path}
      data-selected={highlighted ? "" : undefined}
      data-closing={closing ? "" : undefined}
      data-drop-highlighted={dropHighlighted ? "" : undefined}
      {...{ [dropTargetAttribute]: node.isDirectory ? node.path : dirname(node.path), [dropRowAttribute]: node.path }}
      className={cn(
        "flex h-6 cursor-default items-center gap-1.5 rounded-md px-2 text-[13px] leading-5 text-main select-none",
        highlighted ? "bg-interactive-active" : dropHighlighted ? "bg-blue-500/10" : !dragging && "hover:bg-interactive",
        closing && "opacity-0 transition-opacity duration-150",
      )}
      onPointerEnter={() => actions.hover(node.path)}
      onPointerLeave={() => actions.hover(null)}
      onPointerDown={(event) => {
        event.stopPropagation()
        if (event.button === 0 && !event.shiftKey) actions.startDrag(node, event)
      }}
      onClick={(event) => {
        if (!renaming && !actions.isClickSuppressed()) actions.press(node, event.shiftKey)
      }}
      onDoubleClick={() => !renaming && actions.rename(node)}
      onContextMenu={(event) => actions.menu(event, node)}
    >
      <Guides depth={depth} />
      {node.isDirectory && hovered ? (
        <Icon name={open ? "chevron-down" : "chevron-right"} size={16} className="shrink-0 text-secondary" />
      ) : (
        <FileIcon iconName={icon} path={node.path} isDirectory={node.isDirectory} size={16} />
      )}
      {renaming ? (
        <RenameInput value={renameValue} onChange={actions.setRenameValue} onCommit={actions.commitRenaming} onCancel={actions.cancelRenaming} onBlurAction="commit" />
      ) : (
        <span className={cn("min-w-0 flex-1 truncate", aiStatus === "reviewing" && "text-blue-500")} data-label="">
          {node.isDirectory ? node.name : displayName(node.name)}
        </span>
      )}
      {aiStatus && <AiStatusMark status={aiStatus} />}
    </div>
  )
})

/** The folders collapsed in the last moments, whose rows stay for the closing animation. */
function useClosingFolders(expanded: ReadonlySet<string>): ReadonlySet<string> {
  const [closing, setClosing] = useState<ReadonlySet<string>>(new Set())
  const previous = useRef(expanded)
  const timers = useRef(new Set<ReturnType<typeof setTimeout>>())
  useEffect(() => {
    const collapsed = [...previous.current].filter((path) => !expanded.has(path))
    previous.current = expanded
    if (collapsed.length === 0) return
    setClosing((current) => new Set([...current, ...collapsed]))
    const timer = setTimeout(() => {
      timers.current.delete(timer)
      setClosing((current) => new Set([...current].filter((path) => !collapsed.includes(path))))
    }, collapseDelayMs)
    timers.current.add(timer)
  }, [expanded])
  useEffect(() => () => timers.current.forEach(clearTimeout), [])
  return closing
}

// ---- Keyboard ----

function inTextField(target: EventTarget | null): boolean {
  if (!(target instanceof HTMLElement)) return false
  return target.isContentEditable || target.tagName === "INPUT" || target.tagName === "TEXTAREA" || target.closest("[contenteditable='true']") !== null
}

// The keys that act on the tree's entries act only while the writer is in the explorer: it holds the
// focus, or it was the last place pressed. Elsewhere (after a click on a tab or the page switch)
// Backspace would ask to trash the document open beside it.
function inExplorer(element: EventTarget | null): boolean {
  return element instanceof Element && element.closest("[data-explorer]") !== null
}

function useExplorerKeys() {
  const tree = useFileTree()
  const selection = useFileSelection()
  const clipboard = useFileClipboard()
  const editing = useFileEditing()
  const latest = useRef({ tree, selection, clipboard, editing })
  latest.current = { tree, selection, clipboard, editing }
  useEffect(() => {
    let pressedInExplorer = false
    const pressed = (event: PointerEvent) => {
      pressedInExplorer = inExplorer(event.target)
    }
    const keyed = (event: KeyboardEvent) => {
      const { tree, selection, clipboard, editing } = latest.current
      if (event.defaultPrevented) return
      if (event.repeat && (event.ctrlKey || event.metaKey)) return
      if (editing.creating || editing.renaming || modalIsOpen()) return
      const is = (id: ShortcutId) => matchesShortcut(event, id)
      const field = inTextField(event.target)
      const active = selection.activeNode
      const run = (ran: boolean | void) => {
        if (ran !== false) event.preventDefault()
      }
      // Without a folder, creating says where to begin.
      if (is("newFile") || is("newFolder")) return run(editing.startCreating(is("newFile") ? "file" : "folder"))
      if (field || !(pressedInExplorer || inExplorer(document.activeElement))) return
      if (is("selectAllNodes")) return tree.rootPath !== null && run(selection.selectAllNodes())
      if (is("revealNode")) return active && run(editing.revealNode(active))
      if (is("copyNode")) {
        if (!active || (window.getSelection()?.toString() ?? "") !== "") return
        return run(selection.selectedPaths.size > 1 ? clipboard.copySelectedNodes() : clipboard.copyNode(active))
      }
      if (is("pasteNode")) return clipboard.clipboard.length > 0 && run(void clipboard.pasteIntoActive())
      if (is("selectNext") || is("extendSelectionDown")) return run(selection.selectVisibleNode(1, event.shiftKey))
      if (is("selectPrevious") || is("extendSelectionUp")) return run(selection.selectVisibleNode(-1, event.shiftKey))
      if (!active) return
      if (is("expandFolder")) {
        if (!active.isDirectory) return
        selection.selectNode(active)
        if (!tree.expandedPaths.has(active.path)) void tree.expand(active.path)
        else {
          const first = tree.childrenByPath.get(active.path)?.[0]
          if (first) selection.selectNode(first)
        }
        return run()
      }
      if (is("collapseFolder")) {
        if (active.isDirectory && tree.expandedPaths.has(active.path)) {
          selection.selectNode(active)
          void tree.toggleExpanded(active.path)
          return run()
        }
        return run(selection.selectParentNode())
      }
      if (is("openNode")) return run(tree.openNode(active))
      if (is("renameNode")) return run(editing.startRenaming(active))
      if (is("deleteNode")) return run(void (selection.selectedPaths.size > 1 ? editing.deleteSelectedNodes() : editing.deleteNode(active)))
    }
    // In the capture phase: the rows stop their presses from reaching the window.
    window.addEventListener("pointerdown", pressed, true)
    window.addEventListener("keydown", keyed)
    return () => {
      window.removeEventListener("pointerdown", pressed, true)
      window.removeEventListener("keydown", keyed)
    }
  }, [])
}

// ---- Panel ----

function HeaderButton({ icon, title, onClick, disabled }: { readonly icon: "search" | "add-file" | "add-folder"; readonly title: string; readonly onClick: () => void; readonly disabled: boolean }) {
  return <Button variant="transparent" size="xs" icon={icon} title={title} tooltip={title} disabled={disabled} onClick={onClick} />
}

function EmptyFolder() {
  const { startCreating } = useFileEditing()
  const item = (kind: "file" | "folder", id: ShortcutId): ReactNode => (
    <Button variant="secondary" size="s" icon={kind === "file" ? "add-file" : "add-folder"} onClick={() => startCreating(kind)} contentPosition="space-between" fullWidth>
      <span className="flex w-full items-center justify-between gap-4">
        <span>{shortcutAction(id)}</span>
        <span className="text-xs text-secondary">{formatShortcut(id)}</span>
      </span>
    </Button>
  )
  return (
    <div className="flex flex-col gap-2 p-3" data-explorer-empty="">
      {item("file", "newFile")}
      {item("folder", "newFolder")}
    </div>
  )
}

/** The chip that follows the pointer during a drag: the pressed node, and how many more go with it. */
function DragGhost() {
  const { draggedNode, draggedCount, dragPosition } = useFileDrag()
  if (!draggedNode || !dragPosition) return null
  const icon = draggedNode.isDirectory ? "folder-closed" : fileTypeIconName(draggedNode.name)
  return createPortal(
    <div
      data-file-drag-ghost=""
      className="pointer-events-none fixed z-[20000] flex max-w-60 items-center gap-1.5 rounded-md bg-secondary px-2 py-1 text-[13px] text-main shadow-s"
      style={{ left: dragPosition.x + ghostOffsetPx, top: dragPosition.y + ghostOffsetPx }}
    >
      <FileIcon iconName={icon} path={draggedNode.path} isDirectory={draggedNode.isDirectory} size={16} />
      <span className="min-w-0 truncate">{draggedNode.isDirectory ? draggedNode.name : displayName(draggedNode.name)}</span>
      {draggedCount > 1 && <span className="rounded-full bg-blue-500 px-1.5 text-[11px] leading-4 text-white">+{draggedCount - 1}</span>}
    </div>,
    document.body,
  )
}

type OpenMenu = { readonly x: number; readonly y: number; readonly node: TreeNode | null }

/** The explorer panel's content. */
export function Explorer() {
  const tree = useFileTree()
  const { rootPath, childrenByPath, expandedPaths, openNode, openFolder } = tree
  const selection = useFileSelection()
  const { clearSelection, selectedPaths, activeNode, selectionCleared, hoveredPath } = selection
  const { copyNode, duplicateNode } = useFileClipboard()
  const editing = useFileEditing()
  const drag = useFileDrag()
  const { activeWindow } = useWindows()
  const [menu, setMenu] = useState<OpenMenu | null>(null)
  const search = useExplorerSearch(rootPath)
  const closeMenu = useCallback(() => setMenu(null), [])
  useExplorerKeys()

  const showMenu = useCallback((event: ReactMouseEvent, node: TreeNode | null) => {
    event.preventDefault()
    event.stopPropagation()
    setMenu({ x: event.clientX, y: event.clientY, node })
  }, [])
  const revealLabel = shortcutAction("revealNode")
  const menuEntries = (node: TreeNode | null): MenuEntry[] =>
    node
      ? [
          { label: "Open", action: () => openNode(node) },
          { label: "Copy", action: () => copyNode(node) },
          { label: "Duplicate", action: () => void duplicateNode(node) },
          { label: "Rename", action: () => editing.startRenaming(node) },
          { label: "Delete", action: () => void (selectedPaths.size > 1 && selectedPaths.has(node.path) ? editing.deleteSelectedNodes() : editing.deleteNode(node)) },
          "divider",
          { label: revealLabel, action: () => editing.revealNode(node) },
        ]
      : [
          { label: "New file", shortcut: formatShortcut("newFile"), action: () => editing.startCreating("file", rootPath ?? undefined) },
          { label: "New folder", shortcut: formatShortcut("newFolder"), action: () => editing.startCreating("folder", rootPath ?? undefined) },
          "divider",
          { label: revealLabel, action: () => editing.revealNode(null) },
        ]

  // The rows' actions read the latest contexts through a ref, so that the object itself never changes.
  const latest = useRef({ selection, editing, drag, openNode, showMenu })
  latest.current = { selection, editing, drag, openNode, showMenu }
  const actions = useMemo<RowActions>(
    () => ({
      press: (node, shift) => {
        latest.current.selection.selectNode(node, shift)
        if (!shift) latest.current.openNode(node)
      },
      startDrag: (node, event) => {
        if (latest.current.editing.renaming === null) latest.current.drag.startDrag(node, dirname(node.path), event)
      },
      isClickSuppressed: () => latest.current.drag.isClickSuppressed(),
      rename: (node) => latest.current.editing.startRenaming(node),
      hover: (path) => latest.current.selection.setHoveredPath(path),
      menu: (event, node) => latest.current.showMenu(event, node),
      setRenameValue: (value) => latest.current.editing.setRenameValue(value),
      commitRenaming: () => void latest.current.editing.commitRenaming(),
      cancelRenaming: () => latest.current.editing.cancelRenaming(),
    }),
    [],
  )

  const closing = useClosingFolders(expandedPaths)
  const rows = useMemo(() => treeRows(rootPath, childrenByPath, expandedPaths, closing, editing.creating), [rootPath, childrenByPath, expandedPaths, closing, editing.creating])

  // Only the rows in and near the scrolled view are drawn.
  const scroller = useRef<HTMLDivElement>(null)
  const [view, setView] = useState({ top: 0, height: 0 })
  const measure = useCallback(() => {
    const element = scroller.current
    if (element) setView((current) => (current.top === element.scrollTop && current.height === element.clientHeight ? current : { top: element.scrollTop, height: element.clientHeight }))
  }, [])
  useLayoutEffect(() => {
    measure()
    const element = scroller.current
    if (!element || typeof ResizeObserver === "undefined") return
    const observer = new ResizeObserver(measure)
    observer.observe(element)
    return () => observer.disconnect()
  }, [measure, rootPath])
  const height = view.height || window.innerHeight
  const first = Math.max(0, Math.floor(view.top / rowHeight) - overscanRows)
  const last = Math.min(rows.length, Math.ceil((view.top + height) / rowHeight) + overscanRows)

  // Brings a row into view at the nearest edge.
  const reveal = useCallback((index: number) => {
    const element = scroller.current
    if (!element || index < 0) return
    const top = index * rowHeight
    if (top < element.scrollTop) element.scrollTop = top
    else if (top + rowHeight > element.scrollTop + element.clientHeight && element.clientHeight > 0) element.scrollTop = top + rowHeight - element.clientHeight
  }, [])
  const indexOf = (path: string | undefined) => (path === undefined ? -1 : rows.findIndex((row) => row.kind === "node" && row.node.path === path))
  // The active tab's row once it is listed, and the keyboard's active row whenever it moves.
  const activeTabPath = activeWindow?.path
  const tabIndex = indexOf(activeTabPath)
  const revealedTab = useRef<string | undefined>(undefined)
  useEffect(() => {
    if (tabIndex < 0 || revealedTab.current === activeTabPath) return
    revealedTab.current = activeTabPath
    reveal(tabIndex)
  }, [tabIndex, activeTabPath, reveal])
  const activeIndex = indexOf(activeNode?.path)
  useEffect(() => reveal(activeIndex), [activeNode, reveal])
  const creationIndex = rows.findIndex((row) => row.kind === "create")
  useEffect(() => reveal(creationIndex), [editing.creating, reveal])

  const rootNodes = rootPath === null ? undefined : childrenByPath.get(rootPath)
  // Marks the first commit that shows the open folder's listing, for the explorer's benchmark.
  const drawn = rootNodes !== undefined
  useLayoutEffect(() => {
    if (drawn) performance.mark("vellora:explorer-tree")
  }, [drawn, rootPath])

  const folderName = rootPath === null ? "EXPLORER" : (rootPath.split(/[\\/]/).filter(Boolean).pop() ?? rootPath).toUpperCase()
  const creatingAtRoot = editing.creating !== null && editing.creating.parentPath === rootPath
  const { dropDir } = drag
  const dragging = drag.draggedNode !== null || drag.externalDragActive
  const rootIsDropTarget = dropDir !== null && dropDir === rootPath
  const dropHighlightOf = (path: string) => dropDir !== null && !rootIsDropTarget && isInside(path, dropDir)
  const highlightOf = (path: string) =>
    selectedPaths.size > 0 ? selectedPaths.has(path) : activeNode ? activeNode.path === path : !selectionCleared && activeTabPath === path

  let body: ReactNode
  if (rootPath === null)
    body = (
      <div className="flex flex-col items-center gap-3 px-4 py-8 text-center" data-explorer-state="no-folder">
        <p className="text-sm text-secondary">No folder opened</p>
        <Button variant="primary" size="s" onClick={openFolder}>
          Open Folder
        </Button>
      </div>
    )
  else if (search.isOpen && search.hasQuery) body = <SearchResults search={search} />
  else if (rootNodes && rootNodes.length === 0 && !creatingAtRoot) body = <EmptyFolder />
  else
    body = (
      <div
        role="tree"
        aria-multiselectable="true"
        data-explorer-tree=""
        data-row-count={rows.length}
        data-drop-highlighted={rootIsDropTarget ? "" : undefined}
        className={cn("min-h-full rounded-md px-1", rootIsDropTarget && "bg-blue-500/10")}
        style={{ paddingTop: first * rowHeight, paddingBottom: (rows.length - last) * rowHeight + 32 }}
        onPointerDown={(event) => {
          if (event.button === 0 && !event.shiftKey) clearSelection()
        }}
        onContextMenu={(event) => showMenu(event, null)}
      >
        {rows.slice(first, last).map((row) =>
          row.kind === "create" ? (
            <CreationRow key="\0create" depth={row.depth} entry={row.entry} />
          ) : (
            <Row
              key={row.node.path}
              node={row.node}
              depth={row.depth}
              open={row.node.isDirectory && expandedPaths.has(row.node.path)}
              highlighted={highlightOf(row.node.path)}
              dropHighlighted={dropHighlightOf(row.node.path)}
              dragging={dragging}
              hovered={!dragging && hoveredPath === row.node.path}
              closing={row.closing}
              renameValue={editing.renaming?.path === row.node.path ? editing.renameValue : null}
              actions={actions}
            />
          ),
        )}
      </div>
    )

  return (
    <div className="group/explorer flex h-full min-h-0 flex-col" data-explorer="">
      <div className="flex h-9 shrink-0 items-center justify-between gap-2 px-3" data-explorer-header="">
        {search.isOpen ? (
          <SearchField search={search} />
        ) : (
          <span className="min-w-0 truncate text-[11px] font-semibold tracking-wide text-secondary" title={rootPath ?? undefined} data-explorer-title="">
            {folderName}
          </span>
        )}
        <div className="flex shrink-0 items-center gap-0.5 opacity-0 transition-opacity group-hover/explorer:opacity-100 focus-within:opacity-100">
          <HeaderButton icon="search" title="Search Files" disabled={rootPath === null} onClick={search.toggle} />
          <HeaderButton icon="add-file" title="New File" disabled={rootPath === null} onClick={() => editing.startCreating("file")} />
          <HeaderButton icon="add-folder" title="New Folder" disabled={rootPath === null} onClick={() => editing.startCreating("folder")} />
        </div>
      </div>
      <div
        ref={scroller}
        className="min-h-0 flex-1 overflow-y-auto"
        onScroll={measure}
        {...(rootPath === null ? {} : { [dropRootAttribute]: rootPath, [dropTargetAttribute]: rootPath })}
      >
        {body}
      </div>
      <DragGhost />
      {menu && <ContextMenu x={menu.x} y={menu.y} entries={menuEntries(menu.node)} onClose={closeMenu} />}
    </div>
  )
}
