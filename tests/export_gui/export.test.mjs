// The exports as a writer meets them in the real program: the application menu's "Export to" submenu,
// reached with the keyboard (F10, then the arrows), can't be entered while no tab is open and can once a
// document is; each of its five items writes the file that the scripted save dialog names; and a long
// document exported to PDF comes out as A4 pages, as many as the page view shows, with Inter embedded,
// every paragraph in order, long code lines wrapped and coloured backgrounds printed.
import assert from "node:assert/strict"
import { execFileSync } from "node:child_process"
import { existsSync, mkdirSync, mkdtempSync, readFileSync, readdirSync, realpathSync, rmSync, statSync, writeFileSync } from "node:fs"
import { tmpdir } from "node:os"
import { join } from "node:path"
import { after, test } from "node:test"
import { startSession } from "../gui/webdriver.mjs"

const executable = process.env.VELLORA_EXECUTABLE
const root = realpathSync(mkdtempSync(join(tmpdir(), "vellora-export-")))
const answers = join(root, "answers.json")
const out = join(root, "out")
const env = {
  HOME: join(root, "home"),
  XDG_DATA_HOME: join(root, "data"),
  XDG_CACHE_HOME: join(root, "cache"),
  XDG_CONFIG_HOME: join(root, "config"),
  XDG_RUNTIME_DIR: join(root, "runtime"),
  NO_AT_BRIDGE: "1",
  VELLORA_TEST_DIALOG_ANSWERS: answers,
}
for (const folder of [env.HOME, env.XDG_DATA_HOME, env.XDG_CACHE_HOME, env.XDG_CONFIG_HOME, env.XDG_RUNTIME_DIR, out]) mkdirSync(folder, { recursive: true, mode: 0o700 })
const marker = `XDG_DATA_HOME=${env.XDG_DATA_HOME}`

after(() => rmSync(root, { recursive: true, force: true, maxRetries: 20, retryDelay: 100 }))

async function waitFor(check, what, timeout = 30_000) {
  const deadline = Date.now() + timeout
  while (Date.now() < deadline) {
    const value = await check()
    if (value) return value
    await new Promise((resolve) => setTimeout(resolve, 100))
  }
  throw new Error(`timed out waiting for ${what}`)
}
const pause = (ms) => new Promise((resolve) => setTimeout(resolve, ms))

function programs() {
  return readdirSync("/proc")
    .filter((name) => /^\d+$/.test(name))
    .filter((pid) => {
      try {
        return readFileSync(`/proc/${pid}/environ`, "latin1").split("\0").includes(marker) && realpathSync(`/proc/${pid}/exe`) === realpathSync(executable)
      } catch {
        return false
      }
    })
}

// Keys go to the window with the keyboard focus; the pointer stays off the window, so no menu it
// opens is under it.
const press = (...keys) => {
  execFileSync(process.env.VELLORA_PRESS_KEYS, ["1200", "780", ...keys])
  execFileSync("sleep", ["0.3"])
}

const formats = ["pdf", "docx", "epub", "md", "html"]
/**
 * File ▸ Export to ▸ the format, with the keyboard: F10 opens the menu bar, Right the File menu, five
 * Downs reach "Export to" (an insensitive item is skipped), Right opens it on its first item.
 */
function chooseExport(format) {
  press("F10")
  press("Right")
  for (let i = 0; i < 5; i += 1) press("Down")
  press("Right")
  for (let i = 0; i < formats.indexOf(format); i += 1) press("Down")
  press("Return")
}

