// The explorer panel: the header with the open folder's name and its buttons, and the tree with its rows,
// inline inputs, context menus and keyboard keys.
import { useCallback, useEffect, useLayoutEffect, useRef, useState, type KeyboardEvent as ReactKeyboardEvent, type MouseEvent as ReactMouseEvent, type ReactNode } from "react"
import { createPortal } from "react-dom"
import { Button, cn, displayName, formatShortcut, Icon, matchesShortcut, shortcutAction, type ShortcutId } from "../shell"
import { fileTypeIconName } from "./ExplorerIcon"
import { FileIcon } from "./FileIcon"
import { modalIsOpen, useFileClipboard, useFileEditing, useFileSelection, useFileTree } from "./FileTreeProvider"
import type { TreeNode } from "./fileTree"
import { useWindows } from "./WindowsProvider"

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

function CreationRow({ depth }: { readonly depth: number }) {
  const { creating, newName, setNewName, commitCreating, cancelCreating } = useFileEditing()
  if (!creating) return null
  return (
    <div className="flex h-6 items-center gap-1.5 px-2" data-creation-row={creating.kind}>
      <Guides depth={depth} />
      <FileIcon iconName={creating.kind === "file" ? "text" : "folder-closed"} path="" isDirectory size={16} />
      <RenameInput
        value={newName}
        onChange={setNewName}
        placeholder={creating.kind === "file" ? "New file" : "New folder"}
        onCommit={() => void commitCreating()}
        onCancel={cancelCreating}
        onBlurAction={newName.trim() ? "commit" : "cancel"}
      />
    </div>
  )
}

interface RowProps {
  readonly node: TreeNode
  readonly depth: number
  readonly onMenu: (event: ReactMouseEvent, node: TreeNode) => void
}

function Children({ folder, depth, open, onMenu }: { readonly folder: string; readonly depth: number; readonly open: boolean; readonly onMenu: RowProps["onMenu"] }) {
  const { childrenByPath } = useFileTree()
  const { creating } = useFileEditing()
  // After collapsing, the rows stay a moment for the closing animation.
  const [shown, setShown] = useState(open)
  useEffect(() => {
    if (open) {
      setShown(true)
      return
    }
    const timer = setTimeout(() => setShown(false), collapseDelayMs)
    return () => clearTimeout(timer)
  }, [open])
  const nodes = childrenByPath.get(folder)
  if (!shown || !nodes) return null
  return (
    <div role="group" data-children-of={folder} data-closing={open ? undefined : ""}>
      {creating?.parentPath === folder && <CreationRow depth={depth} />}
      {nodes.map((node) => (
        <Row key={node.name} node={node} depth={depth} onMenu={onMenu} />
      ))}
    </div>
  )
}

function Row({ node, depth, onMenu }: RowProps) {
  const { expandedPaths, openNode } = useFileTree()
  const { selectedPaths, activeNode, selectionCleared, hoveredPath, setHoveredPath, selectNode } = useFileSelection()
  const { renaming, renameValue, setRenameValue, commitRenaming, cancelRenaming, startRenaming } = useFileEditing()
  const { activeWindow } = useWindows()
  const row = useRef<HTMLDivElement>(null)
  const open = node.isDirectory && expandedPaths.has(node.path)
  const inActiveTab = activeWindow?.path === node.path
  const highlighted = selectedPaths.size > 0 ? selectedPaths.has(node.path) : activeNode ? activeNode.path === node.path : !selectionCleared && inActiveTab
  const hovered = hoveredPath === node.path

  useEffect(() => {
    if (inActiveTab) row.current?.scrollIntoView?.({ block: "nearest" })
  }, [inActiveTab])

  const isRenaming = renaming?.path === node.path
  const icon = node.isDirectory ? (hovered ? null : open ? "folder-open" : "folder-closed") : fileTypeIconName(node.name)
  return (
    <>
      <div
        ref={row}
        role="treeitem"
        aria-selected={highlighted}
        aria-expanded={node.isDirectory ? open : undefined}
        data-path={node.path}
        data-selected={highlighted ? "" : undefined}
        className={cn("flex h-6 cursor-default items-center gap-1.5 rounded-md px-2 text-[13px] leading-5 text-main select-none", highlighted ? "bg-interactive-active" : "hover:bg-interactive")}
        onPointerEnter={() => setHoveredPath(node.path)}
        onPointerLeave={() => hovered && setHoveredPath(null)}
        onPointerDown={(event) => event.stopPropagation()}
        onClick={(event) => {
          if (isRenaming) return
          selectNode(node, event.shiftKey)
          if (!event.shiftKey) openNode(node)
        }}
        onDoubleClick={() => !isRenaming && startRenaming(node)}
        onContextMenu={(event) => onMenu(event, node)}
      >
        <Guides depth={depth} />
        {node.isDirectory && hovered ? (
          <Icon name={open ? "chevron-down" : "chevron-right"} size={16} className="shrink-0 text-secondary" />
        ) : (
          <FileIcon iconName={icon ?? undefined} path={node.path} isDirectory={node.isDirectory} size={16} />
        )}
        {isRenaming ? (
          <RenameInput value={renameValue} onChange={setRenameValue} onCommit={() => void commitRenaming()} onCancel={cancelRenaming} onBlurAction="commit" />
        ) : (
          <span className="min-w-0 flex-1 truncate" data-label="">
            {node.isDirectory ? node.name : displayName(node.name)}
          </span>
        )}
      </div>
      {node.isDirectory && <Children folder={node.path} depth={depth + 1} open={open} onMenu={onMenu} />}
    </>
  )
}

