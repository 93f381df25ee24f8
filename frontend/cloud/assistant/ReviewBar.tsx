/** The review bar over a document holding suggestions: walk them group by group, accept or reject each. */
import type { EditorView } from "prosemirror-view"
import { useEffect, useState, type RefObject } from "react"
import {
  acceptActiveReview,
  acceptAllReviews,
  editReviewUpdateEvent,
  goToReview,
  rejectActiveReview,
  rejectAllReviews,
  reviewState,
  type EditReviewUpdateDetail,
  type ReviewState,
} from "../../editor/editReview"
import { getInlineRun, onInlineRunsChange } from "./runs"
import { findEditorViewPath } from "../../document"
import { Button } from "../../shell/Button"
import { formatShortcut, matchesShortcut } from "../../shell/shortcuts"

export interface ReviewBarProps {
  readonly viewRef: RefObject<EditorView | null>
  /** Holds accept and reject back; they are also held while the assistant runs an inline request for the document. */
  readonly busy?: boolean
}

/** Whether an inline request runs for the view's document, following the run registry. */
function useInlineRunFor(viewRef: RefObject<EditorView | null>): boolean {
  const [running, setRunning] = useState(false)
  useEffect(() => {
    const check = () => {
      const view = viewRef.current
      const path = view ? findEditorViewPath(view) : null
      setRunning(path !== null && getInlineRun(path) !== null)
    }
    check()
    return onInlineRunsChange(check)
  }, [viewRef])
  return running
}

function isTextField(target: EventTarget | null): boolean {
  return target instanceof HTMLInputElement || target instanceof HTMLTextAreaElement
}

export function ReviewBar({ viewRef, busy: held = false }: ReviewBarProps) {
  const busy = useInlineRunFor(viewRef) || held
  const [review, setReview] = useState<ReviewState | null>(() => (viewRef.current ? reviewState(viewRef.current.state) : null))

  useEffect(() => {
    const view = viewRef.current
    if (view) setReview(reviewState(view.state))
    const updated = (event: Event) => {
      const detail = (event as CustomEvent<EditReviewUpdateDetail>).detail
      if (detail.view === viewRef.current) setReview(detail.state)
    }
    window.addEventListener(editReviewUpdateEvent, updated)
    return () => window.removeEventListener(editReviewUpdateEvent, updated)
  }, [viewRef])

  const count = review?.reviews.length ?? 0
  useEffect(() => {
    if (count === 0) return
    const keydown = (event: KeyboardEvent) => {
      if (isTextField(event.target)) return
      const accept = matchesShortcut(event, "acceptReview")
      if (!accept && !matchesShortcut(event, "rejectReview")) return
      event.preventDefault()
      event.stopPropagation()
      const view = viewRef.current
      if (busy || !view) return
      if (accept) acceptActiveReview(view)
      else rejectActiveReview(view)
    }
    document.addEventListener("keydown", keydown, true)
    return () => document.removeEventListener("keydown", keydown, true)
  }, [count, busy, viewRef])

  if (!review || count === 0) return null
  const act = (action: (view: EditorView) => unknown) => () => {
    const view = viewRef.current
    if (view && !view.isDestroyed) action(view)
  }
  const position = review.reviews.findIndex((entry) => entry.id === review.activeId) + 1
  return (
    <div className="absolute top-14 left-1/2 z-50 max-w-[calc(100%-1rem)] -translate-x-1/2" data-review-bar="">
      <div className="glass-container-regular glass-element-fill flex items-center gap-1 rounded-full p-1.5">
        {count > 1 && (
          <>
            <span className="shrink-0 px-2 text-xs whitespace-nowrap text-secondary tabular-nums">
              {position} of {count}
            </span>
            <Button variant="transparent" size="s" icon="chevron-down" title="Next change" onClick={act((view) => goToReview(view, 1))} />
            <Button variant="transparent" size="s" icon="chevron-up" title="Previous change" onClick={act((view) => goToReview(view, -1))} />
            <div className="mx-0.5 h-5 w-px bg-interactive-active" />
          </>
        )}
        <Button variant="transparent" size="s" disabled={busy} tooltip={`Reject · ${formatShortcut("rejectReview")}`} onClick={act(rejectActiveReview)}>
          Reject
        </Button>
        {count > 1 && (
          <>
            <Button variant="transparent" size="s" disabled={busy} onClick={act(rejectAllReviews)}>
              Reject all
            </Button>
            <Button variant="transparent" size="s" disabled={busy} onClick={act(acceptAllReviews)}>
              Accept all
            </Button>
          </>
        )}
        <Button variant="inverse" size="s" disabled={busy} tooltip={`Accept · ${formatShortcut("acceptReview")}`} onClick={act(acceptActiveReview)}>
          Accept
        </Button>
      </div>
    </div>
  )
}