let session = null
async function launch(args, dialogAnswers) {
  writeFileSync(answers, JSON.stringify(dialogAnswers))
  session = await startSession({ env, args })
  await session.waitFor("return document.documentElement.dataset.vellora")
  // Records every export event the page receives, beside the page's own listeners.
  await session.execute(`
    const host = window.__VELLORA__
    const previous = host.deliver
    window.__exportEvents = []
    host.deliver = (event, payload) => {
      if (event.startsWith("menu:export-")) window.__exportEvents.push(event)
      if (previous) previous(event, payload)
    }
    return true`)
  return session
}
async function end() {
  await session?.close().catch(() => {})
  session = null
  await waitFor(() => programs().length === 0, "the program to end").catch(() => {
    for (const pid of programs()) process.kill(Number(pid), "SIGKILL")
  })
}
const editorReady = () => waitFor(() => session.execute(`return !!document.querySelector(".ProseMirror")`), "the editor")
const exportEvents = () => session.execute("return window.__exportEvents")
const written = (path) => waitFor(() => existsSync(path) && statSync(path).size > 0 && readFileSync(path), `the file ${path}`, 60_000)
const unzip = (file, entry) => execFileSync("unzip", ["-p", file, entry], { encoding: "utf8" })

const shortDocument = [
  "# Harbour notes",
  "",
  "The tide came in at *seven*.",
  "",
  "- ropes",
  "- nets",
  "",
  "| Boat | Crew |",
  "| --- | --- |",
  "| Wren | 3 |",
  "",
].join("\n")

test("Export to can't be entered with no tab open and can once a document is open", async () => {
  const file = join(env.HOME, "Harbour.vellor")
  writeFileSync(file, shortDocument)
  const destination = join(out, "harbour-first.pdf")
  try {
    await launch([], [destination])
    await waitFor(() => session.execute(`return !document.querySelector(".ProseMirror")`), "the empty main area")
    chooseExport("pdf")
    press("Escape")
    press("Escape")
    await pause(1500)
    assert.deepEqual(await exportEvents(), [], "no export item could be chosen")
    assert.equal(existsSync(destination), false)

    // A later launch naming the file hands it over to the running program, which opens it in a tab.
    execFileSync(executable, [file], { env: { ...process.env, ...env }, timeout: 30_000 })
    await editorReady()
    await pause(500)
    chooseExport("pdf")
    assert.match((await written(destination)).subarray(0, 5).toString("latin1"), /^%PDF-/)
    assert.deepEqual(await exportEvents(), ["menu:export-pdf"])
  } finally {
    await end()
  }
})

