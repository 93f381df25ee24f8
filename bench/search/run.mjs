// The explorer's search in the real program (WebKitGTK) over a project of 2 000 .vellor documents of
// about 100 KB of text each (200 MB of text), beside `grep -r -l` of the same word over Markdown copies of
// the same texts, in turns in one run. The corpus is made here, in a temporary folder.
// Run from the repository root after scripts/build, with a display:
//   xvfb-run -a node bench/search/run.mjs [runs]
import { execFileSync } from "node:child_process"
import { mkdirSync, mkdtempSync, readFileSync, realpathSync, rmSync, writeFileSync } from "node:fs"
import { tmpdir } from "node:os"
import { join } from "node:path"
import { privateEnvironment, startSession } from "../../tests/gui/webdriver.mjs"
import { zipArchive } from "../../tests/gui/zip.mjs"

const runs = Number(process.argv[2] ?? 5)
const executable = realpathSync(process.env.VELLORA_EXECUTABLE ?? "build/src/vellora")
process.env.VELLORA_EXECUTABLE = executable
const folders = 20
const perFolder = 100
const textBytes = 100_000
// In one paragraph of every 40th document: 50 documents, fewer than the 100 matches that stop a walk, so
// that every document is searched, as grep reads every file.
const word = "lighthouse"
const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)]

// A pseudo-random vocabulary and text, the same on every run: deflate packs it about as well as prose.
let seed = 42
const random = () => ((seed = (seed * 1103515245 + 12345) % 2147483648) / 2147483648)
const syllables = ["ka", "lo", "mer", "ti", "san", "dra", "vel", "or", "min", "e", "qua", "sto", "ren", "pa", "lin", "ob", "hu", "zen", "ga", "ri"]
const vocabulary = Array.from({ length: 3000 }, () => Array.from({ length: 1 + Math.floor(random() * 3) }, () => syllables[Math.floor(random() * syllables.length)]).join(""))
function sentence() {
  const words = Array.from({ length: 6 + Math.floor(random() * 14) }, () => vocabulary[Math.floor(random() * vocabulary.length)])
  return words[0][0].toUpperCase() + words.join(" ").slice(1) + "."
}

// The blocks of one document: a heading every 20 paragraphs, paragraphs of 3 to 8 sentences.
function blocks(index) {
  const out = []
  let size = 0
  while (size < textBytes) {
    const text = out.length % 20 === 0 ? `Chapter ${out.length / 20 + 1}` : Array.from({ length: 3 + Math.floor(random() * 6) }, sentence).join(" ")
    out.push({ heading: out.length % 20 === 0, text })
    size += text.length + 2
  }
  if (index % 40 === 0) out[Math.floor(out.length / 2)].text += ` The ${word} stood on the rocks.`
  return out
}

function makeCorpus(project, copies) {
  let vellorBytes = 0
  let markdownBytes = 0
  for (let f = 0; f < folders; f++) {
    const name = `Part ${String(f + 1).padStart(2, "0")}`
    mkdirSync(join(project, name), { recursive: true })
    mkdirSync(join(copies, name), { recursive: true })
    for (let d = 0; d < perFolder; d++) {
      const content = blocks(f * perFolder + d)
      const json = Object.fromEntries(content.map((block, i) => [`n${i + 1}`, block.heading ? { type: "heading-2", content: block.text } : block.text]))
      const container = zipArchive({ "document.json": JSON.stringify(json) }, { stored: true })
      const markdown = content.map((block) => (block.heading ? `## ${block.text}` : block.text)).join("\n\n") + "\n"
      writeFileSync(join(project, name, `Document ${d + 1}.vellor`), container)
      writeFileSync(join(copies, name, `Document ${d + 1}.md`), markdown)
      vellorBytes += container.length
      markdownBytes += Buffer.byteLength(markdown)
    }
  }
  return { vellorBytes, markdownBytes }
}

function grep(copies) {
  const start = performance.now()
  const listed = execFileSync("grep", ["-r", "-l", word, copies], { encoding: "utf8" })
  return { ms: performance.now() - start, files: listed.trim().split("\n").length }
}

// Types the query into the open search field as the input's own setter would, and waits in the page for
// the walk's end mark; answers the walk's marks and when the status line showed the outcome.
const searchScript = `
  const [query] = arguments
  const input = document.querySelector("[data-explorer-header] input")
  const setValue = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value").set
  const type = (text) => { setValue.call(input, text); input.dispatchEvent(new Event("input", { bubbles: true })) }
  return new Promise((resolve) => {
    type("")
    requestAnimationFrame(() => {
      for (const name of ["vellora:search-start", "vellora:search-first", "vellora:search-end"]) performance.clearMarks(name)
      const typed = performance.now()
      type(query)
      const check = () => {
        const end = performance.getEntriesByName("vellora:search-end")[0]
        const status = document.querySelector("[data-search-status]")?.textContent ?? ""
        if (!end || status === "Searching…") return requestAnimationFrame(check)
        // The outcome is drawn in a frame after the walk's end.
        requestAnimationFrame(() => requestAnimationFrame(() => {
          const at = (name) => performance.getEntriesByName(name)[0]?.startTime ?? null
          const status = document.querySelector("[data-search-status]").textContent
          resolve({ typed, start: at("vellora:search-start"), first: at("vellora:search-first"), end: end.startTime, shown: performance.now(), status, rows: document.querySelectorAll("[data-search-result]").length })
        }))
      }
      check()
    })
  })`

