// A data folder that fills up while a document is being written, in the real program with real key
// events: the data folder (where the working copies live) is a small file system of its own, filled to
// the last byte, while the document's folder has room. What is typed then goes straight into the
// document file; what cannot go there either is asked about before a quit or a window close drops it.
import assert from "node:assert/strict"
import { execFileSync } from "node:child_process"
import { createHash } from "node:crypto"
import { chmodSync, closeSync, existsSync, mkdirSync, mkdtempSync, openSync, readFileSync, realpathSync, rmSync, writeFileSync, writeSync } from "node:fs"
import { tmpdir } from "node:os"
import { join } from "node:path"
import { after, test } from "node:test"
import { privateEnvironment, programsWith, startSession, waitUntil } from "../gui/webdriver.mjs"

const executable = process.env.VELLORA_EXECUTABLE
const root = realpathSync(mkdtempSync(join(tmpdir(), "vellora-full-disk-")))
const documents = join(root, "documents")
mkdirSync(documents)

// The small file system: a tmpfs mounted over the data folder, which needs root (or a mount namespace of
// one's own); the tests are skipped where neither is allowed.
const mounted = []
function mountSmall(folder) {
  execFileSync("mount", ["-t", "tmpfs", "-o", "size=32m,mode=0700", "tmpfs", folder], { stdio: "ignore" })
  mounted.push(folder)
}
function unmountAll() {
  for (const folder of mounted.splice(0)) {
    try {
      execFileSync("umount", [folder], { stdio: "ignore" })
    } catch {
      // Still held by a program that is ending: detached now, gone once it lets go.
      execFileSync("umount", ["-l", folder], { stdio: "ignore" })
    }
  }
}
const mountRefused = (() => {
  const probe = join(root, "probe")
  mkdirSync(probe)
  try {
    mountSmall(probe)
    unmountAll()
    return false
  } catch {
    return "this machine does not let the tests mount a small file system"
  }
})()

/** Writes zeros into the file system until it has no byte left. */
function fill(folder) {
  const file = openSync(join(folder, "filler"), "a")
  try {
    for (const size of [1 << 20, 4096, 1]) {
      const chunk = Buffer.alloc(size)
      try {
        for (;;) writeSync(file, chunk)
      } catch (error) {
        if (error.code !== "ENOSPC") throw error
      }
    }
  } finally {
    closeSync(file)
  }
}
const makeRoom = (folder) => rmSync(join(folder, "filler"), { force: true })

function profile(name) {
  const home = join(root, name)
  const env = privateEnvironment(home, { VELLORA_TEST_DIALOG_ANSWERS: join(home, "answers.json") })
  mountSmall(env.XDG_DATA_HOME)
  const working = (file) => join(env.XDG_DATA_HOME, "com.vellora.app", "documents", createHash("sha256").update(file, "utf8").digest("hex").slice(0, 32))
  const dialogs = () => {
    const log = `${env.VELLORA_TEST_DIALOG_ANSWERS}.log`
    return existsSync(log) ? readFileSync(log, "utf8").trim().split("\n").filter(Boolean).map((line) => JSON.parse(line)) : []
  }
  return { env, data: env.XDG_DATA_HOME, working, dialogs, marker: `XDG_DATA_HOME=${env.XDG_DATA_HOME}` }
}

const waitFor = (check, what, timeout = 30_000) => waitUntil(check, { what, timeout })
const programs = (user) => programsWith(executable, user.marker).map(Number)
const pause = (ms) => new Promise((resolve) => setTimeout(resolve, ms))

const keysyms = { " ": "space", ".": "period", ",": "comma" }
/** Types text as a keyboard would, one key press at a time, on the window under the pointer. */
function type(text) {
  for (const character of text) {
    const key = keysyms[character] ?? character.toLowerCase()
    execFileSync(process.env.VELLORA_PRESS_KEYS, ["400", "300", ...(/[A-Z]/.test(character) ? ["Shift_L", key] : [key])])
  }
}
const press = (...keys) => execFileSync(process.env.VELLORA_PRESS_KEYS, ["400", "300", ...keys])

async function click(session, selector) {
  const found = await session.request("POST", "/element", { using: "css selector", value: selector })
  await session.request("POST", `/element/${Object.values(found)[0]}/click`, {})
}
/** Puts the caret at the end of the document, as a writer going on would. */
async function toTheEnd(session) {
  await click(session, ".ProseMirror")
  press("Control_L", "End")
}

const fileDocument = (file) => {
  try {
    return execFileSync("unzip", ["-p", file, "document.json"], { encoding: "utf8", stdio: ["ignore", "pipe", "ignore"] })
  } catch {
    return ""
  }
}
const read = (file) => (existsSync(file) ? readFileSync(file, "utf8") : "")
const editorText = (session) => session.execute(`return document.querySelector(".ProseMirror")?.innerText ?? null`)
const toasts = (session) => session.execute(`return [...document.querySelectorAll("[role=status]")].map((toast) => toast.textContent)`)
const question = (name) => ({
  dialog: "message",
  title: "Vellora",
  message: `${name} has changes that could not be saved. Quit anyway?`,
  buttons: ["Quit anyway", "Cancel"],
})
const asked = (user) => user.dialogs().map(({ dialog, title, message, buttons }) => ({ dialog, title, message, buttons }))

