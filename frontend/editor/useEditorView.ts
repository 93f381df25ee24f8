/**
 * Creates and owns the editor's ProseMirror view, with its plugins, its paste and drop handling, and
 * the image files dragged over the window from the system or the explorer.
 */
import type { Node, Slice } from "prosemirror-model"
import { EditorState, type Transaction } from "prosemirror-state"
import { EditorView } from "prosemirror-view"
import { useEffect, useLayoutEffect, useRef, type RefObject } from "react"
import { isImagePath } from "../shell/fileKind"
import type { TreeNode } from "../shell/treeNode"
import { useOptionalExplorerTransfer } from "../shell/dragDrop"
import { setEditorActivity, takesDocumentChange, type EditorActivity } from "./editorActivity"
import { createEditorPlugins, type EditorPluginOptions } from "./editorPlugins"
import { attachFileDrops } from "./fileDrops"
import { trackEditorFocus } from "./focus"
import { clipboardImageFile, firstImageFile, insertImageFromFile, insertImageFromPath, isEmptyPaste } from "./images"
import { createImageNodeView } from "./imageView"
import { createTaskItemView } from "./taskItemView"
import { attachMarginSelection } from "./plugins/marginSelection"
import { getSelectionContext, type SelectionContext } from "./selectionContext"

export interface EditorViewOptions extends Omit<EditorPluginOptions, "openLink"> {
  readonly initialDoc: Node
  /** Whether the editor's tab is the active one: only then is it editable and does it take changes. */
  readonly active?: boolean
  readonly onChange?: (doc: Node) => void
  readonly onSelectionChange?: (context: SelectionContext | null) => void
  readonly onViewChange?: (view: EditorView | null) => void
  /** Opens a link's address outside the program; answers whether it did. */
  readonly openLink: (href: string) => boolean
}

// The caret keeps clear of the bottom edge: a typed line never sits on the window's border. At the top it
// keeps clear of the scroller's fade band (3.5rem), over which the tab strip floats: Ctrl+Home or an arrow
// key brings its line back below the strip instead of 5 px from the scroller's edge, beneath the tabs.
const scrollMargin = { top: 56 + 5, left: 5, right: 5, bottom: 224 }

/**
 * When the selection covers the whole content of one aligned textblock and the pasted slice opens with a
 * block aligned otherwise, the block takes the pasted alignment. Answers whether it handled the paste.
 */
export function alignedPaste(view: EditorView, slice: Slice): boolean {
  const { selection } = view.state
  const { $from, $to } = selection
  if (!$from.sameParent($to) || !$from.parent.isTextblock || !("align" in $from.parent.attrs)) return false
  if ($from.parentOffset !== 0 || $to.parentOffset !== $from.parent.content.size || selection.empty) return false
  let pasted: Node | null = null
  slice.content.descendants((node) => {
    if (pasted) return false
    if (node.isTextblock) {
      pasted = node
      return false
    }
    return true
  })
  const first = pasted as Node | null
  if (!first || !("align" in first.attrs) || first.attrs.align === $from.parent.attrs.align) return false
  const tr = view.state.tr.setNodeMarkup($from.before(), undefined, { ...$from.parent.attrs, align: first.attrs.align })
  tr.replaceSelection(slice).scrollIntoView().setMeta("paste", true).setMeta("uiEvent", "paste")
  view.dispatch(tr)
  return true
}

/**
 * The editor's paste: the first image of the clipboard data; else text or HTML (with the aligned-paste
 * rule); else the image file last copied in the explorer, inserted from its path; else the default.
 * WebKitGTK hands an image-only clipboard over as a paste with no data at all: the picture is then read
 * through the asynchronous clipboard, and the explorer's image follows when there is none. Answers
 * whether it took the paste.
 */
