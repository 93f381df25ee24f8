// Resident memory of the program's processes (the program and the web engine's processes it started) with
// a document of about 300 A4 pages open in page view, beside the same figure with an empty document. Run from the
// repository root after scripts/build, under a display:
//   xvfb-run -a node bench/editor/memory.mjs
import { readFileSync } from "node:fs"
import { processTree, sampleMarkdown, withDocument } from "./inProgram.mjs"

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

function measure(name, text) {
  return withDocument(name, text, async (session) => {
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
      processes = processTree(session.driver.pid).slice(1).map((pid) => ({ pid, name: processName(pid), kib: residentKiB(pid) }))
      total = processes.reduce((sum, entry) => sum + entry.kib, 0)
      if (previous && Math.abs(total - previous) < previous * 0.01) break
      previous = total
    }
    return { name, blocks, total, processes }
  })
}

const large = sampleMarkdown(300)
for (const result of [await measure("empty", ""), await measure("large", large)]) {
  const mib = (kib) => `${(kib / 1024).toFixed(0)} MiB`
  console.log(`${result.name} document (${result.blocks} blocks shown): ${mib(result.total)} resident in all`)
  for (const entry of result.processes) console.log(`  ${entry.name} ${mib(entry.kib)}`)
}
