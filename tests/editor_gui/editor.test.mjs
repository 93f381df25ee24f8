// The editor as a writer meets it: a new empty document named on the command line, text typed with real
// key events, the file on disk read back with unzip, a kill within a second of typing and the recovery
// question at the next start, undo and redo across a switch to page view, and a link click that goes to
// the desktop's browser instead of navigating the window; typed Markdown shortcuts, the slash menu and find
// and replace, checked in the saved file.
import assert from "node:assert/strict"
import { execFileSync } from "node:child_process"
import { chmodSync, existsSync, mkdirSync, mkdtempSync, readFileSync, readdirSync, realpathSync, rmSync, symlinkSync, writeFileSync } from "node:fs"
import { tmpdir } from "node:os"
import { join } from "node:path"
import { after, test } from "node:test"
import { startSession } from "../gui/webdriver.mjs"

const executable = process.env.VELLORA_EXECUTABLE
const root = realpathSync(mkdtempSync(join(tmpdir(), "vellora-editor-")))
const share = join(root, "share")
const recorded = join(root, "opened.txt")
const answers = join(root, "answers.json")
const env = {
  HOME: join(root, "home"),
  XDG_DATA_HOME: join(root, "data"),
  XDG_CACHE_HOME: join(root, "cache"),
  XDG_CONFIG_HOME: join(root, "config"),
  XDG_RUNTIME_DIR: join(root, "runtime"),
  XDG_DATA_DIRS: share,
  NO_AT_BRIDGE: "1",
  VELLORA_TEST_DIALOG_ANSWERS: answers,
}
for (const folder of [env.HOME, env.XDG_DATA_HOME, env.XDG_CACHE_HOME, env.XDG_CONFIG_HOME, env.XDG_RUNTIME_DIR, share]) mkdirSync(folder, { recursive: true, mode: 0o700 })
const marker = `XDG_DATA_HOME=${env.XDG_DATA_HOME}`

// A desktop whose only browser records the addresses it is given.
for (const name of ["mime", "icons", "themes", "glib-2.0"]) if (existsSync(`/usr/share/${name}`)) symlinkSync(`/usr/share/${name}`, join(share, name))
const recorder = join(root, "recorder")
writeFileSync(recorder, `#!/bin/sh\nfor argument in "$@"; do printf '%s\\n' "$argument" >> '${recorded}'; done\n`)
chmodSync(recorder, 0o755)
mkdirSync(join(env.XDG_DATA_HOME, "applications"), { recursive: true })
writeFileSync(join(env.XDG_DATA_HOME, "applications", "recorder.desktop"), `[Desktop Entry]\nType=Application\nName=Recorder\nExec=${recorder} %u\nMimeType=x-scheme-handler/http;x-scheme-handler/https;\n`)
writeFileSync(join(env.XDG_CONFIG_HOME, "mimeapps.list"), "[Default Applications]\nx-scheme-handler/http=recorder.desktop\nx-scheme-handler/https=recorder.desktop\n")

after(() => rmSync(root, { recursive: true, force: true, maxRetries: 20, retryDelay: 100 }))

async function waitFor(check, what, timeout = 20_000) {
  const deadline = Date.now() + timeout
  while (Date.now() < deadline) {
    const value = await check()
    if (value) return value
    await new Promise((resolve) => setTimeout(resolve, 100))
  }
  throw new Error(`timed out waiting for ${what}`)
}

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

const keysyms = { " ": "space", ".": "period", ",": "comma", "\n": "Return", "/": "slash", "-": "minus" }
const shifted = { "#": "3" }
/** Types text as a keyboard would, one key press at a time, on the window under the pointer. */
function type(text) {
  for (const character of text) {
    const key = shifted[character] ?? keysyms[character] ?? character.toLowerCase()
    const chord = /[A-Z]/.test(character) || character in shifted ? ["Shift_L", key] : [key]
    execFileSync(process.env.VELLORA_PRESS_KEYS, ["400", "300", ...chord])
  }
}
const press = (...keys) => execFileSync(process.env.VELLORA_PRESS_KEYS, ["400", "300", ...keys])

async function click(session, selector, using = "css selector") {
  const found = await session.request("POST", "/element", { using, value: selector })
  await session.request("POST", `/element/${Object.values(found)[0]}/click`, {})
}

const editorText = (session) => session.execute(`return document.querySelector(".ProseMirror")?.innerText ?? null`)
const fileDocument = (file) => {
  try {
    return execFileSync("unzip", ["-p", file, "document.json"], { encoding: "utf8" })
  } catch {
    return ""
  }
}

// The working copies' document.json files in the program's data folder.
function workingCopies(folder = env.XDG_DATA_HOME) {
  let entries = []
  try {
    entries = readdirSync(folder, { withFileTypes: true })
  } catch {}
  return entries.flatMap((entry) => {
    const path = join(folder, entry.name)
    if (entry.isDirectory()) return workingCopies(path)
    return entry.name === "document.json" ? [path] : []
  })
}

const readQuietly = (file) => {
  try {
    return readFileSync(file, "utf8")
  } catch {
    return ""
  }
}

