// Resident memory of the program's processes (the program and the web engine's processes it started) with
// a document of about 300 A4 pages open in page view, beside the same figure with an empty document. Run from the
// repository root after scripts/build, under a display:
//   xvfb-run -a node bench/editor/memory.mjs
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs"
import { tmpdir } from "node:os"
import { join, resolve } from "node:path"
import "../document/measure.mjs"
import { sampleChaptersFor } from "../document/pages.mjs"
import { alive, childrenOf, privateEnvironment, startSession, waitUntil } from "../../tests/gui/webdriver.mjs"

const executable = resolve(process.env.VELLORA_EXECUTABLE ?? join(process.env.VELLORA_BUILD_DIR ?? "build", "src", "vellora"))
// The sessions start past the first-start question and its welcome project only for this executable.
process.env.VELLORA_EXECUTABLE = executable
const { sampleDocument } = await import("../document/sampleDocument.mjs")
const { serializeMarkdown } = await import("../../frontend/document/markdown.ts")

/** The process and every process below it. */
function tree(pid) {
  return [pid, ...childrenOf(pid).flatMap(tree)]
}

function residentKiB(pid) {
  try {
    const line = readFileSync(`/proc/${pid}/status`, "utf8").split("\n").find((entry) => entry.startsWith("VmRSS:"))
    return line ? Number(line.split(/\s+/)[1]) : 0
  } catch {
    return 0
  }
}

function processName(pid) {
  try {
    return readFileSync(`/proc/${pid}/comm`, "utf8").trim()
  } catch {
    return "?"
  }
}

const settle = (ms) => new Promise((done) => setTimeout(done, ms))

async function measure(name, text) {
  const root = mkdtempSync(join(tmpdir(), "vellora-memory-"))
  const env = privateEnvironment(root)
  // A `.vellor` file holding Markdown text becomes a document when it is opened.
  const file = join(root, `${name}.vellor`)
  writeFileSync(file, text)
  const session = await startSession({ binary: executable, env, args: [file] })
  let started = []
  try {
    await session.waitFor("return document.documentElement.dataset.vellora")
    const blocks = await session.waitFor(
      `const editor = document.querySelector(".ProseMirror"); return editor && editor.childElementCount >= ${text ? 1000 : 1} ? editor.childElementCount : null`,
      { timeout: 120_000 },
    )
    // Pagination, images and the engine's caches settle; the figure is read once memory stops growing.
    let previous = 0
    let total = 0
    let processes = []
    for (let round = 0; round < 20; round++) {
      await settle(1500)
      processes = childrenOf(session.driver.pid).flatMap(tree).map((pid) => ({ pid, name: processName(pid), kib: residentKiB(pid) }))
      started = [...new Set([...started, ...processes.map((entry) => entry.pid)])]
      total = processes.reduce((sum, entry) => sum + entry.kib, 0)
      if (previous && Math.abs(total - previous) < previous * 0.01) break
      previous = total
    }
    return { name, blocks, total, processes }
  } finally {
    await session.close().catch(() => {})
    // The engine's processes outlive the session for a moment and still write their caches into the
    // folder: it is removed once they are gone.
    await waitUntil(() => started.every((pid) => !alive(pid)), { timeout: 20_000, what: "the program's processes to end" }).catch(() => {})
    try {
      rmSync(root, { recursive: true, force: true, maxRetries: 20, retryDelay: 200 })
    } catch (error) {
      console.warn(`could not remove ${root}: ${error.message}`)
    }
  }
}

// The sample's pictures name stored images that a text file cannot hold: they are left out.
const large = serializeMarkdown(sampleDocument(sampleChaptersFor(300))).replace(/!\[[^\]]*\]\(assets\/[^)]*\)|<img src="assets\/[^>]*>/g, "")
for (const result of [await measure("empty", ""), await measure("large", large)]) {
  const mib = (kib) => `${(kib / 1024).toFixed(0)} MiB`
  console.log(`${result.name} document (${result.blocks} blocks shown): ${mib(result.total)} resident in all`)
  for (const entry of result.processes) console.log(`  ${entry.name} ${mib(entry.kib)}`)
}
