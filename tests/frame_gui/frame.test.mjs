// The application frame in the real program: the page boots from the embedded assets, in the real
// engine, with the theme the settings store holds. One launch serves every check, so that no launch
// can meet a previous one that is still ending (the program hands a later launch over to the first).
import assert from "node:assert/strict"
import { execFileSync } from "node:child_process"
import { existsSync, mkdirSync, mkdtempSync, readFileSync, renameSync, rmSync, writeFileSync } from "node:fs"
import { tmpdir } from "node:os"
import { join } from "node:path"
import { after, before, test } from "node:test"
import { alive, childrenOf, startSession } from "../gui/webdriver.mjs"

const identifier = "com.vellora.app"
const storedTheme = "dark"
const outputs = [
  join(process.env.VELLORA_BINARY_DIR ?? "build", "frontend", "dist"),
  join(process.env.VELLORA_SOURCE_DIR ?? ".", "frontend", "dist"),
]
const hidden = (dist) => `${dist}.hidden-by-frame-test`

const home = mkdtempSync(join(tmpdir(), "vellora-frame-"))
const env = {
  HOME: home,
  XDG_DATA_HOME: join(home, "data"),
  XDG_CACHE_HOME: join(home, "cache"),
  XDG_CONFIG_HOME: join(home, "config"),
  XDG_RUNTIME_DIR: join(home, "runtime"),
}
const settingsFile = join(env.XDG_DATA_HOME, identifier, "settings.json")
let session
let program = []

before(async () => {
  for (const dist of outputs) if (existsSync(dist)) renameSync(dist, hidden(dist))
  for (const folder of Object.values(env)) mkdirSync(folder, { recursive: true, mode: 0o700 })
  mkdirSync(join(env.XDG_DATA_HOME, identifier), { recursive: true })
  writeFileSync(settingsFile, JSON.stringify({ theme: storedTheme }))
  session = await startSession({ env })
  await session.waitFor("return document.documentElement.dataset.vellora === 'ready' || document.querySelector('[data-crash-overlay]') !== null")
  program = childrenOf(session.driver.pid)
})

after(async () => {
  await session?.close()
  // A program that outlives its session would keep the test's output open: give it a while to end.
  for (let attempt = 0; attempt < 100 && program.some(alive); attempt += 1) await new Promise((resolve) => setTimeout(resolve, 100))
  for (const pid of program.filter(alive)) process.kill(pid, "SIGKILL")
  for (const dist of outputs) if (existsSync(hidden(dist))) renameSync(hidden(dist), dist)
  // The engine's processes may still be writing their caches just after the program has gone.
  rmSync(home, { recursive: true, force: true, maxRetries: 50, retryDelay: 200 })
})

test("the frame boots from the embedded assets, with its fonts and without a crash report", async () => {
  const state = await session.execute(`return document.fonts.load('16px Inter', 'Vellora').then((faces) => ({
    location: location.href,
    title: document.title,
    ready: document.documentElement.dataset.vellora,
    os: document.documentElement.dataset.os,
    overlay: document.querySelector("[data-crash-overlay]")?.textContent ?? null,
    preloads: document.querySelectorAll('link[rel="preload"][as="font"]').length,
    faceRules: [...document.styleSheets].flatMap((sheet) => [...sheet.cssRules]).filter((rule) => rule instanceof CSSFontFaceRule).length,
    interFaces: faces.length,
    font: getComputedStyle(document.documentElement).fontFamily,
  }))`)
  assert.deepEqual(state, {
    location: "vellora-app://localhost/index.html",
    title: "Vellora",
    ready: "ready",
    os: "linux",
    overlay: null,
    preloads: 7,
    faceRules: 49,
    interFaces: 1,
    font: "Inter, sans-serif",
  })
})

test("the stored theme is applied before the first render and kept", async () => {
  assert.equal(await session.execute("return document.documentElement.dataset.theme"), storedTheme)
  // The provider writes the theme back when it mounts; the store saves it by itself.
  await new Promise((resolve) => setTimeout(resolve, 1000))
  assert.equal(JSON.parse(readFileSync(settingsFile, "utf8")).theme, storedTheme)
})

// The window's outer position on the X server, read by its title.
function windowPosition() {
  const info = execFileSync("xwininfo", ["-name", "Vellora"], { encoding: "utf8" })
  const read = (label) => Number(new RegExp(`${label}:\\s+(-?\\d+)`).exec(info)[1])
  return { x: read("Absolute upper-left X"), y: read("Absolute upper-left Y"), height: read("Height") }
}

test("a press in the title bar moves the window with the pointer", async () => {
  const before = windowPosition()
  const page = await session.execute(`
    const bar = document.querySelector('[data-slot="title-bar"]').getBoundingClientRect()
    return { innerHeight, barTop: bar.top, barHeight: bar.height, barWidth: bar.width }`)
  assert.equal(page.barHeight, 44)
  // The web view fills the window below its menu bar; press in the middle of the bar, away from its buttons.
  const x = before.x + Math.round(page.barWidth / 2)
  const y = before.y + (before.height - page.innerHeight) + Math.round(page.barTop + page.barHeight / 2)
  execFileSync(process.env.VELLORA_DRAG_POINTER, [String(x), String(y), String(x + 120), String(y + 80)])
  const after = windowPosition()
  assert.ok(Math.abs(after.x - before.x - 120) <= 4 && Math.abs(after.y - before.y - 80) <= 4, `moved from ${JSON.stringify(before)} to ${JSON.stringify(after)}`)
})

test("a menu item's event reaches a page listener", async () => {
  // A listener registered the way the page's client registers one; events reach it through the host's
  // delivery entry, which the page's own listeners keep receiving.
  const status = await session.execute(`
    const host = window.__VELLORA__
    const previous = host.deliver
    window.__menuEvents = []
    host.deliver = (event, payload) => {
      window.__menuEvents.push(event)
      if (previous) previous(event, payload)
    }
    return host.invoke("plugin:event|listen", { event: "menu:open-file", handler: 1000001 })`)
  assert.equal(status, 1000001)
  // Ctrl+O, pressed on the window as a keyboard would: the menu's accelerator, not a page key handler.
  execFileSync(process.env.VELLORA_PRESS_KEYS, ["200", "200", "Control_L", "o"])
  const events = await session.waitFor("return window.__menuEvents.length > 0 && window.__menuEvents", { timeout: 10_000 })
  assert.deepEqual(events, ["menu:open-file"])
})

