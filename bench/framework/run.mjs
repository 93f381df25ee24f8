// Runs the framework benchmark in the real web view: the GUI tests' host application with the benchmark
// page, driven through WebKitWebDriver. Needs a display:
//   xvfb-run -a node bench/framework/run.mjs build/tests/framework_gui/framework_test_host
import { dirname, join } from "node:path"
import { fileURLToPath } from "node:url"
import { startSession } from "../../tests/gui/webdriver.mjs"

const here = dirname(fileURLToPath(import.meta.url))
const host = process.argv[2]
if (!host) throw new Error("usage: node bench/framework/run.mjs <framework_test_host>")

const session = await startSession({
  binary: host,
  args: ["--pages", join(here, "../../tests/framework_gui/pages"), "--pages", join(here, "pages"), "--page", "bench.html"],
})
try {
  await session.waitFor("return document.documentElement.dataset.ready")
  await session.request("POST", "/timeouts", { script: 600_000 })
  const result = await session.execute("return window.runBenchmark()")
  const ms = (value) => `${value.toFixed(3)} ms`
  console.log(`bare scheme fetch (peer): median ${ms(result.bare.medianMs)} per call (batches of ${result.bare.batch}, ${result.bare.calls} calls)`)
  console.log(`small invoke round trip: median ${ms(result.small.medianMs)}, mean ${ms(result.small.meanMs)}, batches ${ms(result.small.minMs)} to ${ms(result.small.maxMs)} (${result.small.calls} calls)`)
  for (const [name, bytes] of [["raw-bytes call, page to native", result.upload], ["raw-bytes answer, native to page", result.download]])
    console.log(`${name}: ${bytes.bytes / (1024 * 1024)} MB in ${ms(bytes.medianMs)} (median of ${bytes.runs}), ${bytes.megabytesPerSecond.toFixed(1)} MB/s`)
} finally {
  await session.close()
}
