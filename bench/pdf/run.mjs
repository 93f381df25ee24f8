// PDF export of a document of about 300 A4 pages in the real program, beside Chromium's --headless
// --print-to-pdf of the same document written as our standalone HTML page, in turns in one run; both PDFs
// must have the same page count.
// Run from the repository root after scripts/build, with the front-end's packages installed:
//   xvfb-run -a -s "-screen 0 1280x800x24" node bench/pdf/run.mjs [runs]
import { execFileSync, spawnSync } from "node:child_process"
import { existsSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs"
import { loadavg, tmpdir } from "node:os"
import { join, resolve } from "node:path"
import "../document/measure.mjs"
import { sampleChaptersFor } from "../document/pages.mjs"
import { privateEnvironment, startSession } from "../../tests/gui/webdriver.mjs"

const runs = Number(process.argv[2] ?? 5)
const executable = resolve(process.env.VELLORA_EXECUTABLE ?? join(process.env.VELLORA_BUILD_DIR ?? "build", "src", "vellora"))
// The session starts past the first-start question (whose welcome project would replace the file named on
// the command line) only for this executable.
process.env.VELLORA_EXECUTABLE = executable
const root = mkdtempSync(join(tmpdir(), "vellora-bench-pdf-"))
const answers = join(root, "answers.json")
const env = privateEnvironment(root, { VELLORA_TEST_DIALOG_ANSWERS: answers })

const { sampleDocument } = await import("../document/sampleDocument.mjs")
const { serializeMarkdown } = await import("../../frontend/document/markdown.ts")

const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)]
const pause = (ms) => new Promise((done) => setTimeout(done, ms))
const pages = (pdf) => {
  const info = spawnSync("pdfinfo", [pdf], { encoding: "utf8" })
  return info.status === 0 ? Number(info.stdout.match(/Pages:\s+(\d+)/)?.[1] ?? 0) : 0
}

let session
try {
  // The sample's text, lists, quotes, code and tables; its pictures are left out (they are stored
  // references without a store here).
  const markdown = serializeMarkdown(sampleDocument(sampleChaptersFor(300)))
    .split("\n")
    .filter((line) => !/!\[|<img/.test(line))
    .join("\n")
  const file = join(env.HOME, "Sample.vellor")
  writeFileSync(file, markdown)
  const destinations = Array.from({ length: runs + 1 }, (_, i) => join(root, `ours-${i}.pdf`))
  const html = join(root, "sample.html")
  writeFileSync(answers, JSON.stringify([html, ...destinations]))

  session = await startSession({ env, args: [file], binary: executable })
  await session.waitFor("return document.documentElement.dataset.vellora")
  await session.waitFor(`return !!document.querySelector(".ProseMirror")`, { timeout: 60_000 })
  await pause(1000)
  // The menu's events, delivered as the shell delivers them.
  const exportThrough = async (event, path) => {
    const start = performance.now()
    await session.execute(`window.__VELLORA__.deliver(${JSON.stringify(event)}, null); return true`)
    while (event === "menu:export-pdf" ? pages(path) === 0 : !existsSync(path)) await pause(20)
    return performance.now() - start
  }
  await exportThrough("menu:export-html", html)
  await pause(1000)
  // The page count of the export's own off-screen layout, as its pagination announces it: the PDF must
  // print as many pages as it laid out.
  await session.execute(`document.addEventListener("vellor:pagination-update", (event) => {
    if (event.target instanceof Element && event.target.closest(".pm-editor--pdf-measure")) window.__pdfLayoutPages = event.detail.pageCount
  }, true); return true`)

  const chromium = (index) => {
    const start = performance.now()
    const out = join(root, `chromium-${index}.pdf`)
    const result = spawnSync("chromium", ["--headless", "--disable-gpu", "--no-sandbox", "--no-pdf-header-footer", `--user-data-dir=${join(root, "chromium")}`, `--print-to-pdf=${out}`, `file://${html}`], { encoding: "utf8" })
    if (!existsSync(out)) throw new Error(`chromium failed: ${result.stderr}`)
    return { ms: performance.now() - start, pages: pages(out) }
  }

  await exportThrough("menu:export-pdf", destinations[0])
  chromium("warm")
  const oursRuns = []
  const chromiumRuns = []
  for (let run = 1; run <= runs; run++) {
    oursRuns.push(await exportThrough("menu:export-pdf", destinations[run]))
    chromiumRuns.push(chromium(run))
  }
  const ours = median(oursRuns)
  const peer = median(chromiumRuns.map((run) => run.ms))
  const oursPages = pages(destinations[1])
  const laidOut = await session.execute("return window.__pdfLayoutPages ?? null")
  console.log(`pages: ours ${oursPages} (its layout ${laidOut}), chromium ${chromiumRuns[0].pages}`)
  if (oursPages !== laidOut) {
    console.error("our PDF does not print the pages its layout made")
    process.exitCode = 1
  }
  if (oursPages !== chromiumRuns[0].pages) {
    console.error("the two PDFs differ in their page count: the times are not of the same work")
    process.exitCode = 1
  }
  console.log(`ours (menu event to a complete file): median ${ours.toFixed(0)} ms`)
  console.log(`chromium --headless --print-to-pdf:   median ${peer.toFixed(0)} ms`)
  console.log(`ratio ${(ours / peer).toFixed(2)}× (target: within 1.5×); ${runs} runs; load average ${loadavg()[0].toFixed(1)}`)
} finally {
  await session?.close().catch(() => {})
  await pause(500)
  rmSync(root, { recursive: true, force: true, maxRetries: 20, retryDelay: 100 })
}
