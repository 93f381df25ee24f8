// The editor benchmark, in WebKitGTK (WebKitWebDriver and MiniBrowser under xvfb-run, started by the
// browser tests' engines module): the time from one typed letter to the paint that shows it, with a
// 300-page document open in page view, in the editor with its own plugins (pagination, caret, tables,
// history, key maps...) beside a bare ProseMirror view of the same document and schema without plugins.
// Run from the repository root (front-end packages installed):
//   node bench/editor/run.mjs [webkitgtk|chromium] [runs]
import { loadavg } from "node:os"
import { startEngine } from "../../frontend/tests/browser/engines.mjs"
import { startSite } from "../../frontend/tests/browser/harness.mjs"

const engineName = process.argv[2] ?? "webkitgtk"
const runs = Number(process.argv[3] ?? 31)
// The layout harness's mixed fixture: 200 sections are about 295 A4 pages.
const fixture = "mixed-sections-200"

const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)]

async function open(engine, site, plugins) {
  const tab = await engine.open(`${site.origin}/tests/browser/editor/index.html?fixture=${fixture}&view=page&plugins=${plugins}`)
  const mounted = await tab.evaluate(async () => {
    for (let tries = 0; tries < 2400 && document.documentElement.dataset.editor === undefined; tries++) await new Promise((resolve) => setTimeout(resolve, 25))
    return document.documentElement.dataset.editor
  })
  if (mounted !== "ready") throw new Error(`the editor harness did not start: ${mounted}`)
  await tab.evaluate(() => window.editorHarness.ready())
  return tab
}

const site = await startSite()
const engine = await startEngine(engineName)
try {
  const results = {}
  for (const plugins of ["ours", "bare"]) {
    const tab = await open(engine, site, plugins)
    const idle = []
    for (let run = 0; run < runs; run++) idle.push(await tab.evaluate(() => window.editorHarness.idleFrame()))
    results[`${plugins} idle`] = median(idle)
    for (const where of ["start", "end"]) {
      await tab.evaluate((at) => window.editorHarness.keystroke(at), where)
      const times = []
      for (let run = 0; run < runs; run++) times.push(await tab.evaluate((at) => window.editorHarness.keystroke(at), where))
      results[`${plugins} ${where}`] = median(times)
    }
  }
  for (const where of ["start", "end"]) {
    const ours = results[`ours ${where}`]
    const bare = results[`bare ${where}`]
    console.log(`keystroke at the ${where}: ours ${ours.toFixed(1)} ms, bare view ${bare.toFixed(1)} ms, ratio ${(ours / bare).toFixed(2)}×`)
  }
  console.log(`a frame with no change: ours ${results["ours idle"].toFixed(1)} ms, bare view ${results["bare idle"].toFixed(1)} ms`)
  console.log(`${engineName}, ${runs} runs each, load average ${loadavg()[0].toFixed(1)}`)
} finally {
  await engine.close()
  await site.close()
}
