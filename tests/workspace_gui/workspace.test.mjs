// The workspace's file operations and trash controller (page.ts, bundled here) inside the real program's
// page: the real fs plugin, the real recycle-bin commands and the real open/save flow, with the program's
// own home. Run by ctest under Xvfb.
import assert from "node:assert/strict"
import { execFileSync } from "node:child_process"
import { existsSync, lstatSync, mkdirSync, mkdtempSync, readdirSync, realpathSync, rmSync, symlinkSync, writeFileSync } from "node:fs"
import { tmpdir } from "node:os"
import { dirname, join } from "node:path"
import { fileURLToPath, pathToFileURL } from "node:url"
import { after, before, test } from "node:test"
import { startSession } from "../gui/webdriver.mjs"

const here = dirname(fileURLToPath(import.meta.url))
const source = join(here, "..", "..")
const root = realpathSync(mkdtempSync(join(tmpdir(), "vellora-workspace-gui-")))
const home = join(root, "home")
const project = join(home, "Essay")
const outside = join(home, "Private")
let session

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms))
// Runs an async function body in the page with `workspace` (page.ts) in scope.
const inPage = (body, ...args) => session.execute(`const workspace = window.workspace; return (async () => { ${body} })()`, args)

async function bundle() {
  const { build } = await import(pathToFileURL(join(source, "frontend", "node_modules", "esbuild", "lib", "main.js")).href)
  const result = await build({
    entryPoints: [join(here, "page.ts")],
    bundle: true,
    format: "iife",
    target: "es2022",
    write: false,
    logLevel: "error",
    // The frame's fonts and styles play no part here.
    loader: { ".woff2": "empty", ".css": "empty", ".png": "empty", ".svg": "empty" },
    // What Vite would set for a production build.
    define: { "import.meta.env.DEV": "false", "import.meta.env.PROD": "true", "import.meta.env.MODE": '"production"' },
  })
  return result.outputFiles[0].text
}

before(async () => {
  const env = {
    HOME: home,
    XDG_DATA_HOME: join(root, "data"),
    XDG_CACHE_HOME: join(root, "cache"),
    XDG_CONFIG_HOME: join(root, "config"),
    XDG_RUNTIME_DIR: join(root, "runtime"),
    DBUS_SESSION_BUS_ADDRESS: `unix:path=${join(root, "no-bus")}`,
    NO_AT_BRIDGE: "1",
  }
  for (const folder of Object.values(env).slice(0, 5)) mkdirSync(folder, { recursive: true, mode: 0o700 })
  mkdirSync(project)
  mkdirSync(outside)
  const code = await bundle()
  session = await startSession({ env })
  await session.waitFor("return document.documentElement.dataset.vellora")
  await session.execute(`${code}; return true`)
  await inPage("workspace.setRoot(arguments[0])", project)
})

after(async () => {
  await session?.close()
  rmSync(root, { recursive: true, force: true, maxRetries: 20, retryDelay: 100 })
})

test("a symbolic link inside the project leads no operation out of it", async () => {
  symlinkSync(outside, join(project, "Shortcut"))
  symlinkSync(join(outside, "planted.vellor"), join(project, "dangling.vellor"))
  const result = await inPage(`
    return {
      through: await workspace.resolveWorkspacePath("Shortcut/Notes.vellor"),
      link: await workspace.resolveWorkspacePath(arguments[0] + "/Shortcut"),
      created: await workspace.createEntry({ path: "Shortcut/Notes", kind: "file" }),
      folder: await workspace.createEntry({ path: "Shortcut/Deep/Folder", kind: "folder" }),
      dangling: await workspace.createEntry({ path: "dangling", kind: "file" }),
      moved: await workspace.moveEntry({ path: "Shortcut", targetFolder: arguments[0] }),
      plain: await workspace.createEntry({ path: "Chapters/One", kind: "file" }),
    }`, project)
  const refused = { ok: false, reason: "That path is outside the open project." }
  assert.deepEqual(result, {
    through: refused,
    link: refused,
    created: refused,
    folder: refused,
    dangling: refused,
    moved: refused,
    plain: { ok: true, path: join(project, "Chapters", "One.vellor"), name: "One.vellor", isDirectory: false, alreadyThere: false },
  })
  assert.deepEqual(readdirSync(outside), [])
})

test("a folder holding a link to its parent is copied once, without the link", async () => {
  const book = join(project, "Book")
  mkdirSync(join(book, "Part"), { recursive: true })
  writeFileSync(join(book, "Part", "Text.md"), "text")
  symlinkSync(book, join(book, "Part", "up"))
  const copied = await inPage(`return workspace.copyEntry({ path: arguments[0] })`, book)
  assert.deepEqual(copied, { ok: true, path: join(project, "Book copy"), name: "Book copy", isDirectory: true })
  assert.deepEqual(readdirSync(join(project, "Book copy"), { recursive: true }).sort(), ["Part", join("Part", "Text.md")])
  assert.equal(lstatSync(join(book, "Part", "up")).isSymbolicLink(), true)
})

test("a document edited and trashed within a second stays in the trash, and Ctrl+Z brings it back with its last edits", async () => {
  const path = join(project, "Notes.vellor")
  const made = await inPage(`return workspace.createEntry({ path: "Notes", kind: "file" })`)
  assert.equal(made.ok, true)
  assert.equal(await inPage(`return workspace.openAndEdit(arguments[0], ["first", "first words", "first words, last edit"])`, path), "loaded")
  // Well within the open document's pack delay.
  assert.equal(await inPage(`return workspace.deleteNode(arguments[0])`, path), true)
  assert.equal(existsSync(path), false)
  await sleep(2500)
  assert.equal(existsSync(path), false, "the trashed document came back")
  const trashed = readdirSync(join(root, "data", "Trash", "files"))
  assert.deepEqual(trashed, ["Notes.vellor"])

  // A real key press on the window, seen by the page's capture-phase handler.
  execFileSync(process.env.VELLORA_PRESS_KEYS, ["200", "200", "Control_L", "z"])
  await session.waitFor(`return window.workspace.log.some((line) => line.startsWith("restored"))`, { timeout: 10_000 })
  await inPage(`await workspace.settled()`)
  assert.equal(existsSync(path), true)
  assert.equal(await inPage(`return workspace.textOf(arguments[0])`, path), "first words, last edit")
  assert.deepEqual(await inPage(`return workspace.log`), [`closed ${path}`, `deleted ${path}`, `restored ${path}`])
})
