// Opening and saving in the real program under Xvfb: page code (page.tsx, bundled here) runs in the
// program's own page and drives the document client and the save hook. Launches follow one another: a
// draft saved, the process killed, the program started again on the same file.
import assert from "node:assert/strict"
import { execFileSync, spawnSync } from "node:child_process"
import { createHash } from "node:crypto"
import { existsSync, mkdirSync, mkdtempSync, readFileSync, readdirSync, rmSync, writeFileSync } from "node:fs"
import { tmpdir } from "node:os"
import { dirname, join } from "node:path"
import { fileURLToPath, pathToFileURL } from "node:url"
import { after, before, test } from "node:test"
import { alive, childrenOf, startSession } from "../gui/webdriver.mjs"

const identifier = "com.vellora.app"
const here = dirname(fileURLToPath(import.meta.url))
const frontend = join(here, "..", "..", "frontend")
const home = mkdtempSync(join(tmpdir(), "vellora-document-file-"))
const answers = join(home, "dialog-answers.json")
const env = {
  HOME: join(home, "home"),
  XDG_DATA_HOME: join(home, "data"),
  XDG_CACHE_HOME: join(home, "cache"),
  XDG_CONFIG_HOME: join(home, "config"),
  XDG_RUNTIME_DIR: join(home, "runtime"),
  DBUS_SESSION_BUS_ADDRESS: `unix:path=${join(home, "no-bus")}`,
  NO_AT_BRIDGE: "1",
  VELLORA_TEST_DIALOG_ANSWERS: answers,
}
const documentPath = join(home, "project", "Plan.vellor")
const key = createHash("sha256").update(documentPath, "utf8").digest("hex").slice(0, 32)
const workingDocument = join(env.XDG_DATA_HOME, identifier, "documents", key, "document.json")
const disk = join(home, "full-disk")
let session = null
let mounted = false
let pageCode = ""

async function bundle() {
  const { build } = await import(pathToFileURL(join(frontend, "node_modules", "esbuild", "lib", "main.js")).href)
  const result = await build({
    entryPoints: [join(here, "page.tsx")],
    bundle: true,
    format: "iife",
    target: "es2022",
    jsx: "automatic",
    nodePaths: [join(frontend, "node_modules")],
    write: false,
    logLevel: "error",
    loader: { ".woff2": "empty", ".css": "empty", ".png": "empty", ".svg": "empty" },
    define: { "import.meta.env.DEV": "false", "import.meta.env.PROD": "true", "import.meta.env.MODE": '"production"', "process.env.NODE_ENV": '"production"' },
  })
  return result.outputFiles[0].text
}

async function until(check, what, timeout = 15_000) {
  const deadline = Date.now() + timeout
  for (;;) {
    const value = await check()
    if (value) return value
    if (Date.now() > deadline) throw new Error(`timed out waiting for ${what}`)
    await new Promise((resolve) => setTimeout(resolve, 100))
  }
}

/** Starts the program with these scripted dialog answers and runs the page code in its page. */
async function launch(dialogAnswers) {
  writeFileSync(answers, JSON.stringify(dialogAnswers))
  rmSync(`${answers}.log`, { force: true })
  session = await startSession({ env })
  await session.waitFor("return document.documentElement.dataset.vellora === 'ready' || document.querySelector('[data-crash-overlay]') !== null")
  await session.execute(`${pageCode}; return true`)
}

async function end({ kill = false } = {}) {
  const program = childrenOf(session.driver.pid)
  if (kill) for (const pid of program) process.kill(pid, "SIGKILL")
  await session.close().catch(() => {})
  // The next launch must not meet this one: the program hands a later launch over to a running one.
  await until(() => !program.some(alive), "the program to end", 20_000).catch(() => {
    for (const pid of program.filter(alive)) process.kill(pid, "SIGKILL")
  })
  session = null
}

const page = (script, ...args) => session.execute(`const t = window.documentsUnderTest; ${script}`, args)
const state = () => page("return t.state()")
const peek = async () => {
  const peeked = await page("return t.peek(arguments[0])", documentPath)
  assert.equal(peeked.ok, true, peeked.error)
  return peeked.value
}
const shownDialogs = () =>
  existsSync(`${answers}.log`) ? readFileSync(`${answers}.log`, "utf8").trim().split("\n").filter(Boolean).map((line) => JSON.parse(line)) : []

before(async () => {
  pageCode = await bundle()
  for (const folder of [env.HOME, env.XDG_DATA_HOME, env.XDG_CACHE_HOME, env.XDG_CONFIG_HOME, env.XDG_RUNTIME_DIR]) mkdirSync(folder, { recursive: true, mode: 0o700 })
  mkdirSync(join(home, "project"))
})

