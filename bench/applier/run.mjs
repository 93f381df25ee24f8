// The streaming applier's benchmark, in WebKitGTK (the engine the program runs on) or Chromium: 1 000
// paragraph rewrites streamed into a document of about 300 pages, each in three growing versions drawn
// in turn with the engine's layout forced after every draw, beside setting the same final document in
// one transaction. Run from the repository root (front-end packages installed):
//   node bench/applier/run.mjs [webkitgtk|chromium] [runs] [edits]
import { startEngine } from "../../frontend/tests/browser/engines.mjs"
import { startSite } from "../../frontend/tests/browser/harness.mjs"

const engineName = process.argv[2] ?? "webkitgtk"
const runs = Number(process.argv[3] ?? 3)
const edits = Number(process.argv[4] ?? 1000)
const ms = (value) => `${value.toFixed(2)} ms`

const site = await startSite()
const engine = await startEngine(engineName)
try {
  const tab = await engine.open(`${site.origin}/tests/browser/applier/index.html`)
  const mounted = await tab.evaluate(async () => {
    for (let tries = 0; tries < 2400 && document.documentElement.dataset.applier === undefined; tries++) await new Promise((resolve) => setTimeout(resolve, 25))
    return document.documentElement.dataset.applier
  })
  if (mounted !== "ready") throw new Error(`the applier harness did not start: ${mounted}`)
  for (let run = 0; run < runs; run++) {
    const result = await tab.evaluate((count) => window.applier.bench(count), edits)
    console.log(
      `${engineName}, run ${run + 1}: ${result.edits} edits into ${result.nodes} nodes: ${ms(result.perEditMs)} per edit (slowest ${ms(result.slowestEditMs)}), ` +
        `${ms(result.streamedMs)} in all; the final document in one transaction ${ms(result.oneTransactionMs)}; ` +
        `ratio of the streamed total to it ${(result.streamedMs / result.oneTransactionMs).toFixed(1)}×; ` +
        `${result.timing.dispatches} transactions, ${ms(result.timing.apply / result.timing.dispatches)} each in the plugins' state, ${ms(result.timing.update / result.timing.dispatches)} each in the view's update, ` +
        `${ms((result.streamedMs - result.timing.apply - result.timing.update) / result.edits)} per edit outside both; ` +
        `a letter typed into the same document ${ms(result.keystrokeMs)} (median of 21), so an edit costs ${(result.perEditMs / result.keystrokeMs).toFixed(1)} keystrokes`,
    )
  }
} finally {
  await engine.close()
  await site.close()
}
