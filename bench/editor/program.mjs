// The editor benchmark in the program itself: the time from a key press to the paint that shows the
// letter, in the built program with a document of about 13 and about 300 A4 pages open, as a writer has
// it (the program's own frame, node views and page view, and the draft written after each change). The
// keys are WebDriver's key actions, which the engine turns into key events as for a key of the keyboard,
// timed in the page as `run.mjs` times them. Run from the repository root after scripts/build, under a
// display:
//   xvfb-run -a node bench/editor/program.mjs [keys] [pages, e.g. 13,300]
import { loadavg } from "node:os"
import { keyFigures, ms } from "./figures.mjs"
import { sampleMarkdown, withDocument } from "./inProgram.mjs"

const runs = Number(process.argv[2] ?? 21)
const sizes = process.argv[3] ? process.argv[3].split(",").map(Number) : [13, 300]

const settle = (time) => new Promise((done) => setTimeout(done, time))
// The editor harness's key probe, sent into the program's page as its source.
const { installKeyProbe } = await import("../../frontend/tests/browser/editor/keyProbe.ts")
const installProbe = `(${installKeyProbe})()`

// Puts the cursor at the end of the document's last text (a paragraph's, not a widget's) as a click there
// would, and answers once the editor has taken it and two frames have been painted.
const armKey = `
  const done = arguments[arguments.length - 1]
  const editor = document.querySelector(".ProseMirror")
  const walker = document.createTreeWalker(editor, NodeFilter.SHOW_TEXT, (node) =>
    node.nodeValue.trim() && node.parentElement.closest("p, h1, h2, h3") && !node.parentElement.closest("[contenteditable=false], td, th, li")
      ? NodeFilter.FILTER_ACCEPT : NodeFilter.FILTER_SKIP)
  let text = null
  for (let next = walker.nextNode(); next; next = walker.nextNode()) text = next
  editor.focus()
  window.getSelection().collapse(text, text.nodeValue.length)
  const afterPaint = () => new Promise((resolve) => requestAnimationFrame(() => { const channel = new MessageChannel(); channel.port1.onmessage = resolve; channel.port2.postMessage(null) }))
  setTimeout(async () => {
    await afterPaint()
    await afterPaint()
    window.pendingKey = window.keyProbe.arm()
    done(text.parentElement.closest("p, h1, h2, h3").textContent.length)
  }, 50)
`

async function pressKey(session, key) {
  await session.request("POST", "/actions", {
    actions: [{ type: "key", id: "keyboard", actions: [{ type: "keyDown", value: key }, { type: "keyUp", value: key }] }],
  })
}

// Types `runs` letters (one untimed first) at the end of the last paragraph and answers their figures.
async function typeKeys(session) {
  const timings = []
  for (let run = 0; run <= runs; run++) {
    const before = await session.request("POST", "/execute/async", { script: armKey, args: [] })
    await pressKey(session, "a")
    const timing = await session.request("POST", "/execute/async", { script: "window.pendingKey.then(arguments[arguments.length - 1])", args: [] })
    const length = await session.execute(
      `const node = window.getSelection().anchorNode; return (node.nodeType === 1 ? node : node.parentElement).closest("p, h1, h2, h3").textContent.length`,
    )
    if (length !== before + 1) throw new Error(`the key did not type one letter into the last paragraph (${before} letters, then ${length})`)
    // The first key is not timed.
    if (run) timings.push(timing)
  }
  return keyFigures(timings)
}

function measure(pages) {
  return withDocument(`book-${pages}`, sampleMarkdown(pages), async (session) => {
    await session.waitFor(`const editor = document.querySelector(".ProseMirror"); return editor && editor.childElementCount > 10`, { timeout: 120_000 })
    await session.execute(installProbe)
    // The program opens a document pageless; the view switch then lays it out in pages.
    const pageless = await typeKeys(session)
    await session.execute(`[...document.querySelectorAll("button")].find((button) => button.textContent.trim() === "Page View").click()`)
    await session.waitFor(`return document.querySelector(".pm-editor--page-view")`)
    // The page count is the sheets' once the pagination has stopped adding any.
    let sheets = 0
    for (let stable = 0; stable < 3; ) {
      await settle(1000)
      const now = await session.execute(`return document.querySelectorAll(".pm-page-sheet").length`)
      stable = now === sheets ? stable + 1 : 0
      sheets = now
    }
    return { pages: sheets, pageless, pageView: await typeKeys(session) }
  })
}

const rows = []
for (const pages of sizes) {
  const row = await measure(pages)
  rows.push(row)
  console.log(`${row.pages} A4 pages in page view, typing at the end of the last paragraph (load average ${loadavg()[0].toFixed(1)})`)
  for (const view of ["pageless", "pageView"]) {
    const figure = row[view]
    console.log(
      `  ${view === "pageless" ? "pageless" : "page view"}: key to paint median ${ms(figure.median)}, p90 ${ms(figure.p90)} (${(figure.p90 / figure.median).toFixed(2)}× the median); ` +
        `script ${ms(figure.script)}, then to the frame ${ms(figure.toFrame)}, rendering ${ms(figure.rendering)}`,
    )
  }
}
for (const row of rows.slice(1))
  for (const view of ["pageless", "pageView"])
    console.log(`${row.pages} pages, ${view === "pageless" ? "pageless" : "page view"}: ${(row[view].median / rows[0][view].median).toFixed(2)}× the ${rows[0].pages}-page figure`)