export function pasteIntoEditor(view: EditorView, event: ClipboardEvent, slice: Slice, copiedNode: TreeNode | null): boolean {
  const data = event.clipboardData
  const image = firstImageFile(data)
  if (image) {
    insertImageFromFile(view, image).catch((error) => console.warn("Failed to paste clipboard image:", error))
    return true
  }
  const types = Array.from(data?.types ?? [])
  if (types.includes("text/plain") || types.includes("text/html")) return alignedPaste(view, slice)
  const copied = copiedNode && !copiedNode.isDirectory && isImagePath(copiedNode.path) ? copiedNode : null
  const pasteCopied = () => {
    if (!copied || view.isDestroyed) return
    insertImageFromPath(view, copied.path, copied.name).catch((error) => console.warn(`Failed to paste image "${copied.path}":`, error))
  }
  if (isEmptyPaste(data)) {
    clipboardImageFile()
      .then((file) => (file && !view.isDestroyed ? insertImageFromFile(view, file) : pasteCopied()))
      .catch((error) => console.warn("Failed to paste clipboard image:", error))
    return true
  }
  if (!copied) return false
  pasteCopied()
  return true
}

export function useEditorView({ initialDoc, active = true, onChange, onSelectionChange, onViewChange, openLink, ...reports }: EditorViewOptions): {
  readonly mountRef: RefObject<HTMLDivElement | null>
  readonly viewRef: RefObject<EditorView | null>
} {
  const mountRef = useRef<HTMLDivElement | null>(null)
  const viewRef = useRef<EditorView | null>(null)
  const activityRef = useRef<EditorActivity>({ active })
  const copiedNode = useOptionalExplorerTransfer()?.copiedNode ?? null
  const latest = useRef({ onChange, onSelectionChange, onViewChange, openLink, reports, copiedNode })
  latest.current = { onChange, onSelectionChange, onViewChange, openLink, reports, copiedNode }

  useEffect(() => {
    const mount = mountRef.current
    if (!mount) return
    const activity: EditorActivity = { active: activityRef.current.active }
    activityRef.current = activity
    const state = EditorState.create({
      doc: initialDoc,
      plugins: createEditorPlugins({
        openLink: (href) => latest.current.openLink(href),
        onSlashMenuUpdate: (update) => latest.current.reports.onSlashMenuUpdate?.(update),
        onFloatingMenuUpdate: (update) => latest.current.reports.onFloatingMenuUpdate?.(update),
        onCellActionsUpdate: (update) => latest.current.reports.onCellActionsUpdate?.(update),
      }),
    })
    const view: EditorView = new EditorView(mount, {
      state,
      editable: () => activity.active,
      attributes: { class: "doc-content" },
      nodeViews: { image: createImageNodeView, task_item: createTaskItemView },
      scrollMargin,
      scrollThreshold: scrollMargin,
      handlePaste(view, event, slice) {
        return pasteIntoEditor(view, event, slice, latest.current.copiedNode)
      },
      handleDrop(view, event, _slice, moved) {
        if (moved) return false
        const image = firstImageFile(event.dataTransfer)
        if (!image) return false
        const position = view.posAtCoords({ left: event.clientX, top: event.clientY })?.pos
        insertImageFromFile(view, image, position).catch((error) => console.warn("Failed to drop image:", error))
        return true
      },
      dispatchTransaction(tr: Transaction) {
        if (tr.docChanged && !takesDocumentChange(view, activity, tr)) return
        const next = view.state.apply(tr)
        view.updateState(next)
        if (tr.docChanged) latest.current.onChange?.(next.doc)
        if (tr.docChanged || tr.selectionSet) latest.current.onSelectionChange?.(getSelectionContext(next))
      },
    })
    viewRef.current = view
    latest.current.onViewChange?.(view)
    const detachFocus = trackEditorFocus(view)
    const detachMargins = attachMarginSelection(view)
    const detachFileDrops = attachFileDrops(view)
    return () => {
      detachFileDrops()
      detachMargins()
      detachFocus()
      view.destroy()
      viewRef.current = null
      latest.current.onViewChange?.(null)
    }
  }, [initialDoc])

  // Runs in the same commit that hides an inactive tab, before any key can reach the page again.
  useLayoutEffect(() => {
    const view = viewRef.current
    if (view) setEditorActivity(view, activityRef.current, active)
    else activityRef.current.active = active
  }, [active])

  return { mountRef, viewRef }
}