// The shares of the walk: the native look over every document in batches of 64 as the walk asks it,
// and the documents it kept read through peek_document and parsed, one after another.
const sharesScript = `
  const [paths, word, batch] = arguments
  return (async () => {
    const start = performance.now()
    const kept = []
    for (let i = 0; i < paths.length; i += batch) kept.push(...(await window.__VELLORA__.invoke("search_documents", { paths: paths.slice(i, i + batch), needle: word }, {})))
    const looked = performance.now()
    let characters = 0
    for (const path of kept) characters += JSON.stringify(JSON.parse(await window.__VELLORA__.invoke("peek_document", { path }, {}))).length
    return { lookMs: looked - start, peekMs: performance.now() - looked, kept: kept.length, characters }
  })()`

// Every document's text read through peek_document, one after another: what the walk would cost without
// the look. Measured once.
const peekAllScript = `
  const [paths] = arguments
  return (async () => {
    const start = performance.now()
    let characters = 0
    for (const path of paths) characters += (await window.__VELLORA__.invoke("peek_document", { path }, {}))?.length ?? 0
    return { ms: performance.now() - start, characters }
  })()`

async function run() {
  const root = realpathSync(mkdtempSync(join(tmpdir(), "vellora-bench-search-")))
  try {
    const env = privateEnvironment(root, {
      DBUS_SESSION_BUS_ADDRESS: `unix:path=${join(root, "no-bus")}`,
      VELLORA_UPDATER_ENDPOINT: "http://127.0.0.1:9/latest.json",
    })
    const project = join(env.HOME, "Library")
    const copies = join(root, "markdown")
    const sizes = makeCorpus(project, copies)
    mkdirSync(join(env.XDG_DATA_HOME, "com.vellora.app"), { recursive: true })
    writeFileSync(join(env.XDG_DATA_HOME, "com.vellora.app", "file-explorer.json"), JSON.stringify({ "root-path": project, "recent-folders": [project] }))

    const session = await startSession({ env })
    try {
      await session.waitFor("return document.documentElement.dataset.vellora", { timeout: 60_000 })
      await session.waitFor(`return document.querySelectorAll("[role=treeitem]").length === ${folders}`, { timeout: 60_000 })
      await session.execute(`document.querySelector('[data-explorer-header] button[aria-label="Search Files"]').click(); return true`)
      await session.waitFor(`return !!document.querySelector("[data-explorer-header] input")`)
      const paths = Array.from({ length: folders * perFolder }, (_, i) => join(project, `Part ${String(Math.floor(i / perFolder) + 1).padStart(2, "0")}`, `Document ${(i % perFolder) + 1}.vellor`))

      // One untimed turn of each warms the page cache and the engine.
      grep(copies)
      await session.execute(searchScript, [word])
      const turns = []
      for (let turn = 0; turn < runs; turn++) {
        const peer = grep(copies)
        const search = await session.execute(searchScript, [word])
        const shares = await session.execute(sharesScript, [paths, word, 64])
        turns.push({ peer, search, shares })
        console.error(`turn ${turn + 1}: grep ${peer.ms.toFixed(0)} ms, search ${(search.end - search.start).toFixed(0)} ms (first ${(search.first - search.start).toFixed(0)} ms), look ${shares.lookMs.toFixed(0)} ms, ${shares.kept} kept read ${shares.peekMs.toFixed(0)} ms`)
      }
      const peekAll = await session.execute(peekAllScript, [paths])
      const last = turns[turns.length - 1]
      const full = median(turns.map((turn) => turn.search.end - turn.search.start))
      const grepMs = median(turns.map((turn) => turn.peer.ms))
      console.log(
        JSON.stringify(
          {
            documents: folders * perFolder,
            markdownMB: sizes.markdownBytes / 1e6,
            vellorMB: sizes.vellorBytes / 1e6,
            documentJsonMB: peekAll.characters / 1e6,
            matchingDocuments: last.peer.files,
            status: last.search.status,
            rows: last.search.rows,
            firstResultsMs: median(turns.map((turn) => turn.search.first - turn.search.start)),
            fullResultsMs: full,
            typedToShownMs: median(turns.map((turn) => turn.search.shown - turn.search.typed)),
            grepMs,
            ratio: full / grepMs,
            lookMs: median(turns.map((turn) => turn.shares.lookMs)),
            keptDocuments: last.shares.kept,
            keptReadMs: median(turns.map((turn) => turn.shares.peekMs)),
            everyDocumentReadMs: peekAll.ms,
            load: readFileSync("/proc/loadavg", "utf8").split(" ").slice(0, 3).join(" "),
          },
          null,
          2,
        ),
      )
    } finally {
      await session.close()
    }
  } finally {
    rmSync(root, { recursive: true, force: true, maxRetries: 20, retryDelay: 100 })
  }
}

await run()
