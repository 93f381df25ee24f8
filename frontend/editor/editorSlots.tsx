/**
 * What the editor shows of the layers above it. The editor knows only these shapes; the application
 * fills them with the assistant's pieces. Outside a provider every slot is empty and the editor works
 * on its own, as it does in the editor's own tests.
 */
import type { EditorView } from "prosemirror-view"
import { createContext, useContext, type ComponentType, type ReactNode, type RefObject } from "react"

export interface ReviewBarSlotProps {
  readonly viewRef: RefObject<EditorView | null>
}

export interface EditorSlots {
  /** The composer floating over the active document. */
  readonly floatingComposer?: ReactNode
  /** The bar over a document holding suggestions, drawn with the active editor's menus. */
  readonly ReviewBar?: ComponentType<ReviewBarSlotProps>
}

const EditorSlotsContext = createContext<EditorSlots>({})
EditorSlotsContext.displayName = "EditorSlotsContext"

export function EditorSlotsProvider({ slots, children }: { readonly slots: EditorSlots; readonly children: ReactNode }) {
  return <EditorSlotsContext.Provider value={slots}>{children}</EditorSlotsContext.Provider>
}

export function useEditorSlots(): EditorSlots {
  return useContext(EditorSlotsContext)
}
