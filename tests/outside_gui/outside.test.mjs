// Documents that other programs touch while they are open, in the real program with real key events: a
// file replaced with `mv`, the same file edited by a second instance on another data folder, a file removed
// or renamed before the program quits, and a program ended with SIGTERM. Nobody's words are overwritten
// unasked, and none are lost.
import assert from "node:assert/strict"
import { execFileSync } from "node:child_process"
import { createHash } from "node:crypto"
import { existsSync, mkdirSync, mkdtempSync, realpathSync, renameSync, rmSync, writeFileSync } from "node:fs"
import { tmpdir } from "node:os"
import { join } from "node:path"
import { after, test } from "node:test"
import { startSession } from "../gui/webdriver.mjs"
import { click, editorText, fileDocument, press, profile as profileIn, programRuns, read, toasts, type, waitFor } from "../gui/writer.mjs"
import { zipArchive } from "../gui/zip.mjs"

const root = realpathSync(mkdtempSync(join(tmpdir(), "vellora-outside-")))
const documents = join(root, "documents")
mkdirSync(documents)
after(() => rmSync(root, { recursive: true, force: true, maxRetries: 20, retryDelay: 100 }))

/** One user's set of private folders: each instance of the program gets its own data folder. */
const profile = (name) => profileIn(join(root, name))
const { programs, track, launch, ended, endAll } = programRuns()

const paragraph = (text) => JSON.stringify({ type: "doc", content: [{ type: "paragraph", content: [{ type: "text", text }] }] })
const container = (text) => zipArchive({ "manifest.json": JSON.stringify({ format: "vellor", version: 1, app: "1.0.3" }), "document.json": paragraph(text) }, { stored: true })
const sha256 = (text) => createHash("sha256").update(text, "utf8").digest("hex")
/** Whether the working folder holds changes its file lacks: a working copy that differs from its clean marker. */
const unsaved = (folder) => existsSync(join(folder, "document.json")) && read(join(folder, "clean")) !== sha256(read(join(folder, "document.json")))

test("a file replaced with mv while open is not overwritten unasked; Keep mine then packs over it", async () => {
  const user = profile("replaced")
  const file = join(documents, "Plan.vellor")
  const theirs = join(documents, "theirs.vellor")
  writeFileSync(file, "")
  writeFileSync(theirs, container("Their version."))
  try {
    // The first question is closed without a choice, the second is answered Keep mine.
    const session = await launch(user, [file], [null, "Keep mine"])
    type("Mine first.")
    await waitFor(() => fileDocument(file).includes("Mine first."), "the first words in the file")
    renameSync(theirs, file)

    type(" Second")
    await waitFor(() => user.dialogs().length === 1, "the question")
    const { title, message, buttons } = user.dialogs()[0]
    assert.deepEqual({ title, message, buttons }, { title: "Plan", message: "Plan.vellor was changed by another program.", buttons: ["Keep mine", "Load theirs", "Save mine as a copy"] })
    await waitFor(async () => (await toasts(session)).includes("Couldn't save Plan.vellorThe file was changed by another program."), "the failure shown")
    assert.match(fileDocument(file), /Their version\./)
    assert.ok(unsaved(user.working(file)), "the working copy keeps the words unsaved")
    assert.match(read(join(user.working(file), "document.json")), /Mine first\. Second/)

    type(" Third")
    await waitFor(() => fileDocument(file).includes("Mine first. Second Third"), "mine packed over theirs")
    assert.equal(user.dialogs().length, 2)
    assert.doesNotMatch(fileDocument(file), /Their version/)
  } finally {
    await endAll()
  }
})

test("two instances on two data folders: the second one's save asks, and Save mine as a copy keeps both", async () => {
  const first = profile("first")
  const second = profile("second")
  const file = join(documents, "Shared.vellor")
  const copy = join(documents, "Shared (mine).vellor")
  writeFileSync(file, "")
  try {
    const later = await launch(second, [file], ["Save mine as a copy", copy])
    // The first instance's window lies over the second one's: the keys go to it until it is closed.
    await launch(first, [file])
    type("Words of the first.")
    await waitFor(() => fileDocument(file).includes("Words of the first."), "the first instance's words in the file")
    press("Control_L", "Shift_L", "w")
    await ended(first)

    await click(later, ".ProseMirror")
    type("Words of the second.")
    await waitFor(() => fileDocument(copy).includes("Words of the second."), "the second instance's words in the copy")
    const [question, save] = second.dialogs()
    assert.equal(question.message, "Shared.vellor was changed by another program.")
    assert.equal(save.dialog, "save")
    assert.match(fileDocument(file), /Words of the first\./)
    assert.doesNotMatch(fileDocument(file), /Words of the second/)
    // The tab now shows the file as the first instance left it.
    await waitFor(async () => (await editorText(later))?.trim() === "Words of the first.", "the file's words in the editor")
  } finally {
    await endAll()
  }
})