after(async () => {
  if (session) await end({ kill: true })
  if (mounted) spawnSync("umount", [disk])
  // The engine's processes of a killed program may still be writing their caches for a while.
  try {
    rmSync(home, { recursive: true, force: true, maxRetries: 30, retryDelay: 200 })
  } catch (error) {
    console.warn(`The test's temporary folder stays behind: ${error.message}`)
  }
})

// Each test ends its last launch, also when it fails, so that the next one starts a program of its own.
function launchTest(name, body) {
  test(name, async (t) => {
    try {
      await body(t)
    } finally {
      if (session) await end({ kill: true })
    }
  })
}

launchTest("a draft left by a killed process is offered again: Restore gives the draft, Discard the file", async () => {
  await launch([])
  assert.deepEqual(await page("return t.saveAndPack(arguments[0], 'Filed text')", documentPath), { ok: true, value: null })
  assert.deepEqual(await page("return t.writeDraft(arguments[0], 'Draft text')", documentPath), { ok: true, value: null })
  assert.match(readFileSync(workingDocument, "utf8"), /Draft text/)
  await end({ kill: true })

  await launch(["Restore"])
  assert.match(await peek(), /Filed text/, "the killed process packed nothing")
  await page("t.open(arguments[0])", documentPath)
  const restored = await until(async () => (await state()).text, "the restored document")
  assert.equal(restored, "Draft text")
  assert.deepEqual(
    shownDialogs().map(({ message, title, kind, buttons }) => ({ message, title, kind, buttons })),
    [{ message: "Vellora closed before this document was saved. Restore the unsaved changes?", title: "Plan", kind: "warning", buttons: ["Discard", "Restore"] }],
  )
  // The restored working copy is packed into the file 1.5 s later.
  await until(async () => /Draft text/.test(await peek()), "the restored draft in the file")
  // Closing the document removes the working copy's document.json once everything is packed.
  await page("t.open(null)")
  await until(() => !existsSync(workingDocument), "the close of the working copy")
  assert.deepEqual(await page("return t.writeDraft(arguments[0], 'Second draft')", documentPath), { ok: true, value: null })
  await end({ kill: true })

  await launch(["Discard"])
  await page("t.open(arguments[0])", documentPath)
  const discarded = await until(async () => (await state()).text, "the file's document")
  assert.equal(discarded, "Draft text")
  assert.equal(shownDialogs().length, 1)
  // The file's document is written over the working copy and packed; the file keeps its content.
  await until(() => !/Second draft/.test(readFileSync(workingDocument, "utf8")), "the working copy to be overwritten")
  await new Promise((resolve) => setTimeout(resolve, 2_000))
  assert.match(await peek(), /Draft text/)
  assert.doesNotMatch(await peek(), /Second draft/)
  await page("t.open(null)")
  await end()
})

// A small file system of its own, which only a user who may mount one can make. The file-size limit that
// others could set reaches the web engine's shared-memory buffers too, so without a mount this case is
// left to the file system's unit test (tests/plugins), which writes under such a limit.
launchTest("a Markdown file written onto a full file system keeps its previous bytes and the page shows why", async (t) => {
  mkdirSync(disk)
  try {
    execFileSync("mount", ["-t", "tmpfs", "-o", "size=64k,mode=0755", "tmpfs", disk], { stdio: "pipe" })
  } catch (error) {
    t.skip(`no small file system can be mounted here: ${String(error.stderr ?? error.message).trim()}`)
    return
  }
  mounted = true
  // A run stopped for its time must not leave the mount behind.
  process.once("SIGTERM", () => {
    spawnSync("umount", [disk])
    process.exit(1)
  })
  const file = join(disk, "notes.md")
  const previous = "# Notes\n\nEvery byte of this stays.\n"
  writeFileSync(file, previous)
  await launch([])
  await page("t.open(arguments[0])", file)
  assert.equal(await until(async () => (await state()).text, "the Markdown document"), "NotesEvery byte of this stays.")
  await page("t.save(arguments[0])", "x".repeat(256 * 1024))
  const notifications = await until(async () => (await state()).notifications.length > 0 && (await state()).notifications, "the error notification")
  assert.deepEqual(notifications, [`Couldn't save notes.mdFailed to write "${file}": No space left on device`])
  assert.equal(readFileSync(file, "utf8"), previous)
  assert.deepEqual(readdirSync(disk), ["notes.md"])
  await page("t.open(null)")
  await end()
})