test("each of the five formats writes the file chosen in the save dialog, which opens in the document's folder", async () => {
  const folder = join(env.HOME, "Boats")
  mkdirSync(folder, { recursive: true })
  const file = join(folder, "Harbour notes.v2.vellor")
  writeFileSync(file, shortDocument)
  rmSync(`${answers}.log`, { force: true })
  const destinations = Object.fromEntries(formats.map((format) => [format, join(out, `harbour.${format}`)]))
  try {
    await launch([file], formats.map((format) => destinations[format]))
    await editorReady()
    await pause(500)
    for (const format of formats) {
      chooseExport(format)
      await written(destinations[format])
    }
    assert.deepEqual(await exportEvents(), formats.map((format) => `menu:export-${{ md: "markdown" }[format] ?? format}`))
    const shown = readFileSync(`${answers}.log`, "utf8").split("\n").filter(Boolean).map((line) => JSON.parse(line))
    assert.deepEqual(
      shown.map(({ dialog, folder, name }) => ({ dialog, folder, name })),
      formats.map((format) => ({ dialog: "save", folder, name: format === "md" ? "Harbour notes.v2.vellor.md" : `Harbour notes.v2.${format}` })),
    )

    const pdfText = execFileSync("pdftotext", [destinations.pdf, "-"], { encoding: "utf8" })
    assert.match(pdfText, /Harbour notes[\s\S]*The tide came in at seven\.[\s\S]*ropes[\s\S]*nets[\s\S]*Wren/)
    const word = unzip(destinations.docx, "word/document.xml")
    assert.match(word, /<w:pStyle w:val="Heading1"\/>[\s\S]*Harbour notes/)
    assert.match(word, /<w:tbl>[\s\S]*Wren/)
    assert.equal(unzip(destinations.epub, "mimetype"), "application/epub+zip")
    assert.match(unzip(destinations.epub, "EPUB/content.xhtml"), /The tide came in at <em>seven<\/em>\./)
    const markdown = readFileSync(destinations.md, "utf8")
    assert.match(markdown, /^# Harbour notes\n\nThe tide came in at \*seven\*\.\n/)
    assert.match(markdown, /\| Wren \| 3 \|/)
    const html = readFileSync(destinations.html, "utf8")
    assert.match(html, /<title>Harbour notes\.v2<\/title>/)
    assert.match(html, /@font-face[^}]*font-family: ?"?Inter[\s\S]*url\(data:font\/woff2;base64,/)
    assert.match(html, /<h1[^>]*>Harbour notes<\/h1>/)
  } finally {
    await end()
  }
})

/** The pixels of a page rendered by pdftoppm as a binary PPM. */
function pagePixels(pdf, page) {
  const ppm = execFileSync("pdftoppm", ["-r", "40", "-f", String(page), "-l", String(page), pdf], { maxBuffer: 64 << 20 })
  const header = ppm.toString("latin1", 0, 64).match(/^P6\s+(\d+)\s+(\d+)\s+255\s/)
  const [width, height] = [Number(header[1]), Number(header[2])]
  const data = ppm.subarray(header[0].length)
  const pixels = []
  for (let i = 0; i + 2 < width * height * 3; i += 3) pixels.push([data[i], data[i + 1], data[i + 2]])
  return pixels
}

/** Each page's text lines from top to bottom, with their top and bottom in points, as poppler reads them. */
function pageLines(pdf) {
  const layout = execFileSync("pdftotext", ["-bbox-layout", pdf, "-"], { encoding: "utf8", maxBuffer: 64 << 20 })
  return Array.from(layout.matchAll(/<page [^>]*>([\s\S]*?)<\/page>/g), ([, page]) =>
    Array.from(page.matchAll(/<line xMin="[\d.]+" yMin="([\d.]+)" xMax="[\d.]+" yMax="([\d.]+)">([\s\S]*?)<\/line>/g), ([, top, bottom, words]) => ({
      top: Number(top),
      bottom: Number(bottom),
      text: Array.from(words.matchAll(/>([^<]*)<\/word>/g), (word) => word[1]).join(" "),
    })).sort((a, b) => a.top - b.top),
  )
}

test("a long document's PDF has the page view's A4 pages, Inter embedded, every paragraph, wrapped code and printed backgrounds", async () => {
  const words = (n, seed) => Array.from({ length: n }, (_, i) => ["harbour", "tide", "rope", "gull", "keel", "mast", "sail", "net"][(i + seed) % 8]).join(" ")
  const paragraphs = Array.from({ length: 330 }, (_, i) => `Paragraph ${String(i + 1).padStart(3, "0")}. ${words(45, i)}.`)
  // Lists here and there, so that some page ends beside a list item.
  const list = (i) => (i % 7 === 3 ? ["- first item", "- second item", "- third item", ""] : [])
  const longLine = Array.from({ length: 60 }, (_, i) => `w${String(i + 1).padStart(2, "0")}`).join("_") + "_LINEEND"
  const fixture = [
    "# Long report",
    "",
    'Before the table, <span class="bg-yellow-200">highlighted words on a yellow ground</span> in the text.',
    "",
    '<!-- vellor-table:{"version":2,"rows":2,"columns":2,"width":null,"widthAnchor":"right","columnWidths":[null,null],"cells":{"0:0":{"backgroundColor":"bg-blue-200"},"0:1":{"backgroundColor":"bg-blue-200"}}}-->',
    "| Shaded cell | Shaded too |",
    "| --- | --- |",
    "| plain | plain |",
    "",
    "```",
    `code ${longLine}`,
    "```",
    "",
    ...paragraphs.flatMap((paragraph, i) => [paragraph, "", ...list(i)]),
  ].join("\n")
  const file = join(env.HOME, "Long report.vellor")
  writeFileSync(file, fixture)
  const destination = join(out, "long.pdf")
  try {
    await launch([file], [destination])
    await editorReady()
    const found = await session.request("POST", "/element", { using: "xpath", value: "//button[normalize-space(.)='Page View']" })
    await session.request("POST", `/element/${Object.values(found)[0]}/click`, {})
    // The sheet count settles once the page view has laid the whole document out.
    let sheets = 0
    await waitFor(async () => {
      const now = await session.execute(`return document.querySelectorAll(".pm-page-sheet").length`)
      const settled = now > 1 && now === sheets
      sheets = now
      if (!settled) await pause(500)
      return settled
    }, "the page view's sheets")
    chooseExport("pdf")
    await written(destination)
    await waitFor(() => {
      try {
        return /Pages:/.test(execFileSync("pdfinfo", [destination], { encoding: "utf8" }))
      } catch {
        return false
      }
    }, "a complete PDF")

    const info = execFileSync("pdfinfo", [destination], { encoding: "utf8" })
    assert.match(info, /Page size:\s+59[45](\.\d+)? x 84[12](\.\d+)? pts \(A4\)/)
    assert.equal(Number(info.match(/Pages:\s+(\d+)/)[1]), sheets, "as many pages as the page view's sheets")
    assert.ok(sheets >= 30, `a long document (${sheets} pages)`)

    const fonts = execFileSync("pdffonts", [destination], { encoding: "utf8" }).trim().split("\n").slice(2)
    assert.ok(fonts.length > 0)
    for (const line of fonts) {
      assert.match(line, /Inter/, line)
      assert.match(line, /\syes\s+(yes|no)\s+(yes|no)\s+\d+\s+\d+\s*$/, `embedded: ${line}`)
    }

    const text = execFileSync("pdftotext", ["-layout", destination, "-"], { encoding: "utf8", maxBuffer: 64 << 20 })
    let from = 0
    for (const paragraph of paragraphs) {
      const at = text.indexOf(paragraph.slice(0, 14), from)
      assert.ok(at >= from, `${paragraph.slice(0, 14)} in order`)
      from = at
    }
    const code = text.replace(/\s+/g, "")
    assert.ok(code.includes(`code${longLine}`), "the long code line is whole")
    const codeLines = text.split("\n").filter((line) => /w\d\d_/.test(line))
    assert.ok(codeLines.length > 1, "the long code line wraps onto several lines")

    // Each page shows its own sheet of the page view: its text within the page's margins of 48 px
    // (36 pt; a line's glyphs start just below its top), and a page that starts inside a paragraph starts
    // at the same height as every other.
    const pages = pageLines(destination)
    const starts = []
    pages.forEach((lines, index) => {
      assert.ok(lines.length > 0, `page ${index + 1} has text`)
      assert.ok(lines[0].top >= 30, `page ${index + 1} starts below its top margin: ${JSON.stringify(lines[0])}`)
      assert.ok(lines.at(-1).bottom <= 842 - 30, `page ${index + 1} ends above its bottom margin: ${JSON.stringify(lines.at(-1))}`)
      if (index > 0 && /^[a-z]/.test(lines[0].text)) starts.push(lines[0].top)
    })
    assert.ok(starts.length >= 10, `pages that start inside a paragraph: ${starts.length}`)
    assert.ok(Math.max(...starts) - Math.min(...starts) < 1, `those pages start at one height: ${Math.min(...starts)}–${Math.max(...starts)} pt`)

    const pixels = pagePixels(destination, 1)
    const yellow = pixels.filter(([r, g, b]) => r > 235 && g > 215 && b < 180).length
    const blue = pixels.filter(([r, g, b]) => r < 215 && g > 205 && g < 235 && b > 240).length
    assert.ok(yellow > 50, `the text's yellow background shows (${yellow} pixels)`)
    assert.ok(blue > 50, `the table cells' blue background shows (${blue} pixels)`)
  } finally {
    await end()
  }
})