test("quitting after the file was removed or renamed outside creates no file; the working copy keeps the words", async () => {
  const user = profile("vanished")
  const removed = join(documents, "Removed.vellor")
  const moved = join(documents, "Moved.vellor")
  const renamed = join(documents, "Renamed.vellor")
  for (const [file, change] of [
    [removed, () => rmSync(removed)],
    [moved, () => renameSync(moved, renamed)],
  ]) {
    writeFileSync(file, "")
    try {
      await launch(user, [file])
      type("Saved words.")
      await waitFor(() => fileDocument(file).includes("Saved words."), `the words in ${file}`)
      change()
      type(" Newest")
      await waitFor(() => read(join(user.working(file), "document.json")).includes("Newest"), "the newest words in the working copy")
      press("Control_L", "Shift_L", "w")
      await ended(user)
      assert.equal(existsSync(file), false, `${file} was made again`)
      assert.ok(unsaved(user.working(file)), "the newest words stay for recovery")
    } finally {
      await endAll()
    }
  }
  assert.match(fileDocument(renamed), /Saved words\./)
  assert.doesNotMatch(fileDocument(renamed), /Newest/)
})

test("SIGTERM ends the program as a quit does: the words not yet packed reach the file", async () => {
  const user = profile("terminated")
  const file = join(documents, "Log out.vellor")
  writeFileSync(file, "")
  try {
    await launch(user, [file])
    type("Packed.")
    await waitFor(() => fileDocument(file).includes("Packed."), "the first pack")
    type(" Unpacked")
    await waitFor(() => read(join(user.working(file), "document.json")).includes("Unpacked"), "the draft")
    // Well within the pack's delay after the last key.
    assert.doesNotMatch(fileDocument(file), /Unpacked/)
    for (const pid of programs(user)) process.kill(pid, "SIGTERM")
    await ended(user)
    assert.match(fileDocument(file), /Packed\. Unpacked/)
    assert.equal(unsaved(user.working(file)), false)
  } finally {
    await endAll()
  }
})

test("a document deleted outside with changes its file lacks offers them under a new name; one without closes quietly", async () => {
  const user = profile("deleted")
  const project = join(root, "Project")
  mkdirSync(project)
  const [gone, rescued, quiet] = ["Gone.vellor", "Rescued.vellor", "Quiet.vellor"].map((name) => join(project, name))
  writeFileSync(gone, "")
  writeFileSync(quiet, "")
  const tabs = (session) => session.execute(`return [...document.querySelectorAll("[role=tab]")].map((tab) => tab.dataset.tabId)`)
  const messages = () => user.dialogs().filter((dialog) => dialog.dialog === "message")
  try {
    writeFileSync(user.env.VELLORA_TEST_DIALOG_ANSWERS, JSON.stringify([project, gone, "Save as…", rescued, quiet]))
    const session = await startSession({ env: user.env })
    track(user, session)
    await session.waitFor("return document.documentElement.dataset.vellora")
    press("Control_L", "Shift_L", "o")
    await waitFor(() => read(join(user.env.XDG_DATA_HOME, "com.vellora.app", "file-explorer.json")).includes("Project"), "the opened folder")
    press("Control_L", "o")
    await waitFor(async () => (await tabs(session)).includes(gone), "the document's tab")
    await waitFor(() => session.execute(`return !!document.querySelector(".ProseMirror")`), "the editor")
    await click(session, ".ProseMirror")
    type("Saved first.")
    await waitFor(() => fileDocument(gone).includes("Saved first."), "the first words in the file")
    // The file refuses the next pack, so the newest words are surely not in it when it goes.
    execFileSync("chmod", ["a-w", gone])
    type(" Unsaved words")
    await waitFor(() => read(join(user.working(gone), "document.json")).includes("Unsaved words"), "the newest words in the working copy")
    rmSync(gone)
    await waitFor(() => fileDocument(rescued).includes("Saved first. Unsaved words"), "the words saved under the new name")
    const [question] = messages()
    assert.equal(question.message, "Gone.vellor was deleted or moved outside Vellora before its latest changes were saved.")
    assert.deepEqual(question.buttons, ["Discard changes", "Save as…"])
    await waitFor(async () => !(await tabs(session)).includes(gone), "the tab to close")
    assert.equal(existsSync(gone), false)

    press("Control_L", "o")
    await waitFor(async () => (await tabs(session)).includes(quiet), "the second document's tab")
    await waitFor(() => session.execute(`return !!document.querySelector(".ProseMirror")`), "the editor")
    await click(session, ".ProseMirror")
    type("All saved.")
    await waitFor(() => fileDocument(quiet).includes("All saved."), "the words in the file")
    rmSync(quiet)
    await waitFor(async () => !(await tabs(session)).includes(quiet), "the second tab to close")
    assert.equal(messages().length, 1, "no question for a document with nothing unsaved")
  } finally {
    await endAll()
  }
})
