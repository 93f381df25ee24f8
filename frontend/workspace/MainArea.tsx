import { useLayout } from "../shell"
import { TabActionsMenu } from "./TabActionsMenu"
import { TabStrip } from "./TabStrip"
import type { TabRecord } from "./tabs"
import { useTabViews } from "./tabViews"
import { ViewModeToggle } from "./ViewModeToggle"
import { useWindows } from "./WindowsProvider"

function TabContent({ tab }: { readonly tab: TabRecord }) {
  const { DocumentWindow, PreviewWindow, PdfViewer } = useTabViews()
  switch (tab.kind) {
    case "editor":
      return <DocumentWindow path={tab.path} />
    case "preview":
      return <PreviewWindow path={tab.path} />
    case "pdf":
      return <PdfViewer path={tab.path} name={tab.title} />
    case "content":
      return <>{tab.content}</>
  }
}

/**
 * The main area: the tab strip over the active tab's content, or the empty state without tabs. Every
 * tab's content stays mounted, so inactive tabs keep their state; only the active one shows.
 */
export function MainArea() {
  const { windows, activeId } = useWindows()
  const { EmptyState, ShareButton } = useTabViews()
  // A maximised editor panel leaves the strip's place empty.
  const { maximized } = useLayout()
  if (windows.length === 0) return <EmptyState />
  return (
    <div className="relative h-full min-h-0 w-full" data-slot="main-area">
      {windows.map((tab) => (
        <div key={tab.id} className="absolute inset-0" hidden={tab.id !== activeId} data-tab-content={tab.id}>
          <TabContent tab={tab} />
        </div>
      ))}
      <div className="pointer-events-none absolute inset-x-0 top-0 z-10 flex items-center justify-between gap-2 px-2 py-1.5" data-slot="tab-bar">
        <div className="pointer-events-auto flex min-w-0 items-center gap-1">
          {maximized === "editor" ? <div className="h-8 min-w-0 flex-1" data-slot="tab-strip-space" /> : <TabStrip />}
          <TabActionsMenu />
        </div>
        <div className="pointer-events-auto flex shrink-0 items-center gap-1">
          <ViewModeToggle />
          <ShareButton />
        </div>
      </div>
    </div>
  )
}
