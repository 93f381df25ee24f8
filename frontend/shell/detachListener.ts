import type { UnlistenFn } from "../framework"

// Waits before each new attempt to detach: at once, then after 16 and 100 ms.
const retryDelays = [0, 16, 100]

function wait(ms: number): Promise<void> {
  return new Promise((resolve) => setTimeout(resolve, ms))
}

/**
 * Given a framework event subscription that may still be pending, returns the function that detaches
 * it. That function acts once: it waits for the subscription (a failed one is reported on the console
 * and left alone), then calls its detach function, trying up to four times in all when that throws.
 */
export function detachListenerLater(subscription: Promise<UnlistenFn>): () => void {
  // Settle the promise here, so that a subscription failing before anyone detaches it is not reported
  // as an unhandled rejection.
  const settled = subscription.then(
    (unlisten) => ({ ok: true as const, unlisten }),
    (error: unknown) => ({ ok: false as const, error }),
  )
  let detached = false
  return () => {
    if (detached) return
    detached = true
    void settled.then(async (result) => {
      if (!result.ok) {
        console.warn("The event subscription failed:", result.error)
        return
      }
      let lastError: unknown
      for (let attempt = 0; attempt <= retryDelays.length; attempt += 1) {
        if (attempt > 0) await wait(retryDelays[attempt - 1])
        try {
          result.unlisten()
          return
        } catch (error) {
          lastError = error
        }
      }
      console.warn("The event listener was not detached:", lastError)
    })
  }
}
