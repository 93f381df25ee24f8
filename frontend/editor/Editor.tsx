import type { Node } from "prosemirror-model"
import type { EditorView } from "prosemirror-view"
import { useEffect } from "react"
import { EditorSurface, setPaginationEnabled } from "./pagination"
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
}

/**
 * The editor of one document: its view over the editor surface. Pagination runs only for the active tab
 * in page view, so inactive tabs cost nothing while they keep their views.
 */
export function Editor({ active = true, isPageView, initialDoc, onChange, onSelectionChange, onViewChange, openLink }: EditorProps) {
  const { mountRef, viewRef } = useEditorView({ initialDoc, onChange, onSelectionChange, onViewChange, openLink })
  const paginated = active && isPageView

  useEffect(() => {
    const view = viewRef.current
    if (view) setPaginationEnabled(view, paginated)
  }, [paginated, initialDoc, viewRef])

  return <EditorSurface isPageView={paginated} mountRef={mountRef} />
}
