// The pagination benchmark, in WebKitGTK (WebKitWebDriver and MiniBrowser under xvfb-run, started by the
// browser tests' engines module): full layout of documents of 13, 100, 300 and 1 000 A4 pages, and one
// keystroke at the start and at the end of the 300 and the 1 000-page documents, beside the same keystroke
// in the same editor without the pagination plugin. Run from the repository root (front-end packages installed):
//   node bench/pagination/run.mjs [chromium|webkitgtk]
import { loadavg } from "node:os"
import { startEngine } from "../../frontend/tests/browser/engines.mjs"
import { startSite } from "../../frontend/tests/browser/harness.mjs"
import { calibrateSections, pageSizes } from "../document/pages.mjs"

const engineName = process.argv[2] ?? "webkitgtk"
const layoutRuns = 5
const keystrokeRuns = 31

const median = (values) => {
  const sorted = [...values].sort((a, b) => a - b)
  return sorted[Math.floor(sorted.length / 2)]
}
const ms = (value) => `${value.toFixed(1)} ms`

async function open(engine, site, query) {
  const tab = await engine.open(`${site.origin}/tests/browser/layout/index.html?${query}`)
  const mounted = await tab.evaluate(async () => {
    for (let tries = 0; tries < 2400 && document.documentElement.dataset.layout === undefined; tries++) await new Promise((resolve) => setTimeout(resolve, 25))
    return document.documentElement.dataset.layout
  })
  if (mounted !== "ready") throw new Error(`the layout harness did not start: ${mounted}`)
  return tab
}

const site = await startSite()
const engine = await startEngine(engineName)
try {
  const sizes = []
  for (const pages of pageSizes) {
    sizes.push(
      await calibrateSections(pages, async (sections) => {
        const tab = await open(engine, site, `fixture=mixed-sections-${sections}`)
        return (await tab.evaluate(() => window.layout.ready())).pageCount
      }),
    )
  }
  const full = []
  for (const { sections } of sizes) {
    const tab = await open(engine, site, `fixture=mixed-sections-${sections}`)
    await tab.evaluate(() => window.layout.ready())
    const runs = []
    for (let run = 0; run < layoutRuns; run++) runs.push(await tab.evaluate(() => window.layout.fullLayout()))
    full.push({ pages: runs[0].pages, ms: median(runs.map((item) => item.ms)), all: runs.map((item) => item.ms) })
    console.log(`full layout, ${runs[0].pages} pages: median ${ms(full.at(-1).ms)} (${runs.map((item) => ms(item.ms)).join(", ")})`)
    if (sections === sizes[2].sections) {
      const once = []
      for (let run = 0; run < 3; run++) once.push(await tab.evaluate(() => window.layout.measureOnce()))
      const pick = (key) => median(once.map((item) => item[key]))
      console.log(
        `measuring without time slices, ${runs[0].pages} pages: planned as measured ${ms(pick("ms"))} (${once[0].candidates} candidates planned), every line measured ${ms(pick("everyLineMs"))} (${once[0].everyLineCandidates} candidates); the same breaks: ${once.every((item) => item.sameBreaks)}`,
      )
    }
  }
  const growth = full.at(-1).ms / full[0].ms
  console.log(`growth from ${full[0].pages} to ${full.at(-1).pages} pages: ${growth.toFixed(1)}× the time for ${(full.at(-1).pages / full[0].pages).toFixed(1)}× the pages`)

  for (const { sections, pages } of sizes.slice(2)) for (const plugins of ["pagination", "none"]) {
    const tab = await open(engine, site, `fixture=mixed-sections-${sections}&plugins=${plugins}`)
    if (plugins === "pagination") await tab.evaluate(() => window.layout.ready())
    for (const where of ["start", "end"]) {
      const runs = []
      for (let run = 0; run < keystrokeRuns; run++) runs.push(await tab.evaluate((at) => window.layout.keystroke(at), where))
      const pick = (key) => median(runs.map((item) => item[key]))
      if (plugins === "pagination") {
        console.log(
          `${pages} pages, keystroke at the ${where}, with pagination: to ready median ${ms(pick("toReadyMs"))}, of which repagination (from the frame to the layout) ${ms(pick("runMs"))}; dispatch ${ms(pick("dispatchMs"))}, to the next frame ${ms(pick("toFrameMs"))}`,
        )
      } else {
        console.log(`${pages} pages, keystroke at the ${where}, without pagination (peer): dispatch ${ms(pick("dispatchMs"))}, to the next frame ${ms(pick("toFrameMs"))}`)
      }
    }
  }
  console.log(`${engineName}, load average ${loadavg()[0].toFixed(1)}`)
} finally {
  await engine.close()
  await site.close()
}
