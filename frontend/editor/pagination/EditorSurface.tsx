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
 * The editor's scroll container: in page view the sheets lie behind the text, out of its flow, and follow
 * the page count the pagination plugin publishes. (A grid cell shared by both made the engine lay the whole
 * document out again on each keystroke to size the cell.)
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
    <ScrollArea scrollRef={setScroller} className="pm-editor-scroll min-h-0 flex-1">
      <div className={cn("pm-editor px-4", isPageView && "pm-editor--page-view relative pt-42")}>
        {isPageView && <PageSheets pageCount={pagination.pageCount} />}
        <div ref={mountRef} className="pm-editor-surface" />
      </div>
    </ScrollArea>
  )
}
