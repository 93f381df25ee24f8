// The explorer's keys as a writer meets them in the real program: Ctrl+N with no folder open says what
// to do; Backspace typed after a click on the page switch leaves the open document alone, and
// Backspaces typed after a click on a row ask once about that row's file however many are pressed. The
// dialogs are recorded and left unanswered, so a question asked stays open as it would on screen.
import assert from "node:assert/strict"
import { execFileSync } from "node:child_process"
import { existsSync, mkdirSync, mkdtempSync, readFileSync, realpathSync, rmSync, writeFileSync } from "node:fs"
import { tmpdir } from "node:os"
import { join } from "node:path"
import { after, test } from "node:test"
import { privateEnvironment, programsWith, startSession, waitUntil } from "../gui/webdriver.mjs"

const root = realpathSync(mkdtempSync(join(tmpdir(), "vellora-explorer-keys-")))
const answers = join(root, "answers.json")
const env = privateEnvironment(root, { DBUS_SESSION_BUS_ADDRESS: `unix:path=${join(root, "no-bus")}`, VELLORA_TEST_DIALOG_ANSWERS: answers })
writeFileSync(answers, "[]")
const project = join(env.HOME, "Novel")
mkdirSync(project, { recursive: true })
writeFileSync(join(project, "Draft.vellor"), "")
writeFileSync(join(project, "Notes.md"), "# Notes\n")
mkdirSync(join(env.XDG_DATA_HOME, "com.vellora.app"), { recursive: true })
writeFileSync(join(env.XDG_DATA_HOME, "com.vellora.app", "file-explorer.json"), JSON.stringify({ "root-path": project, "recent-folders": [project] }))

let session
// Ends the program run with this environment: by its session, else killed (a question left open keeps
// it running).
async function end(running, environment) {
  await running?.close().catch(() => {})
  const programs = () => programsWith(process.env.VELLORA_EXECUTABLE, `XDG_DATA_HOME=${environment.XDG_DATA_HOME}`)
  await waitUntil(() => programs().length === 0, { timeout: 10_000, what: "the program to end" }).catch(() => {
    for (const pid of programs()) process.kill(Number(pid), "SIGKILL")
  })
}
after(async () => {
  await end(session, env)
  rmSync(root, { recursive: true, force: true, maxRetries: 20, retryDelay: 100 })
})

const press = (...keys) => execFileSync(process.env.VELLORA_PRESS_KEYS, ["600", "400", ...keys])
const questions = () => (existsSync(`${answers}.log`) ? readFileSync(`${answers}.log`, "utf8").split("\n").filter(Boolean) : [])
async function click(using, value) {
  const element = await session.request("POST", "/element", { using, value })
  await session.request("POST", `/element/${Object.values(element)[0]}/click`, {})
}
const activeTab = () => session.execute(`return document.querySelector("[role=tab][aria-selected=true]")?.dataset.tabId ?? null`)
// Backspaces pressed, as the page has received them.
const backspaces = () => session.execute(`return window.backspacesSeen ?? 0`)

test("Ctrl+N with no folder open says to open one", async () => {
  const bare = privateEnvironment(join(root, "no-folder"), { DBUS_SESSION_BUS_ADDRESS: `unix:path=${join(root, "no-bus")}` })
  const alone = await startSession({ env: bare })
  try {
    await alone.waitFor("return document.documentElement.dataset.vellora")
    await alone.waitFor(`return document.body.innerText.includes("No folder opened")`)
    press("Control_L", "n")
    await alone.waitFor(`return document.body.innerText.includes("Open a folder to create a document in.")`)
    assert.ok(await alone.execute(`return [...document.querySelectorAll("*")].some((element) => element.childElementCount === 0 && element.textContent === "No folder open")`))
  } finally {
    await end(alone, bare)
  }
})

test("Backspace asks about the tree's file only when the tree was pressed last, and asks once", async () => {
  session = await startSession({ env })
  await session.waitFor("return document.documentElement.dataset.vellora")
  await session.waitFor(`return document.querySelectorAll("[role=treeitem]").length === 2`)
  await session.execute(`window.addEventListener("keydown", (event) => { if (event.key === "Backspace") window.backspacesSeen = (window.backspacesSeen ?? 0) + 1 }, true); return true`)

  const draft = join(project, "Draft.vellor")
  await click("css selector", `[data-path="${draft}"]`)
  await waitUntil(async () => (await activeTab()) === draft, { what: "the document's tab" })
  await session.waitFor(`return !!document.querySelector(${JSON.stringify(`[data-tab-content="${draft}"] .ProseMirror`)})`)
  await click("xpath", "//button[normalize-space()='Page View' or @aria-label='Page View']")
  await session.waitFor(`return !!document.querySelector("button[aria-label='Pageless'], button[title='Pageless']") || [...document.querySelectorAll("button")].some((button) => button.textContent.trim() === "Pageless")`)
  for (let index = 0; index < 3; index += 1) press("BackSpace")
  await waitUntil(async () => (await backspaces()) === 3, { what: "the first Backspaces to reach the page" })

  const notes = join(project, "Notes.md")
  await click("css selector", `[data-path="${notes}"]`)
  await waitUntil(async () => (await activeTab()) === notes, { what: "the note's tab" })
  // Pressed in a burst: those that reach the page before the question is on screen must not ask again;
  // the later ones go to the question's window.
  for (let index = 0; index < 4; index += 1) press("BackSpace")
  await waitUntil(async () => (await backspaces()) >= 4, { what: "the next Backspace to reach the page" })

  // The dialogs are shown in the order they were asked for: the first one recorded is the only one.
  await waitUntil(() => questions().length > 0, { what: "a question" })
  await new Promise((resolve) => setTimeout(resolve, 1500))
  const asked = questions()
  assert.equal(asked.length, 1, asked.join("\n"))
  assert.match(asked[0], /Move \\"Notes.md\\" to the Trash\?/)
  assert.ok(existsSync(draft) && existsSync(notes))
})
