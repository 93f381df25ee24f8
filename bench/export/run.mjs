// Word, EPUB and HTML export of a 300-page document, beside pandoc writing the same content (our
// Markdown export of it) to docx, epub and html, in turns in one run.
// Run from the repository root with the front-end's packages installed and pandoc on the PATH:
//   node bench/export/run.mjs [runs] [docx|epub|html ...]
import { spawnSync } from "node:child_process"
import { mkdtempSync, readFileSync, readdirSync, rmSync, writeFileSync } from "node:fs"
import { createRequire } from "node:module"
import { loadavg, tmpdir } from "node:os"
import { join } from "node:path"
import "../document/measure.mjs"

const runs = Number(process.argv[2] ?? 5)
const chosen = process.argv.length > 3 ? process.argv.slice(3) : ["docx", "epub", "html"]
const work = mkdtempSync(join(tmpdir(), "vellora-bench-export-"))
const frontend = new URL("../../frontend/", import.meta.url)
const require = createRequire(new URL("package.json", frontend))

// The writers build and serialise markup with the page's DOM; here jsdom's, which is slower than the
// web engine's, so our figures are if anything too high.
const { JSDOM } = require("jsdom")
const { window } = new JSDOM("<!doctype html><html><head></head><body></body></html>")
for (const name of ["document", "DOMParser", "XMLSerializer", "getComputedStyle", "Node", "HTMLElement"]) globalThis[name] = window[name]

const { sampleDocument } = await import("../document/sampleDocument.mjs")
const { serializeMarkdown } = await import("../../frontend/document/markdown.ts")
const { writeDocx } = await import("../../frontend/document/docx.ts")
const { writeEpub } = await import("../../frontend/document/epub.ts")
const { exportStandaloneHtml } = await import("../../frontend/document/htmlExport.ts")

// The export stylesheet's Inter faces, fetched from the installed package as the page fetches them
// from its own assets.
const fonts = new URL("node_modules/@fontsource/inter/files/", frontend)
const faces = readdirSync(fonts)
  .filter((name) => /^inter-latin-(400|500|600|700)-(normal|italic)\.woff2$/.test(name))
  .map((name) => {
    const [, weight, style] = name.match(/-(\d+)-(normal|italic)\./)
    return `@font-face{font-family:"Inter";font-style:${style};font-weight:${weight};src:url("${new URL(name, fonts).href}") format("woff2");unicode-range:U+0000-00FF}`
  })
const stylesheet = faces.join("\n") + "\n" + readFileSync(new URL("shell/typography.css", frontend), "utf8")
globalThis.fetch = async (url) => new Response(readFileSync(new URL(String(url))))

// A 48 x 48 PNG picture for every image of the document, in our export and in pandoc's.
const png = Uint8Array.from(
  atob("iVBORw0KGgoAAAANSUhEUgAAADAAAAAwCAIAAADYYG7QAAAAJklEQVR4nO3NMQEAAAjDMMC/5yFjRyM1X8ZJgUAgEAgEAoFA8AAWRwFdp1ZMBQAAAABJRU5ErkJggg=="),
  (c) => c.charCodeAt(0),
)
const resolveImage = async () => ({ extension: "png", data: png, mediaType: "image/png" })
const measureImage = async () => ({ width: 48, height: 48 })

const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)]

try {
  const doc = sampleDocument(300)
  writeFileSync(join(work, "square.png"), png)
  writeFileSync(join(work, "sample.md"), serializeMarkdown(doc).replace(/\]\(assets\/[^)]*\)/g, "](square.png)").replace(/src="assets\/[^"]*"/g, 'src="square.png"'))

  const ours = {
    docx: async () => writeFileSync(join(work, "ours.docx"), await writeDocx(doc, "Sample", resolveImage, { measureImage })),
    epub: async () => writeFileSync(join(work, "ours.epub"), await writeEpub(doc, "Sample", resolveImage, { measureImage })),
    html: async () => writeFileSync(join(work, "ours.html"), await exportStandaloneHtml(doc, { title: "Sample", stylesheet, resolveImage })),
  }
  const pandocArgs = {
    docx: ["-t", "docx", "-o", "pandoc.docx"],
    epub: ["-t", "epub3", "-o", "pandoc.epub", "--metadata", "title=Sample"],
    html: ["-t", "html5", "--standalone", "--self-contained", "-o", "pandoc.html", "--metadata", "title=Sample"],
  }
  const pandoc = (format) => {
    const result = spawnSync("pandoc", ["sample.md", "-f", "markdown", ...pandocArgs[format]], { cwd: work, encoding: "utf8" })
    if (result.status !== 0) throw new Error(`pandoc failed: ${result.stderr}`)
  }
  const timed = async (task) => {
    const start = performance.now()
    await task()
    return performance.now() - start
  }

  console.log("| format | ours (median) | pandoc (median) | ratio |")
  console.log("|---|---|---|---|")
  for (const format of chosen) {
    await ours[format]()
    pandoc(format)
    const oursRuns = []
    const pandocRuns = []
    for (let run = 0; run < runs; run++) {
      oursRuns.push(await timed(ours[format]))
      pandocRuns.push(await timed(() => pandoc(format)))
    }
    const [a, b] = [median(oursRuns), median(pandocRuns)]
    console.log(`| ${format} | ${a.toFixed(0)} ms | ${b.toFixed(0)} ms | ${(a / b).toFixed(2)}× |`)
  }
  console.log(`${runs} runs each; load average ${loadavg()[0].toFixed(1)}`)
} finally {
  rmSync(work, { recursive: true, force: true })
}
