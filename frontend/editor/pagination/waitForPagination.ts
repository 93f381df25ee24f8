import type { EditorView } from "prosemirror-view"
import { paginationKey } from "./paginationPlugin"

/** The longest wait for a layout. */
export const paginationTimeoutMs = 30_000

/** The next animation frame. */
export function nextFrame(): Promise<void> {
  return new Promise((resolve) => requestAnimationFrame(() => resolve()))
}

// An edited document stays "ready" while it is measured again: only a layout with nothing left to measure
// counts.
function isLaidOut(view: EditorView): boolean {
  const state = paginationKey.getState(view.state)
  return state?.status === "ready" && state.hasLayout && state.dirtyFrom === null
}

/**
 * Resolves once the view's pagination is "ready" with a finished layout and still is two animation frames later (a
 * late font or image that starts measuring again is not accepted); fails after `timeoutMs`.
 */
export async function waitForPagination(view: EditorView, timeoutMs: number = paginationTimeoutMs): Promise<void> {
  const deadline = Date.now() + timeoutMs
  while (Date.now() < deadline) {
    if (isLaidOut(view)) {
      await nextFrame()
      await nextFrame()
      if (isLaidOut(view)) return
    }
    await nextFrame()
  }
  throw new Error("PDF export pagination did not finish.")
}
