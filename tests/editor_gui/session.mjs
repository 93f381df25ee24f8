// The program as the editor's racing GUI tests drive it: a private home, the program started on the files
// given, real key and mouse input through the X server, and the page's coordinates on the screen.
import { execFileSync } from "node:child_process"
import { mkdtempSync, realpathSync, rmSync } from "node:fs"
import { tmpdir } from "node:os"
import { join } from "node:path"
import { privateEnvironment, programsWith, startSession, waitUntil } from "../gui/webdriver.mjs"

/** A private folder and environment for one test file; `remove` deletes the folder. */
export function privateRoot(prefix) {
  const root = realpathSync(mkdtempSync(join(tmpdir(), prefix)))
  const env = privateEnvironment(root)
  return { root, env, home: env.HOME, remove: () => rmSync(root, { recursive: true, force: true, maxRetries: 20, retryDelay: 100 }) }
}

/** Plays input actions on the X server (see tests/gui/input.cpp), back to back. */
export function input(...actions) {
  execFileSync(process.env.VELLORA_INPUT, actions)
}

/** The program started on `files`, with its page's origin on the screen measured by a real click. */
export async function launch(env, files) {
  const session = await startSession({ env, args: files })
  await session.waitFor("return document.documentElement.dataset.vellora", { timeout: 120_000 })
  await waitUntil(() => session.execute(`return document.querySelectorAll("[role=tab]").length === ${files.length}`), { what: "every tab", timeout: 60_000 })
  // Where the page lies on the screen: a click at a known screen point, read back in the page.
  await session.execute(`window.__pressedAt = null; addEventListener("mousedown", (event) => { window.__pressedAt = [event.clientX, event.clientY] }, { once: true, capture: true })`)
  input("click:300,300")
  const [x, y] = await session.waitFor("return window.__pressedAt", { what: "the calibration click" })
  const origin = { x: 300 - x, y: 300 - y }
  const end = async () => {
    const marker = `XDG_DATA_HOME=${env.XDG_DATA_HOME}`
    await session.close().catch(() => {})
    await waitUntil(() => programsWith(process.env.VELLORA_EXECUTABLE, marker).length === 0, { what: "the program to end", timeout: 20_000 }).catch(() => {
      for (const pid of programsWith(process.env.VELLORA_EXECUTABLE, marker)) process.kill(Number(pid), "SIGKILL")
    })
  }
  return { session, origin, end, screen: (point) => `${Math.round(origin.x + point.x)},${Math.round(origin.y + point.y)}` }
}

/** The id of the active tab (its file's path). */
export const activeTab = (session) => session.execute(`return document.querySelector("[role=tab][aria-selected=true]")?.dataset.tabId ?? null`)
