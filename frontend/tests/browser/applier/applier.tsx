// The streamed-edits harness: a pageless editor with the editor's own plugin list, and `window.applier`
// to stream a scripted list of edits into it through the streaming applier on the engine's own frames
// and timers. The page is ready when `document.documentElement.dataset.applier` is "ready".
import { EditorState } from "prosemirror-state"
import { EditorView } from "prosemirror-view"
import { flushSync } from "react-dom"
import { createRoot } from "react-dom/client"
import { acceptAllReviews, editReviewPlugin, reviewState, StreamingEditApplier, streamingFadePlugin, type AiEdit } from "../../../cloud/assistant"
import { documentSchema } from "../../../document"
import { createEditorPlugins } from "../../../editor/editorPlugins"
import { applyPageCssVariables, EditorSurface } from "../../../editor/pagination"
import { loadFonts } from "../layout/styles"

let view: EditorView | null = null

function editor(): EditorView {
  if (!view) throw new Error("The harness has no editor yet")
  return view
}

function startDocument() {
  const { doc, paragraph, heading } = documentSchema.nodes
  const text = (words: string) => documentSchema.text(words)
  return doc.create(null, [
    heading.create({ level: 1 }, text("Field notes")),
    paragraph.create(null, text("The first paragraph stays as it is.")),
    paragraph.create(null, text("This paragraph is rewritten by the assistant.")),
    paragraph.create(),
    paragraph.create(null, text("The last paragraph gets a bold word.")),
  ])
}

interface StreamReport {
  /** On each frame and after each version of the stream, the suggestion classes in the document. */
  readonly seen: { insertBlocks: number; deleteBlocks: number; text: string }[]
  readonly outcome: { applied: number; refused: readonly string[] }
  readonly groups: number
  readonly frames: number
}

const pause = (ms: number) => new Promise((resolve) => setTimeout(resolve, ms))

/**
 * Streams `versions` (each a list of edits carrying `index`, growing versions of the same edits) with
 * `gapMs` between them, then finishes with `final`.
 */
async function stream(versions: AiEdit[][], final: AiEdit[], gapMs: number): Promise<StreamReport> {
  const current = editor()
  const seen: StreamReport["seen"] = []
  const look = () =>
    seen.push({
      insertBlocks: current.dom.querySelectorAll(".pm-suggestion-block-insert").length,
      deleteBlocks: current.dom.querySelectorAll(".pm-suggestion-block-delete").length,
      text: current.state.doc.textContent,
    })
  // Looked at on every frame as well as after each version, so a starved engine that draws late is
  // still seen in each state it passes through.
  let frames = 0
  const countFrames = () => {
    frames += 1
    if (done) return
    look()
    requestAnimationFrame(countFrames)
  }
  let done = false
  requestAnimationFrame(countFrames)
  const applier = new StreamingEditApplier(current)
  for (const version of versions) {
    for (const edit of version) applier.update(edit)
    await pause(gapMs)
    look()
  }
  const outcome = await applier.finish(final)
  done = true
  return { seen, outcome, groups: reviewState(current.state).reviews.length, frames }
}

const benchWords = "the quick brown fox jumps over a lazy dog while seven writers draft long chapters of their next book".split(" ")

function benchSentence(seed: number, length: number): string {
  return Array.from({ length }, (_, i) => benchWords[(seed * 7 + i * 13) % benchWords.length]).join(" ")
}

/** About 300 A4 pages: a heading every ten paragraphs of sixty words. */
function benchDocument() {
  const { doc, paragraph, heading } = documentSchema.nodes
  const blocks = []
  for (let i = 0; i < 2500; i++) {
    if (i % 10 === 0) blocks.push(heading.create({ level: 2 }, documentSchema.text(`Section ${i / 10 + 1}`)))
    blocks.push(paragraph.create(null, documentSchema.text(benchSentence(i, 60))))
  }
  return doc.create(null, blocks)
}

// A scheduler whose ticks the benchmark runs itself, one after each streamed version.
function manualScheduler() {
  let pending: (() => void) | null = null
  return {
    scheduler: {
      now: () => performance.now(),
      requestFrame: (callback: () => void) => ((pending = callback), () => (pending = null)),
      setTimer: (callback: () => void) => ((pending = callback), () => (pending = null)),
    },
    runTick() {
      const tick = pending
      pending = null
      tick?.()
    },
  }
}

function forceLayout(target: EditorView): void {
  void target.dom.getBoundingClientRect().height
}

