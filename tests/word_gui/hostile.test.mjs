// A hostile Word file as a writer might be sent one: a few hundred bytes whose document part declares
// nested entities that expand to gigabytes. Named on the command line, its preview says the document
// can't be read while the page keeps answering, and so does the next start, which restores its tab in the
// open project.
import assert from "node:assert/strict"
import { existsSync, mkdirSync, mkdtempSync, readFileSync, realpathSync, rmSync, statSync, writeFileSync } from "node:fs"
import { tmpdir } from "node:os"
import { join } from "node:path"
import { after, test } from "node:test"
import { alive, childrenOf, privateEnvironment, startSession, waitUntil } from "../gui/webdriver.mjs"
import { zipArchive } from "../gui/zip.mjs"

const root = realpathSync(mkdtempSync(join(tmpdir(), "vellora-hostile-word-")))
const env = privateEnvironment(root, { DBUS_SESSION_BUS_ADDRESS: `unix:path=${join(root, "no-bus")}` })
const folder = join(env.HOME, "Inbox")
mkdirSync(folder)
const source = join(folder, "Invoice.docx")
const dataDir = join(env.XDG_DATA_HOME, "com.vellora.app")
mkdirSync(dataDir, { recursive: true })
writeFileSync(join(dataDir, "file-explorer.json"), JSON.stringify({ "root-path": folder, "recent-folders": [folder] }))
const storedTabs = () => (existsSync(join(dataDir, "project-tabs.json")) ? readFileSync(join(dataDir, "project-tabs.json"), "utf8") : "")

// Nine entities of ten references each over a ten-character text: 10 GB once expanded.
const entities = [`<!ENTITY e0 "lollollolo">`]
for (let level = 1; level <= 9; level++) entities.push(`<!ENTITY e${level} "${`&e${level - 1};`.repeat(10)}">`)
const documentXml =
  `<?xml version="1.0"?><!DOCTYPE w:document [${entities.join("")}]>` +
  `<w:document xmlns:w="http://schemas.openxmlformats.org/wordprocessingml/2006/main"><w:body><w:p><w:r><w:t>&e9;</w:t></w:r></w:p></w:body></w:document>`
writeFileSync(source, zipArchive({ "word/document.xml": documentXml }))

let session = null

// Every look at the page must come back within 5 s: a page stuck in its parser answers nothing.
async function answered(script) {
  let timer
  const late = new Promise((_, reject) => {
    timer = setTimeout(() => reject(new Error(`the page did not answer within 5 s: ${script}`)), 5_000)
  })
  try {
    return await Promise.race([session.execute(script), late])
  } finally {
    clearTimeout(timer)
  }
}

async function end() {
  const program = childrenOf(session.driver.pid)
  await session.close().catch(() => {})
  session = null
  await waitUntil(() => !program.some(alive), { what: "the program to end" }).catch(() => program.filter(alive).forEach((pid) => process.kill(pid, "SIGKILL")))
}

// Waits for the preview's failure while every look at the page answers in time.
async function refusedPreview() {
  const deadline = Date.now() + 60_000
  while (Date.now() < deadline) {
    const shown = await answered(`const failed = document.querySelector("[data-preview=failed]")
      return failed ? failed.textContent : document.querySelector("[data-preview=ready]") ? "opened" : null`)
    if (shown) return shown
    await new Promise((resolve) => setTimeout(resolve, 100))
  }
  throw new Error("timed out waiting for the preview")
}

after(async () => {
  if (session) await end()
  rmSync(root, { recursive: true, force: true, maxRetries: 20, retryDelay: 100 })
})

test("a Word file with nested entities is refused while the page keeps answering, at this start and the next", async () => {
  assert.ok(statSync(source).size < 1024, `the hostile file is small: ${statSync(source).size} bytes`)
  for (const args of [[source], []]) {
    session = await startSession({ env, args })
    await session.waitFor("return document.documentElement.dataset.vellora")
    assert.equal(await refusedPreview(), "Invoice.docxThis Word document couldn't be read.")
    // The tab bar answers a click, too: the page is not busy behind the message.
    assert.deepEqual(await answered(`return [...document.querySelectorAll("[role=tab]")].map((tab) => tab.dataset.tabId)`), [source])
    await waitUntil(() => storedTabs().includes(JSON.stringify(source)), { what: "the tab to be stored with the project" })
    await end()
  }
})