let session = null
async function launch(args, dialogAnswers = []) {
  writeFileSync(answers, JSON.stringify(dialogAnswers))
  session = await startSession({ env, args })
  await session.waitFor("return document.documentElement.dataset.vellora")
  await waitFor(() => session.execute(`return !!document.querySelector(".ProseMirror")`), "the editor")
  return session
}
async function end({ kill = false } = {}) {
  const running = programs()
  if (kill) for (const pid of running) process.kill(Number(pid), "SIGKILL")
  await session?.close().catch(() => {})
  session = null
  await waitFor(() => programs().length === 0, "the program to end").catch(() => {
    for (const pid of programs()) process.kill(Number(pid), "SIGKILL")
  })
}

test("typed text reaches the file, and a killed program's newest text comes back", async () => {
  const file = join(env.HOME, "Essay.vellor")
  writeFileSync(file, "")
  try {
    await launch([file])
    await click(session, ".ProseMirror")
    type("First paragraph of the essay.\nSecond paragraph, typed by hand.")
    await waitFor(async () => (await editorText(session))?.includes("typed by hand"), "the typed text on screen")
    // The pack comes 1.5 s after the last change.
    await new Promise((resolve) => setTimeout(resolve, 2000))
    await waitFor(() => fileDocument(file).includes("Second paragraph, typed by hand."), "the text in the file")
    assert.match(fileDocument(file), /First paragraph of the essay\./)

    type(" Newest words")
    await waitFor(async () => (await editorText(session))?.includes("Newest words"), "the newest words on screen", 1000)
    // The working copy is written when the page is next idle; the kill comes as soon as it holds the words,
    // well before the pack 1.5 s after the last key.
    await waitFor(() => workingCopies().some((copy) => readQuietly(copy).includes("Newest words")), "the newest words in the working copy", 1500)
    await end({ kill: true })
    assert.doesNotMatch(fileDocument(file), /Newest words/, "the killed program packed nothing more")

    await launch([file], ["Restore"])
    await waitFor(async () => (await editorText(session))?.includes("Newest words"), "the restored draft")
    assert.match(await editorText(session), /First paragraph of the essay\.\s+Second paragraph, typed by hand\. Newest words/)
  } finally {
    await end({ kill: true })
  }
})

test("undo and redo work across a switch to page view", async () => {
  const file = join(env.HOME, "Undo.vellor")
  writeFileSync(file, "")
  try {
    await launch([file])
    await click(session, ".ProseMirror")
    type("kept")
    await new Promise((resolve) => setTimeout(resolve, 700))
    type(" undone")
    await waitFor(async () => (await editorText(session))?.includes("kept undone"), "the typed text")
    await click(session, "//button[normalize-space(.)='Page View']", "xpath")
    await waitFor(() => session.execute(`return !!document.querySelector(".pm-editor--page-view")`), "page view")
    await click(session, ".ProseMirror")
    press("Control_L", "z")
    await waitFor(async () => !(await editorText(session)).includes("undone"), "the undo")
    assert.match(await editorText(session), /kept/)
    press("Control_L", "Shift_L", "z")
    await waitFor(async () => (await editorText(session)).includes("kept undone"), "the redo")
  } finally {
    await end()
  }
})

test("a link click opens the desktop's browser and the window stays where it is", async () => {
  const file = join(env.HOME, "Links.vellor")
  // A document file holding Markdown text becomes a container when it opens.
  writeFileSync(file, "Read [the page](https://example.com/page) first.\n")
  try {
    await launch([file])
    const before = await session.execute("return location.href")
    await click(session, ".ProseMirror a[href]")
    await waitFor(() => existsSync(recorded) && readFileSync(recorded, "utf8").includes("https://example.com/page"), "the browser to be asked")
    assert.equal(await session.execute("return location.href"), before)
  } finally {
    await end()
  }
})

test("typed shortcuts, a slash command and find and replace reach the file", async () => {
  const file = join(env.HOME, "Features.vellor")
  writeFileSync(file, "")
  try {
    await launch([file])
    await click(session, ".ProseMirror")
    type("# Title\n")
    await waitFor(() => session.execute(`return document.querySelector(".ProseMirror h1")?.textContent`), "the heading")
    type("/divi")
    await waitFor(() => session.execute(`return !!document.querySelector("[data-slash-item='divider']")`), "the slash menu")
    press("Down")
    press("Return")
    await waitFor(() => session.execute(`return !!document.querySelector(".ProseMirror hr")`), "the divider")
    type("A cat met a cat.")
    press("Control_L", "f")
    await waitFor(() => session.execute(`return !!document.querySelector("input[aria-label='Find']")`), "the find bar")
    await waitFor(() => session.execute(`return document.activeElement?.getAttribute("aria-label") === "Find"`), "the find field's focus")
    type("cat")
    await waitFor(async () => (await session.execute(`return document.querySelectorAll(".pm-find-match").length`)) === 2, "two highlighted matches")
    await click(session, "button[aria-label='Replace']")
    await waitFor(() => session.execute(`return document.activeElement?.getAttribute("aria-label") === "Replace with"`), "the replace field")
    type("dog\n")
    await waitFor(async () => (await editorText(session))?.includes("A dog met a cat."), "the first match replaced")
    await new Promise((resolve) => setTimeout(resolve, 2000))
    await waitFor(() => fileDocument(file).includes("A dog met a cat."), "the replacement in the file")
    // The stored form keys the top-level blocks n1, n2, … and writes a heading's level into its type.
    const saved = JSON.parse(fileDocument(file))
    assert.deepEqual([saved.n1.type, saved.n2.type], ["heading-1", "horizontal_rule"])
    assert.equal(saved.n1.content, "Title")
    assert.equal(saved.n3.content, "A dog met a cat.")
  } finally {
    await end()
  }
})
