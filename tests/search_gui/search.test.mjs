// The explorer's search as a writer meets it: a project with a real .vellor container, a Markdown note
// and a damaged document; the search field opened from the header, a word typed with real keys, the
// container's paragraph found with the word in bold, and the document opened from its row.
import assert from "node:assert/strict"
import { execFileSync } from "node:child_process"
import { mkdirSync, mkdtempSync, realpathSync, rmSync, writeFileSync } from "node:fs"
import { tmpdir } from "node:os"
import { join } from "node:path"
import { after, before, test } from "node:test"
import { privateEnvironment, startSession } from "../gui/webdriver.mjs"
import { zipArchive } from "../gui/zip.mjs"

const root = realpathSync(mkdtempSync(join(tmpdir(), "vellora-search-")))
const env = privateEnvironment(root, { DBUS_SESSION_BUS_ADDRESS: `unix:path=${join(root, "no-bus")}` })
const project = join(env.HOME, "Novel")
const storm = join(project, "Chapters", "Storm.vellor")
mkdirSync(join(project, "Chapters"), { recursive: true })
// The word lies only inside the container's compressed document.json, never in its bytes on disk.
const document = { n1: { type: "heading-1", content: "The storm" }, n2: "Waves broke over the harbour wall.", n3: "Far out, the lighthouse kept its beam turning." }
writeFileSync(storm, zipArchive({ "document.json": JSON.stringify(document) }))
writeFileSync(join(project, "Chapters", "Broken.vellor"), Buffer.concat([Buffer.from("PK\u0003\u0004"), Buffer.alloc(64, 7), Buffer.from("lighthouse")]))
writeFileSync(join(project, "Notes.md"), "# Notes\n\nNothing here yet.\n")
mkdirSync(join(env.XDG_DATA_HOME, "com.vellora.app"), { recursive: true })
writeFileSync(join(env.XDG_DATA_HOME, "com.vellora.app", "file-explorer.json"), JSON.stringify({ "root-path": project, "recent-folders": [project] }))

let session
const press = (...keys) => execFileSync(process.env.VELLORA_PRESS_KEYS, ["600", "400", ...keys])

async function click(selector) {
  const element = await session.request("POST", "/element", { using: "css selector", value: selector })
  await session.request("POST", `/element/${Object.values(element)[0]}/click`, {})
}

before(async () => {
  session = await startSession({ env })
  await session.waitFor("return document.documentElement.dataset.vellora")
  await session.waitFor(`return document.querySelectorAll("[role=treeitem]").length === 2`)
})

after(async () => {
  await session?.close()
  rmSync(root, { recursive: true, force: true, maxRetries: 20, retryDelay: 100 })
})

test("a word typed into the search is found inside a .vellor document and opens it", async () => {
  await click(`[data-explorer-header] button[aria-label="Search Files"]`)
  await session.waitFor(`return document.activeElement?.placeholder === "Search…"`)
  for (const key of "lighthouse") press(key)
  await session.waitFor(`return document.querySelector("[data-search-status]")?.textContent === "1 match in 1 file"`, { timeout: 20_000 })
  const row = await session.execute(`
    const row = document.querySelector("[data-search-result]")
    const preview = row.querySelector("[data-search-preview]")
    return { path: row.dataset.searchResult, title: row.title, preview: preview.textContent, bold: [...preview.querySelectorAll("b")].map((b) => b.textContent) }`)
  assert.deepEqual(row, { path: storm, title: storm, preview: "Far out, the lighthouse kept its beam turning.", bold: ["lighthouse"] })
  // The damaged document is left out without a word to the writer.
  assert.equal(await session.execute(`return document.querySelectorAll("[data-notification-type]").length`), 0)

  await click(`[data-search-result="${storm}"]`)
  await session.waitFor(`return document.querySelector("[role=tab]")?.dataset.tabId === ${JSON.stringify(storm)}`)
  await session.waitFor(`return document.querySelector(".ProseMirror")?.textContent.includes("the lighthouse kept its beam")`, { timeout: 20_000 })
})
