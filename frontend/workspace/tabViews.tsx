// The views a tab shows, by kind, behind one interface: the editor and the viewers fill it in with
// `TabViewsProvider`; until they do, each kind shows a plain placeholder naming the file.
import { createContext, useContext, type ComponentType, type ReactNode } from "react"
import { basename } from "../shell"

export interface TabViews {
  /** The editor tab of a document. */
  readonly DocumentWindow: ComponentType<{ readonly path: string }>
  /** The read-only preview of a Markdown or Word file. */
  readonly PreviewWindow: ComponentType<{ readonly path: string }>
  readonly PdfViewer: ComponentType<{ readonly path: string; readonly name: string }>
  /** What the main area shows while no tab is open. */
  readonly EmptyState: ComponentType
  /** The Share button of the active document, at the right of the tab bar; nothing until the editor supplies it. */
  readonly ShareButton: ComponentType
}

function Placeholder({ kind, path }: { readonly kind: string; readonly path: string }) {
  return (
    <div className="flex h-full w-full flex-col items-center justify-center gap-1 bg-secondary p-8 text-center" data-placeholder={kind}>
      <p className="text-sm font-medium text-main">{basename(path)}</p>
      <p className="text-sm text-secondary">{kind}</p>
    </div>
  )
}

export const placeholderTabViews: TabViews = {
  DocumentWindow: ({ path }) => <Placeholder kind="Document" path={path} />,
  PreviewWindow: ({ path }) => <Placeholder kind="Preview" path={path} />,
  PdfViewer: ({ path }) => <Placeholder kind="PDF" path={path} />,
  EmptyState: () => <div className="h-full w-full" data-placeholder="empty" />,
  ShareButton: () => null,
}

const TabViewsContext = createContext<TabViews>(placeholderTabViews)
TabViewsContext.displayName = "TabViewsContext"

/** Supplies some or all of the tab views; the others stay as the enclosing provider (or the placeholders) has them. */
export function TabViewsProvider({ views, children }: { readonly views: Partial<TabViews>; readonly children: ReactNode }) {
  const outer = useContext(TabViewsContext)
  return <TabViewsContext.Provider value={{ ...outer, ...views }}>{children}</TabViewsContext.Provider>
}

export function useTabViews(): TabViews {
  return useContext(TabViewsContext)
}

/** What the Page/Pageless switch reads of the editor: the editor's provider supplies it through `ViewModeContext`. */
export interface ViewModeState {
  readonly isPageView: boolean
  readonly toggleViewMode: () => void
  /** The active document's path, or null when no document is active. */
  readonly activePath: string | null
}

export const ViewModeContext = createContext<ViewModeState>({ isPageView: false, toggleViewMode: () => {}, activePath: null })
ViewModeContext.displayName = "ViewModeContext"
