// The editor benchmark: the time from a key press (a real key event, made by the browser from WebDriver's
// key actions) to the paint that shows the letter, in documents of 13, 100, 300 and 1 000 A4 pages, for
// the editor with its own plugins in page view and in pageless view, beside two peers holding the same
// document in the same run: a bare ProseMirror view of the same schema without plugins, and a plain
// `contenteditable` element of the same HTML with no script. The four are open at once, each in its own
// browser, and take their keys in turns. Run from the repository root (front-end packages installed):
//   node bench/editor/run.mjs [webkitgtk|chromium] [runs] [sizes, e.g. 13,300]
import { loadavg } from "node:os"
import { startEngine } from "../../frontend/tests/browser/engines.mjs"
import { startSite } from "../../frontend/tests/browser/harness.mjs"
import { calibrateSections, pageSizes } from "../document/pages.mjs"
import { keyFigures, ms } from "./figures.mjs"

const engineName = process.argv[2] ?? "webkitgtk"
const runs = Number(process.argv[3] ?? 21)
const sizes = process.argv[4] ? process.argv[4].split(",").map(Number) : pageSizes
const kinds = [
  { name: "ours, page view", query: "plugins=ours&view=page" },
  { name: "ours, pageless", query: "plugins=ours&view=pageless" },
  { name: "bare view", query: "plugins=bare&view=pageless" },
  { name: "contenteditable", query: "plugins=plain" },
]

const load = () => loadavg()[0].toFixed(1)

async function open(engine, site, query) {
  const tab = await engine.open(`${site.origin}/tests/browser/editor/index.html?${query}`)
  const mounted = await tab.evaluate(async () => {
    for (let tries = 0; tries < 4800 && document.documentElement.dataset.editor === undefined; tries++) await new Promise((resolve) => setTimeout(resolve, 25))
    return document.documentElement.dataset.editor
  })
  if (mounted !== "ready") throw new Error(`the editor harness did not start: ${mounted}`)
  await tab.evaluate(() => window.editorHarness.ready())
  return tab
}

async function press(tab, where) {
  await tab.evaluate((at) => window.editorHarness.armKey(at), where)
  await tab.press("a")
  return tab.evaluate(() => window.editorHarness.keyTiming())
}

const site = await startSite()
const engines = await Promise.all(kinds.map(() => startEngine(engineName)))
const summary = []
try {
  for (const pages of sizes) {
    const { sections, pages: laidOut } = await calibrateSections(pages, async (count) => {
      const tab = await open(engines[0], site, `fixture=mixed-sections-${count}&${kinds[0].query}`)
      return tab.evaluate(() => window.editorHarness.pageCount())
    })
    const tabs = await Promise.all(kinds.map((kind, index) => open(engines[index], site, `fixture=mixed-sections-${sections}&${kind.query}`)))
    console.log(`${laidOut} A4 pages (${sections} sections of the mixed fixture), load average ${load()}`)
    const draft = await tabs[0].evaluate(() => window.editorHarness.draftEncoding())
    console.log(
      `  the draft's document.json (${(draft.bytes / 1e6).toFixed(2)} MB): encoding ${ms(draft.encode)}, with a parse and a second stringify ${ms(draft.encodeParseStringify)}` +
        ` (written at the page's next idle moment, not in the key's task; idle callbacks ${draft.idleCallbacks ? "available" : "missing, so after the next frame"})`,
    )
    for (const where of ["start", "end"]) {
      const timings = kinds.map(() => [])
      // One untimed key each, then the runs in turns.
      for (const tab of tabs) await press(tab, where)
      for (let run = 0; run < runs; run++) for (const [index, tab] of tabs.entries()) timings[index].push(await press(tab, where))
      // Every kind must have typed the same letters into the same block.
      const typed = await Promise.all(tabs.map((tab) => tab.evaluate(() => window.editorHarness.typedBlock())))
      if (new Set(typed).size !== 1) throw new Error(`the kinds typed into different blocks at the ${where}: ${typed.map((text) => JSON.stringify(text.slice(-60))).join(", ")}`)
      const plain = keyFigures(timings[3]).median
      for (const [index, kind] of kinds.entries()) {
        const row = { pages: laidOut, where, kind: kind.name, ...keyFigures(timings[index]) }
        summary.push(row)
        console.log(
          `  ${where}, ${kind.name}: key to paint median ${ms(row.median)}, p90 ${ms(row.p90)} (${(row.p90 / row.median).toFixed(2)}× the median); ` +
            `script ${ms(row.script)}, then to the frame ${ms(row.toFrame)}, rendering ${ms(row.rendering)}; ${(row.median / plain).toFixed(2)}× contenteditable`,
        )
      }
    }
    console.log(`  load average ${load()}`)
  }
  // Ours against our own figure at the smallest size.
  const smallest = Math.min(...summary.map((row) => row.pages))
  for (const row of summary) {
    if (!row.kind.startsWith("ours") || row.pages === smallest) continue
    const base = summary.find((other) => other.pages === smallest && other.kind === row.kind && other.where === row.where)
    console.log(`${row.pages} pages, ${row.where}, ${row.kind}: ${(row.median / base.median).toFixed(2)}× the ${smallest}-page figure`)
  }
  console.log(`${engineName}, ${runs} keys each, load average ${load()}`)
} finally {
  await Promise.all(engines.map((engine) => engine.close()))
  await site.close()
}
