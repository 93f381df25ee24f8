// Reading and converting a 300-page Word file, beside `pandoc -f docx -t json` of the same file, in turns
// in one run. The Word file is made here the way the reader's fixtures are: our sample document written as
// Markdown, with a real picture, and turned into .docx by pandoc.
// Run from the repository root after scripts/build (front-end packages installed, pandoc on the PATH):
//   node bench/word/run.mjs [runs]
import { execFileSync, spawnSync } from "node:child_process"
import { mkdtempSync, readFileSync, rmSync, statSync, writeFileSync } from "node:fs"
import { tmpdir } from "node:os"
import { join } from "node:path"
import { createRequire } from "node:module"
import "../document/measure.mjs"

const runs = Number(process.argv[2] ?? 7)
const binary = join(process.env.VELLORA_BUILD_DIR ?? "build", "bench", "word", "bench_word_read")
const work = mkdtempSync(join(tmpdir(), "vellora-bench-word-"))

// The page's reader parses XML with the engine's DOMParser; here jsdom's, which is slower than the
// engine's, so the figure for the reader is if anything too high.
const { JSDOM } = createRequire(new URL("../../frontend/package.json", import.meta.url))("jsdom")
globalThis.DOMParser = new JSDOM("").window.DOMParser

const { sampleDocument } = await import("../document/sampleDocument.mjs")
const { serializeMarkdown } = await import("../../frontend/document/markdown.ts")
const { wordToDocument } = await import("../../frontend/document/wordReader.ts")
const { documentSchema } = await import("../../frontend/document/schema.ts")

const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)]

try {
  // A 48 x 48 picture, the one the fixtures' generator makes.
  execFileSync("python3", ["-c", `
import struct, sys, zlib
w = h = 48
rows = b"".join(b"\\x00" + b"\\x3b\\x82\\xf6" * w for _ in range(h))
def chunk(k, d): return struct.pack(">I", len(d)) + k + d + struct.pack(">I", zlib.crc32(k + d) & 0xFFFFFFFF)
open(sys.argv[1], "wb").write(b"\\x89PNG\\r\\n\\x1a\\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", w, h, 8, 2, 0, 0, 0)) + chunk(b"IDAT", zlib.compress(rows)) + chunk(b"IEND", b""))
`, join(work, "square.png")])
  const markdown = serializeMarkdown(sampleDocument(300)).replace(/\]\(assets\/[^)]*\)/g, "](square.png)")
  writeFileSync(join(work, "sample.md"), markdown)
  execFileSync("pandoc", ["sample.md", "-f", "markdown", "-t", "docx", "-o", "sample.docx"], { cwd: work })
  const docx = join(work, "sample.docx")
  console.log(`${(statSync(docx).size / 1e6).toFixed(2)} MB of .docx from ${(markdown.length / 1e6).toFixed(2)} MB of Markdown (300 pages)`)

  const ours = () => {
    const start = performance.now()
    rmSync(join(work, "assets"), { recursive: true, force: true })
    const read = spawnSync(binary, [docx, join(work, "assets"), join(work, "parts.json")], { encoding: "utf8" })
    if (read.status !== 0) throw new Error(`${binary} failed: ${read.stderr || read.error}`)
    const native = performance.now() - start
    const word = JSON.parse(readFileSync(join(work, "parts.json"), "utf8"))
    const media = new Map(Object.entries(word.media))
    const doc = wordToDocument(word, (part) => (media.has(part) ? `vellor-asset://${media.get(part)}` : null), documentSchema, () => null)
    return { ms: performance.now() - start, native, blocks: doc.childCount }
  }
  const pandoc = () => {
    const start = performance.now()
    const result = spawnSync("pandoc", ["-f", "docx", "-t", "json", docx], { maxBuffer: 1 << 30 })
    if (result.status !== 0) throw new Error(`pandoc failed: ${result.stderr}`)
    return performance.now() - start
  }

  ours()
  pandoc()
  const oursRuns = []
  const pandocRuns = []
  for (let run = 0; run < runs; run++) {
    oursRuns.push(ours())
    pandocRuns.push(pandoc())
  }
  const total = median(oursRuns.map((run) => run.ms))
  const peer = median(pandocRuns)
  console.log(`${oursRuns[0].blocks} top-level blocks read`)
  console.log(`read_word_document + wordToDocument: median ${total.toFixed(0)} ms (native part ${median(oursRuns.map((run) => run.native)).toFixed(0)} ms)`)
  console.log(`pandoc -f docx -t json:              median ${peer.toFixed(0)} ms`)
  console.log(`ratio: ${(total / peer).toFixed(2)}× pandoc (target: under 1×); load average ${(await import("node:os")).loadavg()[0].toFixed(1)}`)
} finally {
  rmSync(work, { recursive: true, force: true })
}
