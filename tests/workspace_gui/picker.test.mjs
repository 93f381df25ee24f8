// The project picker in the title bar as a writer meets it: the recent projects listed one below the
// other, each name with its location line inside its own row, and Escape closing the list.
import assert from "node:assert/strict"
import { execFileSync } from "node:child_process"
import { mkdirSync, mkdtempSync, realpathSync, rmSync, writeFileSync } from "node:fs"
import { tmpdir } from "node:os"
import { join } from "node:path"
import { after, before, test } from "node:test"
import { privateEnvironment, startSession } from "../gui/webdriver.mjs"

const root = realpathSync(mkdtempSync(join(tmpdir(), "vellora-picker-")))
const env = privateEnvironment(root, { DBUS_SESSION_BUS_ADDRESS: `unix:path=${join(root, "no-bus")}` })
const recent = [join(env.HOME, "Novel"), join(env.HOME, "Documents", "Essay"), join(env.HOME, "Documents", "Letters")]
for (const folder of recent) mkdirSync(folder, { recursive: true })
writeFileSync(join(recent[0], "Draft.vellor"), "")
mkdirSync(join(env.XDG_DATA_HOME, "com.vellora.app"), { recursive: true })
writeFileSync(join(env.XDG_DATA_HOME, "com.vellora.app", "file-explorer.json"), JSON.stringify({ "root-path": recent[0], "recent-folders": recent }))

let session
const press = (...keys) => execFileSync(process.env.VELLORA_PRESS_KEYS, ["600", "300", ...keys])

before(async () => {
  session = await startSession({ env })
  await session.waitFor("return document.documentElement.dataset.vellora", { timeout: 90_000 })
  await session.waitFor(`return document.querySelectorAll("[role=treeitem]").length === 1`)
})

after(async () => {
  await session?.close()
  rmSync(root, { recursive: true, force: true, maxRetries: 20, retryDelay: 100 })
})

async function openPicker() {
  const toggle = await session.request("POST", "/element", { using: "xpath", value: "//*[@data-slot='title-bar']//button[normalize-space()='Novel']" })
  await session.request("POST", `/element/${Object.values(toggle)[0]}/click`, {})
  await session.waitFor(`return document.querySelectorAll("[data-dropdown] [data-recent-folder]").length === 3`)
}

test("each recent project's name and location lie inside its own row, one row below the other", async () => {
  await openPicker()
  const rows = await session.execute(`
    return [...document.querySelectorAll("[data-dropdown] [data-recent-folder]")].map((row) => {
      const box = row.getBoundingClientRect()
      const lines = [...row.querySelectorAll("button span")].map((line) => { const { top, bottom } = line.getBoundingClientRect(); return { text: line.textContent, top, bottom } })
      return { top: box.top, bottom: box.bottom, lines }
    })`)
  assert.deepEqual(rows.map((row) => row.lines.map((line) => line.text)), [["Novel", "~"], ["Essay", "~/Documents"], ["Letters", "~/Documents"]])
  for (const [index, row] of rows.entries()) {
    for (const line of row.lines) assert.ok(line.top >= row.top - 0.5 && line.bottom <= row.bottom + 0.5, `${line.text} (${line.top} to ${line.bottom}) inside its row (${row.top} to ${row.bottom})`)
    assert.ok(row.lines[1].top >= row.lines[0].bottom - 0.5, "the location lies below the name")
    if (index > 0) assert.ok(row.top >= rows[index - 1].bottom - 0.5, `row ${index} starts below the row above`)
  }
})

test("Escape closes the open list", async () => {
  if (!(await session.execute(`return !!document.querySelector("[data-dropdown] [data-recent-folder]")`))) await openPicker()
  press("Escape")
  await session.waitFor(`return !document.querySelector("[data-dropdown] [data-recent-folder]")`, { timeout: 5_000 })
})
