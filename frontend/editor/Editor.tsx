import type { Node } from "prosemirror-model"
import type { EditorView } from "prosemirror-view"
import { useCallback, useEffect, useState, type ReactNode } from "react"
import { EditorMenus } from "./EditorMenus"
import { EditorSurface, setPaginationEnabled } from "./pagination"
import { closedFloatingMenu, type FloatingMenuState } from "./plugins/floatingMenu"
import { closedSlashMenu, type SlashMenuReport } from "./plugins/slashMenu"
import { CellActionsMenu, closedCellActions, type CellActionsState } from "./tables"
import type { SelectionContext } from "./selectionContext"
import { useEditorView } from "./useEditorView"

export interface EditorProps {
  readonly active?: boolean
  readonly isPageView: boolean
  readonly initialDoc: Node
  readonly onChange?: (doc: Node) => void
  readonly onSelectionChange?: (context: SelectionContext | null) => void
  readonly onViewChange?: (view: EditorView | null) => void
  readonly openLink: (href: string) => boolean
  /** The assistant's composer over the document, shown while the editor is active. */
  readonly assistant?: ReactNode
}

/**
 * The editor of one document: its view over the editor surface, with its menus and bars. Pagination and
 * menus run only for the active tab in page view, so inactive tabs cost nothing while they keep their views.
 */
export function Editor({ active = true, isPageView, initialDoc, onChange, onSelectionChange, onViewChange, openLink, assistant }: EditorProps) {
  const [slashMenu, setSlashMenu] = useState<SlashMenuReport>(closedSlashMenu)
  const [floatingMenu, setFloatingMenu] = useState<FloatingMenuState>(closedFloatingMenu)
  const [cellActions, setCellActions] = useState<CellActionsState>(closedCellActions)
  const onCellActionsUpdate = useCallback((update: Partial<CellActionsState>) => setCellActions((current) => ({ ...current, ...update })), [])
  const { mountRef, viewRef } = useEditorView({
    initialDoc,
    active,
    onChange,
    onSelectionChange,
    onViewChange,
    openLink,
    onSlashMenuUpdate: setSlashMenu,
    onFloatingMenuUpdate: setFloatingMenu,
    onCellActionsUpdate,
  })
  const paginated = active && isPageView

  useEffect(() => {
    const view = viewRef.current
    if (view) setPaginationEnabled(view, paginated)
  }, [paginated, initialDoc, viewRef])

  return (
    <div className="relative flex min-h-0 flex-1 flex-col">
      <EditorSurface isPageView={paginated} mountRef={mountRef} />
      {active && <EditorMenus viewRef={viewRef} slashMenu={slashMenu} floatingMenu={floatingMenu} />}
      {active && <CellActionsMenu state={cellActions} viewRef={viewRef} onStateChange={setCellActions} />}
      {active && assistant}
    </div>
  )
}
