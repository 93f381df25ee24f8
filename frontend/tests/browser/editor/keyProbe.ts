// Times key presses in a page, the same way in the editor harness and in the program (bench/editor):
// from the keydown's time stamp to the end of the key's own task, to the next animation frame and to the
// paint of that frame. Self-contained, so that a driver can send its source into a page.

/** Where the time of one key press went, in milliseconds from its keydown event. */
export interface KeyTiming {
  /** To the end of the key's own script: its handlers, the editor's update, forced layouts. */
  script: number
  /** To the start of the next animation frame. */
  frameStart: number
  /** To the paint of that frame. */
  painted: number
}

export interface KeyProbe {
  /** The timing of the next key pressed. */
  arm(): Promise<KeyTiming>
}

/** Installs the page's key probe once (its listeners before any other handler) and answers it. */
export function installKeyProbe(): KeyProbe {
  const page = window as unknown as { keyProbe?: KeyProbe }
  if (page.keyProbe) return page.keyProbe
  let armed: { resolve: (timing: KeyTiming) => void; down: number; scriptEnd: number } | null = null
  // In the capture phase, so that the keydown is seen before any handler of the editor.
  window.addEventListener(
    "keydown",
    (event) => {
      const probe = armed
      if (!probe || probe.down) return
      probe.down = event.timeStamp
      probe.scriptEnd = performance.now()
      requestAnimationFrame(() => {
        const frameStart = performance.now()
        // A message posted from an animation frame is delivered after that frame has been painted.
        const channel = new MessageChannel()
        channel.port1.onmessage = () => {
          armed = null
          probe.resolve({ script: probe.scriptEnd - probe.down, frameStart: frameStart - probe.down, painted: performance.now() - probe.down })
        }
        channel.port2.postMessage(null)
      })
    },
    true,
  )
  // The text's input event comes last in the key's task; the editor's own reading of the change (a mutation
  // observer) runs in a microtask before it returns.
  window.addEventListener("input", () => {
    const probe = armed
    if (probe?.down) queueMicrotask(() => (probe.scriptEnd = performance.now()))
  })
  page.keyProbe = { arm: () => new Promise<KeyTiming>((resolve) => (armed = { resolve, down: 0, scriptEnd: 0 })) }
  return page.keyProbe
}
