import { useEffect, useState, type Ref } from "react"
import { cn, ScrollArea } from "../../shell"
import { PageSheets } from "./PageSheets"
import { paginationUpdateEvent, type PaginationUpdate } from "./paginationPlugin"

export interface EditorSurfaceProps {
  readonly isPageView: boolean
  /** The element the editor view is created in. */
  readonly mountRef: Ref<HTMLDivElement>
}

/**
 * The editor's scroll container: in page view the sheets and the editor share one grid cell, so the text
 * lies over the sheets, and the sheets follow the page count the pagination plugin publishes.
 */
export function EditorSurface({ isPageView, mountRef }: EditorSurfaceProps) {
  const [scroller, setScroller] = useState<HTMLDivElement | null>(null)
  const [pagination, setPagination] = useState<PaginationUpdate>({ pageCount: 1, status: "disabled" })

  useEffect(() => {
    if (!scroller) return
    const updated = (event: Event) => setPagination((event as CustomEvent<PaginationUpdate>).detail)
    scroller.addEventListener(paginationUpdateEvent, updated)
    return () => scroller.removeEventListener(paginationUpdateEvent, updated)
  }, [scroller])

  return (
    <ScrollArea scrollRef={setScroller} className="min-h-0 flex-1">
      <div className={cn("pm-editor px-4", isPageView && "pm-editor--page-view grid pt-42")}>
        {isPageView && <PageSheets pageCount={pagination.pageCount} />}
        <div ref={mountRef} className="pm-editor-surface" />
      </div>
    </ScrollArea>
  )
}