/**
 * `edits` paragraph rewrites streamed into the 300-page document, each in three growing versions with a
 * draw after each, the engine's layout forced after every draw; beside setting the final document (the
 * same suggestions) in one transaction.
 */
function bench(edits: number, plugins: "editor" | "review" | "none" = "editor", layout = true) {
  const current = editor()
  const chosen = plugins === "editor" ? current.state.plugins : plugins === "review" ? [streamingFadePlugin(), editReviewPlugin()] : []
  const start = EditorState.create({ doc: benchDocument(), plugins: chosen })
  current.updateState(start)
  forceLayout(current)
  const { scheduler, runTick } = manualScheduler()
  const applier = new StreamingEditApplier(current, { scheduler, shouldPace: () => false })
  const rewrite = (k: number, words: number) => ({
    start: k * 2 + 1,
    deleteCount: 1,
    expect: "",
    nodes: [{ type: "text", align: "left", content: [{ marks: [], text: benchSentence(k + 1, words) }] }],
    index: k,
  })
  const final: AiEdit[] = []
  // The view's own update (the engine's DOM work) timed apart from the applier's.
  const timing = { apply: 0, update: 0, dispatches: 0 }
  current.setProps({
    dispatchTransaction(tr) {
      const t0 = performance.now()
      const next = current.state.apply(tr)
      const t1 = performance.now()
      current.updateState(next)
      const t2 = performance.now()
      timing.apply += t1 - t0
      timing.update += t2 - t1
      timing.dispatches += 1
    },
  })
  const began = performance.now()
  let slowest = 0
  for (let k = 0; k < edits; k++) {
    const editBegan = performance.now()
    for (const words of [20, 40, 60]) {
      applier.update(rewrite(k, words) as AiEdit)
      runTick()
      if (layout) forceLayout(current)
    }
    slowest = Math.max(slowest, performance.now() - editBegan)
    final.push(rewrite(k, 60) as AiEdit)
  }
  void applier.finish(final)
  forceLayout(current)
  const streamedMs = performance.now() - began
  const finalDoc = current.state.doc
  current.setProps({ dispatchTransaction: undefined })
  // The peer of one draw: a letter typed at the end of the same document, suggestions shown.
  const keystrokes: number[] = []
  for (let i = 0; i < 21; i++) {
    const typed = performance.now()
    current.dispatch(current.state.tr.insertText("x", current.state.doc.content.size - 1))
    forceLayout(current)
    keystrokes.push(performance.now() - typed)
  }
  keystrokes.sort((a, b) => a - b)
  current.updateState(start)
  forceLayout(current)
  const oneBegan = performance.now()
  current.dispatch(current.state.tr.replaceWith(0, current.state.doc.content.size, finalDoc.content))
  forceLayout(current)
  const oneMs = performance.now() - oneBegan
  const nodes = finalDoc.childCount
  current.updateState(EditorState.create({ doc: startDocument(), plugins: createEditorPlugins({ openLink: () => false }) }))
  return { timing, keystrokeMs: keystrokes[10], edits, nodes, streamedMs, perEditMs: streamedMs / edits, slowestEditMs: slowest, oneTransactionMs: oneMs }
}

function acceptAll(): unknown {
  acceptAllReviews(editor())
  return editor().state.doc.toJSON()
}

declare global {
  interface Window {
    applier: { stream: typeof stream; acceptAll: typeof acceptAll; bench: typeof bench; documentJson(): unknown; reducedMotion(): boolean }
  }
}

async function mount() {
  applyPageCssVariables()
  await loadFonts()
  const root = document.getElementById("root")!
  let mountElement: HTMLDivElement | null = null
  flushSync(() => createRoot(root).render(<EditorSurface isPageView={false} mountRef={(element) => void (mountElement = element)} />))
  if (!mountElement) throw new Error("The editor surface did not mount")
  view = new EditorView(mountElement, {
    state: EditorState.create({ doc: startDocument(), plugins: createEditorPlugins({ openLink: () => false }) }),
    attributes: { class: "doc-content" },
  })
  window.applier = {
    stream,
    acceptAll,
    bench,
    documentJson: () => editor().state.doc.toJSON(),
    reducedMotion: () => matchMedia("(prefers-reduced-motion: reduce)").matches,
  }
}

mount().then(
  () => (document.documentElement.dataset.applier = "ready"),
  (error) => {
    console.error(error)
    document.documentElement.dataset.applier = "failed"
  },
)
