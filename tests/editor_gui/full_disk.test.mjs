// A data folder that fills up while a document is being written, in the real program with real key
// events: the data folder (where the working copies live) is a small file system of its own, filled to
// the last byte, while the document's folder has room. What is typed then goes straight into the
// document file; what cannot go there either is asked about before a quit or a window close drops it.
import assert from "node:assert/strict"
import { execFileSync } from "node:child_process"
import { chmodSync, closeSync, mkdirSync, mkdtempSync, openSync, realpathSync, rmSync, writeFileSync, writeSync } from "node:fs"
import { tmpdir } from "node:os"
import { join } from "node:path"
import { after, test } from "node:test"
import { click, editorText, fileDocument, press, profile as profileIn, programRuns, read, type, waitFor } from "../gui/writer.mjs"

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

/** A user whose data folder is a small file system of its own. */
function profile(name) {
  const user = profileIn(join(root, name))
  mountSmall(user.env.XDG_DATA_HOME)
  return { ...user, data: user.env.XDG_DATA_HOME }
}
const { programs, launch, ended, endAll } = programRuns()
const pause = (ms) => new Promise((resolve) => setTimeout(resolve, ms))

/** Puts the caret at the end of the document, as a writer going on would. */
async function toTheEnd(session) {
  await click(session, ".ProseMirror")
  press("Control_L", "End")
}

// A notification closes by itself after a few seconds, which a busy machine may spend between two looks:
// the page records each one as it appears.
const recordNotifications = (session) =>
  session.execute(`window.notified = []
    new MutationObserver(() => {
      for (const toast of document.querySelectorAll("[role=status]")) if (!window.notified.includes(toast.textContent)) window.notified.push(toast.textContent)
    }).observe(document.body, { subtree: true, childList: true, characterData: true })
    return true`)
const notified = async (session, start) => ((await session.execute("return window.notified")) ?? []).some((text) => text.startsWith(start))

const question = (name) => ({
  dialog: "message",
  title: "Vellora",
  message: `${name} has changes that could not be saved. Quit anyway?`,
  buttons: ["Quit anyway", "Cancel"],
})
const asked = (user) => user.dialogs().map(({ dialog, title, message, buttons }) => ({ dialog, title, message, buttons }))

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
    await recordNotifications(session)
    type("Saved.")
    await waitFor(() => fileDocument(file).includes("Saved."), "the first words in the file")
    fill(user.data)
    chmodSync(file, 0o444)
    type(" Kept in the page")
    await waitFor(() => notified(session, "Couldn't save Stay.vellor"), "the failure shown")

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
      await recordNotifications(session)
      type("Saved.")
      await waitFor(() => fileDocument(file).includes("Saved."), "the first words in the file")
      fill(user.data)
      chmodSync(file, 0o444)
      type(" Dropped")
      await waitFor(() => notified(session, `Couldn't save ${name}`), "the failure shown")
      press(...keys)
      await ended(user)
      assert.deepEqual(asked(user), [question(name)])
      assert.match(fileDocument(file), /Saved\./)
    } finally {
      await endAll()
    }
  }
})
