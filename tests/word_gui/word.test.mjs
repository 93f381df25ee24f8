// A Word file as a writer meets it: named on the command line, it previews read-only; Edit with Vellora
// makes Report.vellor beside it, which opens in the editor with the headings, lists, table and picture of
// the original; opening the unchanged file again finds that document, and after the file changed the
// program asks, and "Convert again" makes a second document.
import assert from "node:assert/strict"
import { copyFileSync, existsSync, mkdirSync, mkdtempSync, readdirSync, readFileSync, realpathSync, rmSync, utimesSync, writeFileSync } from "node:fs"
import { execFileSync } from "node:child_process"
import { tmpdir } from "node:os"
import { dirname, join } from "node:path"
import { fileURLToPath } from "node:url"
import { after, test } from "node:test"
import { alive, childrenOf, privateEnvironment, startSession } from "../gui/webdriver.mjs"

const here = dirname(fileURLToPath(import.meta.url))
const root = realpathSync(mkdtempSync(join(tmpdir(), "vellora-word-")))
const answers = join(root, "answers.json")
const env = privateEnvironment(root, { DBUS_SESSION_BUS_ADDRESS: `unix:path=${join(root, "no-bus")}`, VELLORA_TEST_DIALOG_ANSWERS: answers })
const folder = join(env.HOME, "Inbox")
mkdirSync(folder)
const source = join(folder, "Report.docx")
copyFileSync(join(here, "..", "..", "frontend", "document", "fixtures", "word", "pandoc.docx"), source)

let session = null
const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms))

async function waitFor(check, what, timeout = 20_000) {
  const deadline = Date.now() + timeout
  while (Date.now() < deadline) {
    const value = await check()
    if (value) return value
    await sleep(100)
  }
  throw new Error(`timed out waiting for ${what}`)
}

async function launch(dialogAnswers = []) {
  writeFileSync(answers, JSON.stringify(dialogAnswers))
  rmSync(`${answers}.log`, { force: true })
  session = await startSession({ env, args: [source] })
  await session.waitFor("return document.documentElement.dataset.vellora")
  await session.waitFor(`return document.querySelector("[data-preview=ready] article.doc-content h1")?.textContent === "Field notes"`, { timeout: 30_000 })
}

async function end() {
  const program = childrenOf(session.driver.pid)
  await session.close().catch(() => {})
  session = null
  await waitFor(() => !program.some(alive), "the program to end").catch(() => program.filter(alive).forEach((pid) => process.kill(pid, "SIGKILL")))
}

async function editWithVellora() {
  const button = await session.request("POST", "/element", { using: "css selector", value: "[data-readonly-bar] button" })
  await session.request("POST", `/element/${Object.values(button)[0]}/click`, {})
}

const editorShape = () =>
  session.execute(`const editor = document.querySelector(".ProseMirror")
    if (!editor || !editor.querySelector("h1")) return null
    // Pictures load from the document's store after the text shows.
    if ([...editor.querySelectorAll("img")].some((image) => !image.complete)) return null
    return {
      headings: [...editor.querySelectorAll("h1, h2, h3")].map((heading) => heading.tagName + " " + heading.textContent),
      bullets: [...editor.querySelectorAll(":scope > ul > li")].map((item) => item.firstElementChild?.textContent),
      numbered: [...editor.querySelectorAll(":scope > ol > li")].map((item) => item.textContent),
      cells: [...editor.querySelectorAll("td, th")].map((cell) => cell.textContent),
      images: [...editor.querySelectorAll("img")].map((image) => image.naturalWidth),
      tabs: [...document.querySelectorAll("[role=tab]")].map((tab) => tab.dataset.tabId),
    }`)

const shownDialogs = () =>
  existsSync(`${answers}.log`) ? readFileSync(`${answers}.log`, "utf8").trim().split("\n").filter(Boolean).map((line) => JSON.parse(line)) : []

after(async () => {
  if (session) await end()
  rmSync(root, { recursive: true, force: true, maxRetries: 20, retryDelay: 100 })
})

test("a Word file previews read-only and Edit with Vellora converts it beside itself, once per version", async () => {
  await launch()
  assert.match(await session.execute(`return document.querySelector("[data-readonly-bar]").textContent`), /This Word file is read only\s*Edit with Vellora/)
  assert.deepEqual(readdirSync(folder), ["Report.docx"], "the preview writes nothing beside the file")

  await editWithVellora()
  const converted = join(folder, "Report.vellor")
  await waitFor(() => existsSync(converted), "the converted document")
  const shape = await waitFor(editorShape, "the converted document in the editor", 30_000)
  assert.deepEqual(shape.headings, ["H1 Field notes", "H2 Lists", "H3 A table"])
  assert.deepEqual(shape.bullets, ["First point", "Second point", "Third point"])
  assert.deepEqual(shape.numbered, ["One", "Two", "Three"])
  assert.deepEqual(shape.cells, ["Name", "Count", "Apples", "3", "Pears", "5"])
  assert.deepEqual(shape.images, [48], "the picture of the original, 48 pixels wide")
  assert.ok(shape.tabs.includes(converted) && !shape.tabs.includes(source), "the document replaces the preview")

  // On disk: the document, its source record and its picture.
  await waitFor(() => {
    try {
      return /Field notes/.test(execFileSync("unzip", ["-p", converted, "document.json"], { encoding: "utf8" }))
    } catch {
      return false
    }
  }, "the packed document")
  const entries = execFileSync("unzip", ["-Z1", converted], { encoding: "utf8" }).split("\n")
  assert.ok(entries.some((entry) => /^assets\/[0-9a-f]{64}\.png$/.test(entry)), entries.join(", "))
  assert.match(execFileSync("unzip", ["-p", converted, "manifest.json"], { encoding: "utf8" }), /"name":"Report\.docx"/)
  await end()

  // The same, unchanged file: its document opens again, nothing new is made and nothing is asked.
  await launch()
  await editWithVellora()
  await waitFor(async () => (await editorShape())?.tabs.includes(converted), "the earlier document")
  assert.deepEqual(readdirSync(folder).sort(), ["Report.docx", "Report.vellor"])
  assert.deepEqual(shownDialogs(), [])
  await end()

  // The file changed since: the program asks, and Convert again makes a second document.
  const later = new Date(Date.now() + 60_000)
  utimesSync(source, later, later)
  await launch(["Convert again"])
  await editWithVellora()
  const second = join(folder, "Report 2.vellor")
  await waitFor(() => existsSync(second), "the second conversion")
  await waitFor(async () => (await editorShape())?.tabs.includes(second), "the second document in the editor")
  assert.deepEqual(
    shownDialogs().map(({ title, kind, buttons }) => ({ title, kind, buttons })),
    [{ title: "The original has changed", kind: "info", buttons: ["Open existing", "Convert again"] }],
  )
  assert.match(shownDialogs()[0].message, /^"Report\.docx" has changed since it was opened with Vellora\./)
  await end()
})