// ---- Keyboard ----

function inTextField(target: EventTarget | null): boolean {
  if (!(target instanceof HTMLElement)) return false
  return target.isContentEditable || target.tagName === "INPUT" || target.tagName === "TEXTAREA" || target.closest("[contenteditable='true']") !== null
}

function useExplorerKeys() {
  const tree = useFileTree()
  const selection = useFileSelection()
  const clipboard = useFileClipboard()
  const editing = useFileEditing()
  const latest = useRef({ tree, selection, clipboard, editing })
  latest.current = { tree, selection, clipboard, editing }
  useEffect(() => {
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
      if (is("newFile") || is("newFolder")) {
        if (tree.rootPath === null) return
        return run(editing.startCreating(is("newFile") ? "file" : "folder"))
      }
      if (field) return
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
    window.addEventListener("keydown", keyed)
    return () => window.removeEventListener("keydown", keyed)
  }, [])
}

// ---- Panel ----

function HeaderButton({ icon, title, onClick, disabled }: { readonly icon: "add-file" | "add-folder"; readonly title: string; readonly onClick: () => void; readonly disabled: boolean }) {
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

type OpenMenu = { readonly x: number; readonly y: number; readonly node: TreeNode | null }

/** The explorer panel's content. */
export function Explorer() {
  const tree = useFileTree()
  const { rootPath, childrenByPath, openNode, openFolder } = tree
  const { clearSelection, selectedPaths } = useFileSelection()
  const { copyNode, duplicateNode } = useFileClipboard()
  const editing = useFileEditing()
  const [menu, setMenu] = useState<OpenMenu | null>(null)
  const closeMenu = useCallback(() => setMenu(null), [])
  useExplorerKeys()

  const showMenu = (event: ReactMouseEvent, node: TreeNode | null) => {
    event.preventDefault()
    event.stopPropagation()
    setMenu({ x: event.clientX, y: event.clientY, node })
  }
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

  const folderName = rootPath === null ? "EXPLORER" : (rootPath.split(/[\\/]/).filter(Boolean).pop() ?? rootPath).toUpperCase()
  const rootNodes = rootPath === null ? undefined : childrenByPath.get(rootPath)
  const creatingAtRoot = editing.creating !== null && editing.creating.parentPath === rootPath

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
  else if (rootNodes && rootNodes.length === 0 && !creatingAtRoot) body = <EmptyFolder />
  else
    body = (
      <div
        role="tree"
        aria-multiselectable="true"
        data-explorer-tree=""
        className="min-h-full px-1 pb-8"
        onPointerDown={(event) => {
          if (event.button === 0 && !event.shiftKey) clearSelection()
        }}
        onContextMenu={(event) => showMenu(event, null)}
      >
        {creatingAtRoot && <CreationRow depth={0} />}
        {rootNodes?.map((node) => (
          <Row key={node.name} node={node} depth={0} onMenu={showMenu} />
        ))}
      </div>
    )

  return (
    <div className="group/explorer flex h-full min-h-0 flex-col" data-explorer="">
      <div className="flex h-9 shrink-0 items-center justify-between gap-2 px-3">
        <span className="min-w-0 truncate text-[11px] font-semibold tracking-wide text-secondary" title={rootPath ?? undefined} data-explorer-title="">
          {folderName}
        </span>
        <div className="flex shrink-0 items-center gap-0.5 opacity-0 transition-opacity group-hover/explorer:opacity-100 focus-within:opacity-100">
          <HeaderButton icon="add-file" title="New File" disabled={rootPath === null} onClick={() => editing.startCreating("file")} />
          <HeaderButton icon="add-folder" title="New Folder" disabled={rootPath === null} onClick={() => editing.startCreating("folder")} />
        </div>
      </div>
      <div className="min-h-0 flex-1 overflow-y-auto">{body}</div>
      {menu && <ContextMenu x={menu.x} y={menu.y} entries={menuEntries(menu.node)} onClose={closeMenu} />}
    </div>
  )
}
