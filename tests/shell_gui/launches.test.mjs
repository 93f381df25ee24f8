// The real program, driven through its page: files named on its own command line and by a later launch,
// and a restart that packs unsaved documents before the new image starts.
import assert from "node:assert/strict"
import { spawnSync } from "node:child_process"
import { existsSync, mkdirSync, mkdtempSync, readFileSync, readdirSync, realpathSync, rmSync, writeFileSync } from "node:fs"
import { createHash } from "node:crypto"
import { tmpdir } from "node:os"
import { join } from "node:path"
import { afterEach, test } from "node:test"
import { startSession } from "../gui/webdriver.mjs"

const executable = process.env.VELLORA_EXECUTABLE

// HOME and the XDG folders in a fresh folder, so the program has its own data, cache and single-instance name.
function temporaryHome() {
  const root = realpathSync(mkdtempSync(join(tmpdir(), "vellora-shell-")))
  const env = {
    HOME: join(root, "home"),
    XDG_DATA_HOME: join(root, "data"),
    XDG_CACHE_HOME: join(root, "cache"),
    XDG_CONFIG_HOME: join(root, "config"),
    XDG_RUNTIME_DIR: join(root, "runtime"),
  }
  for (const folder of Object.values(env)) mkdirSync(folder, { recursive: true, mode: 0o700 })
  return { root, env }
}

function write(path, text) {
  mkdirSync(join(path, ".."), { recursive: true })
  writeFileSync(path, text)
}

// Calls one of the program's commands from the page; answers {ok, value} or {ok: false, error}.
function invoke(session, command, args = {}) {
  return session.execute(
    `return window.__VELLORA__.invoke(arguments[0], arguments[1], {}).then((value) => ({ ok: true, value }), (error) => ({ ok: false, error }))`,
    [command, args],
  )
}

async function waitFor(check, what) {
  for (let attempt = 0; attempt < 600; attempt++) {
    const value = await check()
    if (value) return value
    await new Promise((resolve) => setTimeout(resolve, 50))
  }
  throw new Error(`timed out waiting for ${what}`)
}

// The processes that run with this environment, the driver and the web view's helpers included.
function processesWith(marker) {
  return readdirSync("/proc")
    .filter((name) => /^\d+$/.test(name))
    .filter((pid) => {
      try {
        return readFileSync(`/proc/${pid}/environ`, "latin1").split("\0").includes(marker)
      } catch {
        return false
      }
    })
}

function isProgram(pid) {
  try {
    return realpathSync(`/proc/${pid}/exe`) === realpathSync(executable)
  } catch {
    return false
  }
}

let cleanUp = []
afterEach(async () => {
  // Taken first, so that a failing step is not run again after the next test.
  const steps = cleanUp.reverse()
  cleanUp = []
  for (const step of steps) await step()
})

// The engine's processes may still be writing their caches just after the program's window has gone:
// they are given a while to end (and then ended) before the home goes.
const removeHome = (root) => async () => {
  const marker = `XDG_DATA_HOME=${join(root, "data")}`
  for (let attempt = 0; attempt < 100 && processesWith(marker).length > 0; attempt++) await new Promise((resolve) => setTimeout(resolve, 100))
  for (const pid of processesWith(marker)) process.kill(Number(pid), "SIGKILL")
  rmSync(root, { recursive: true, force: true, maxRetries: 20, retryDelay: 100 })
}

test("files from the first launch's command line and from a later launch reach the page as normalised paths", async () => {
  const { root, env } = temporaryHome()
  cleanUp.push(removeHome(root))
  write(join(root, "start.md"), "# Start")
  write(join(root, "work", "docs", "a.vellor"), "# A")

  const session = await startSession({ args: [`${root}//./start.md`, join(root, "missing.md")], env })
  cleanUp.push(() => session.close())
  await session.waitFor("return document.documentElement.dataset.vellora")
  // The page takes the queue itself once its tabs are restored, and opens each file in a tab.
  const tabs = () => session.execute(`return [...document.querySelectorAll("[role=tab]")].map((tab) => tab.dataset.tabId)`)
  assert.deepEqual(await waitFor(async () => (await tabs()).length > 0 && tabs(), "the first launch's file"), [join(root, "start.md")])
  assert.deepEqual(await invoke(session, "take_opened_files"), { ok: true, value: [] })

  const later = spawnSync(executable, ["./docs/../docs//a.vellor", "vellora://open/x"], {
    cwd: join(root, "work"),
    env: { ...process.env, ...env },
    encoding: "utf8",
    timeout: 60_000,
  })
  assert.equal(later.status, 0, later.stderr)
  const handed = await waitFor(async () => (await tabs()).length > 1 && tabs(), "the handed-over file")
  assert.deepEqual(handed, [join(root, "work", "docs", "a.vellor"), join(root, "start.md")])

  // The recycle bin answers inline: a receipt that is the path, and the item back from the home trash.
  const start = join(root, "start.md")
  assert.deepEqual(await invoke(session, "move_to_trash", { path: start }), { ok: true, value: start })
  assert.equal(existsSync(start), false)
  assert.deepEqual(await invoke(session, "restore_from_trash", { receipt: start, path: start }), { ok: true, value: null })
  assert.equal(readFileSync(start, "utf8"), "# Start")
  // The PDF export's hand-over is claimed; with no export running there is nothing to take.
  assert.deepEqual(await invoke(session, "take_pdf_export_document"), { ok: false, error: "No document is waiting to be exported." })
  // The image scheme is served by the document module: a path that names no image is answered 404.
  const status = await session.execute(`return fetch("vellora-asset://localhost/not-an-image").then((response) => response.status)`)
  assert.equal(status, 404)
})

test("a restart packs the document left dirty before the new image starts", async () => {
  const { root, env } = temporaryHome()
  cleanUp.push(removeHome(root))
  const marker = `XDG_DATA_HOME=${env.XDG_DATA_HOME}`
  cleanUp.push(() => {
    for (const pid of processesWith(marker)) process.kill(Number(pid), "SIGKILL")
  })
  const path = join(root, "notes.vellor")
  const key = createHash("sha256").update(path).digest("hex").slice(0, 32)
  const folder = join(env.XDG_DATA_HOME, "com.vellora.app", "documents", key)

  const session = await startSession({ env })
  cleanUp.push(() => session.close().catch(() => {}))
  await session.waitFor("return document.documentElement.dataset.vellora")
  const draft = (text) => ({ path, document: JSON.stringify({ type: "doc", text }), share: null, source: null, view: null })
  // Made, opened and then edited, as the page does with a document.
  for (const [command, args] of [
    ["save_document_draft", draft("first")],
    ["pack_document", { path }],
    ["open_document", { path }],
    ["save_document_draft", draft("unsaved")],
  ])
    assert.equal((await invoke(session, command, args)).ok, true, command)

  // The program may be gone before the driver hears back from the page.
  await session
    .execute(
      `window.__VELLORA__.invoke("plugin:process|restart", {}, {}).catch(() => {}); return true`,
    )
    .catch(() => {})
  // The flush leaves the working folder clean; the new image's start-up prunes clean folders.
  await waitFor(() => !existsSync(folder), "the restarted program's start-up")
  const peeked = spawnSync("unzip", ["-p", path, "document.json"], { encoding: "utf8" })
  assert.equal(peeked.stdout, JSON.stringify({ type: "doc", text: "unsaved" }))
  assert.equal(processesWith(marker).filter(isProgram).length, 1)
})