const running = []
async function launch(user, args, answers = []) {
  writeFileSync(user.env.VELLORA_TEST_DIALOG_ANSWERS, JSON.stringify(answers))
  const session = await startSession({ env: user.env, args })
  running.push({ user, session })
  await session.waitFor("return document.documentElement.dataset.vellora")
  await waitFor(() => session.execute(`return !!document.querySelector(".ProseMirror")`), "the editor")
  await click(session, ".ProseMirror")
  return session
}
/** Waits for the user's program to end by itself, then lets its driver go. */
async function ended(user) {
  await waitFor(() => programs(user).length === 0, "the program to end")
  for (const entry of running.filter((entry) => entry.user === user)) {
    await entry.session.close().catch(() => {})
    running.splice(running.indexOf(entry), 1)
  }
}
async function endAll() {
  const users = running.map(({ user }) => user)
  for (const { user, session } of running.splice(0)) {
    for (const pid of programs(user)) process.kill(pid, "SIGKILL")
    await session.close().catch(() => {})
  }
  // Ended before their data folders are unmounted.
  await waitUntil(() => users.every((user) => programs(user).length === 0), { what: "the programs to end", timeout: 10_000 }).catch(() => {})
}

after(() => {
  unmountAll()
  rmSync(root, { recursive: true, force: true, maxRetries: 20, retryDelay: 100 })
})

test("a full data folder: what is typed goes straight into the file, and a quit asks nothing", { skip: mountRefused }, async () => {
  const user = profile("straight")
  const file = join(documents, "Straight.vellor")
  writeFileSync(file, "")
  try {
    await launch(user, [file])
    type("Before full.")
    await waitFor(() => fileDocument(file).includes("Before full."), "the first words in the file")
    fill(user.data)

    type(" Typed while full")
    await waitFor(() => fileDocument(file).includes("Before full. Typed while full"), "the words packed straight into the file")
    assert.doesNotMatch(read(join(user.working(file), "document.json")), /Typed while full/, "the working copy could not take them")
    press("Control_L", "q")
    await ended(user)
    assert.deepEqual(asked(user), [])
    // The exit flush did not put the older working copy back over the file.
    assert.match(fileDocument(file), /Before full\. Typed while full/)

    // The next start opens the file's words and has nothing to recover.
    makeRoom(user.data)
    const again = await launch(user, [file])
    await waitFor(async () => (await editorText(again))?.includes("Before full. Typed while full"), "the words at the next start")
    assert.deepEqual(asked(user), [])
  } finally {
    await endAll()
  }
})

test("words that fit neither the full data folder nor their file: Cancel at the question keeps the program and the words", { skip: mountRefused }, async () => {
  const user = profile("stay")
  const file = join(documents, "Stay.vellor")
  writeFileSync(file, "")
  try {
    const session = await launch(user, [file], ["Cancel", "Cancel"])
    type("Saved.")
    await waitFor(() => fileDocument(file).includes("Saved."), "the first words in the file")
    fill(user.data)
    chmodSync(file, 0o444)
    type(" Kept in the page")
    await waitFor(async () => (await toasts(session)).some((toast) => toast.startsWith("Couldn't save Stay.vellor")), "the failure shown")

    // Quit from the menu's shortcut, then the window's close: both ask, and Cancel keeps everything.
    press("Control_L", "q")
    await waitFor(() => user.dialogs().length === 1, "the question at the quit")
    press("Control_L", "Shift_L", "w")
    await waitFor(() => user.dialogs().length === 2, "the question at the window's close")
    await pause(1_000)
    assert.deepEqual(asked(user), [question("Stay.vellor"), question("Stay.vellor")])
    assert.equal(programs(user).length, 1, "the program still runs")
    assert.match(await editorText(session), /Saved\. Kept in the page/)
    assert.doesNotMatch(fileDocument(file), /Kept in the page/)

    // Room again: the next change saves everything, and the quit goes without a question.
    makeRoom(user.data)
    chmodSync(file, 0o644)
    await toTheEnd(session)
    type(" Later")
    await waitFor(() => fileDocument(file).includes("Saved. Kept in the page Later"), "every word in the file")
    press("Control_L", "q")
    await ended(user)
    assert.equal(user.dialogs().length, 2)
    assert.match(fileDocument(file), /Saved\. Kept in the page Later/)
  } finally {
    await endAll()
  }
})

test("words that fit neither the full data folder nor their file: Quit anyway quits, from the menu or the window's close", { skip: mountRefused }, async () => {
  for (const [name, keys] of [
    ["Quit.vellor", ["Control_L", "q"]],
    ["Close.vellor", ["Control_L", "Shift_L", "w"]],
  ]) {
    const user = profile(name.replace(".vellor", "").toLowerCase())
    const file = join(documents, name)
    writeFileSync(file, "")
    try {
      const session = await launch(user, [file], ["Quit anyway"])
      type("Saved.")
      await waitFor(() => fileDocument(file).includes("Saved."), "the first words in the file")
      fill(user.data)
      chmodSync(file, 0o444)
      type(" Dropped")
      await waitFor(async () => (await toasts(session)).some((toast) => toast.startsWith(`Couldn't save ${name}`)), "the failure shown")
      press(...keys)
      await ended(user)
      assert.deepEqual(asked(user), [question(name)])
      assert.match(fileDocument(file), /Saved\./)
    } finally {
      await endAll()
    }
  }
})
