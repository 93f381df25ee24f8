/** Editor views and a scripted clock for the tests of the assistant's appliers. */
import type { Node } from "prosemirror-model"
import { EditorState, type Plugin } from "prosemirror-state"
import { EditorView } from "prosemirror-view"
import { editReviewPlugin } from "../../editor/editReview"
import type { ApplierScheduler } from "./streamingApplier"
import { streamingFadePlugin } from "../../editor/plugins/streamingFade"

/** An editor view on `doc` with the fade and review plugins (and `extra`), inside a ".pm-editor" container. */
export function reviewView(doc: Node, extra: readonly Plugin[] = []): EditorView {
  const container = document.body.appendChild(document.createElement("div"))
  container.className = "pm-editor"
  return new EditorView(container.appendChild(document.createElement("div")), {
    state: EditorState.create({ doc, plugins: [...extra, streamingFadePlugin(), editReviewPlugin()] }),
  })
}

/** A clock that moves only when told: frames and timers run as time passes. */
export class ScriptedScheduler implements ApplierScheduler {
  time = 0
  frames = 0
  private pending: { at: number; callback: () => void; frame: boolean }[] = []

  now = (): number => this.time

  requestFrame = (callback: () => void): (() => void) => this.add(callback, 16, true)

  setTimer = (callback: () => void, ms: number): (() => void) => this.add(callback, ms, false)

  private add(callback: () => void, ms: number, frame: boolean): () => void {
    const entry = { at: this.time + ms, callback, frame }
    this.pending.push(entry)
    return () => {
      this.pending = this.pending.filter((other) => other !== entry)
    }
  }

  /** Runs whatever falls due within `ms`, in time order. */
  advance(ms: number): void {
    const until = this.time + ms
    for (;;) {
      this.pending.sort((a, b) => a.at - b.at)
      const next = this.pending[0]
      if (!next || next.at > until) break
      this.pending.shift()
      this.time = next.at
      if (next.frame) this.frames += 1
      next.callback()
    }
    this.time = until
  }

  get idle(): boolean {
    return this.pending.length === 0
  }
}
