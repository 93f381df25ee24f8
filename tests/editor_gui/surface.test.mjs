// The editor's surface under the frame's floating bars, as a writer meets it in a long document named on
// the command line: Ctrl+Home brings the first line back below the tab strip, text scrolled up under the
// strip is covered in the window's colour in both themes (the strip's pixels checked), and the find bar
// scrolls its active match clear of itself when the match lies in the first lines.
import assert from "node:assert/strict"
import { execFileSync } from "node:child_process"
import { mkdirSync, mkdtempSync, realpathSync, rmSync, writeFileSync } from "node:fs"
import { tmpdir } from "node:os"
import { join } from "node:path"
import { after, test } from "node:test"
import { privateEnvironment, startSession, waitUntil } from "../gui/webdriver.mjs"
import { zipArchive } from "../gui/zip.mjs"

const root = realpathSync(mkdtempSync(join(tmpdir(), "vellora-surface-")))
const env = privateEnvironment(root, { DBUS_SESSION_BUS_ADDRESS: `unix:path=${join(root, "no-bus")}` })
const project = join(env.HOME, "Novel")
mkdirSync(project)
const file = join(project, "Long.vellor")
const paragraphs = {}
for (let index = 1; index <= 60; index++)
  paragraphs[`n${index}`] = index <= 2 ? `A zebra crossed line ${index} of the story, slowly and with care.` : `Paragraph ${index} holds enough words to fill most of a line on screen.`
writeFileSync(file, zipArchive({ "document.json": JSON.stringify(paragraphs) }))
const appData = join(env.XDG_DATA_HOME, "com.vellora.app")
mkdirSync(appData, { recursive: true })
writeFileSync(join(appData, "file-explorer.json"), JSON.stringify({ "root-path": project, "recent-folders": [project] }))

after(() => rmSync(root, { recursive: true, force: true, maxRetries: 20, retryDelay: 100 }))

const press = (...keys) => execFileSync(process.env.VELLORA_PRESS_KEYS, ["600", "300", ...keys])
const rectOf = (session, selector) => session.execute(`return document.querySelector(${JSON.stringify(selector)})?.getBoundingClientRect().toJSON() ?? null`)

async function open(theme) {
  writeFileSync(join(appData, "settings.json"), JSON.stringify({ "first-launch-completed": true, theme }))
  const session = await startSession({ env, args: [file] })
  await session.waitFor("return document.documentElement.dataset.vellora", { timeout: 90_000 })
  await session.waitFor(`return document.querySelector(".ProseMirror")?.innerText.includes("Paragraph 60")`)
  await session.execute(`document.querySelector(".ProseMirror").focus(); return true`)
  return session
}

/** The window's pixels as rows of [r, g, b], read from a screenshot. */
async function screenshot(session, width, height) {
  const png = Buffer.from(await session.request("GET", "/screenshot"), "base64")
  const raw = execFileSync("convert", ["-", "-depth", "8", "rgb:-"], { input: png, maxBuffer: 64 << 20 })
  assert.equal(raw.length, width * height * 3, "a screenshot of the whole window")
  return (x, y) => [...raw.subarray((y * width + x) * 3, (y * width + x) * 3 + 3)]
}

for (const theme of ["light", "dark"]) {
  test(`in the ${theme} theme, Ctrl+Home shows the first line below the tab strip, and text scrolled under the strip is covered`, async () => {
    const session = await open(theme)
    try {
      press("Control_L", "End")
      await session.waitFor(`return document.querySelector(".pm-editor").parentElement.scrollTop > 1000`)
      press("Control_L", "Home")
      const strip = await rectOf(session, "[data-slot=tab-bar]")
      await session.waitFor(`return document.querySelector(".pm-editor").parentElement.scrollTop < 400`)
      // The caret's line settles once scrolled; it must stand below the strip, not beneath the tabs.
      await new Promise((resolve) => setTimeout(resolve, 500))
      const line = await rectOf(session, ".ProseMirror > p")
      assert.ok(line.top >= strip.bottom, `the first line at ${line.top}, the strip ends at ${strip.bottom}`)

      // Scrolled so that lines pass under the strip: between the last tab and the view switch, the strip
      // shows only the window's colour.
      await session.execute(`document.querySelector(".pm-editor").parentElement.scrollTop = 170; return true`)
      await session.waitFor(`return document.querySelector(".ProseMirror > p").getBoundingClientRect().top < ${strip.top}`)
      await session.request("POST", "/execute/async", { script: "requestAnimationFrame(() => requestAnimationFrame(arguments[0]))", args: [] })
      const [width, height] = await session.execute(`return [innerWidth, innerHeight]`)
      const tabs = await rectOf(session, "[data-slot=tab-bar] > div:first-child")
      const switches = await rectOf(session, "[data-slot=tab-bar] > div:last-child")
      const pixel = await screenshot(session, width, height)
      const from = Math.ceil(tabs.right + 8)
      const to = Math.floor(switches.left - 8)
      assert.ok(to - from > 60, `a stretch of the strip without controls (${from} to ${to})`)
      const background = pixel(from, Math.round(strip.top + 2))
      let worst = 0
      for (let y = Math.ceil(strip.top + 2); y < strip.bottom - 2; y++)
        for (let x = from; x < to; x++) worst = Math.max(worst, ...pixel(x, y).map((channel, index) => Math.abs(channel - background[index])))
      assert.ok(worst <= 8, `the strip's pixels differ from its colour by up to ${worst} (text shows through)`)
    } finally {
      await session.close()
    }
  })
}

test("the find bar scrolls an active match in the first lines clear of itself", async () => {
  const session = await open("light")
  try {
    press("Control_L", "End")
    await session.waitFor(`return document.querySelector(".pm-editor").parentElement.scrollTop > 1000`)
    press("Control_L", "f")
    await session.waitFor(`return document.activeElement?.getAttribute("aria-label") === "Find"`)
    for (const key of ["z", "e", "b", "r", "a"]) press(key)
    await session.waitFor(`return document.querySelector("[data-find-counter]")?.textContent.trim() === "1 of 2"`)
    for (const step of ["first", "second"]) {
      const placed = await waitUntil(
        async () => {
          const match = await rectOf(session, ".pm-find-match-active")
          const bar = await rectOf(session, "[data-find-bar] > *")
          const scroller = await session.execute(`return document.querySelector(".pm-editor").parentElement.getBoundingClientRect().toJSON()`)
          return match && bar && match.top >= bar.bottom && match.bottom <= scroller.bottom ? { match, bar } : null
        },
        { timeout: 10_000, what: `the ${step} match below the find bar` },
      )
      assert.ok(placed.match.top >= placed.bar.bottom)
      press("Return")
    }
  } finally {
    await session.close()
  }
})
