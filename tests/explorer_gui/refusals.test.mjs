// Refused renames in the explorer as a writer meets them on a real disk: a name with "/" and a name too
// long for the file system, typed with real keys, each say why the rename did not happen, and the disk is
// left as it was. The tests may run as a user whom no folder refuses, so a read-only folder is the unit tests' part.
import assert from "node:assert/strict"
import { execFileSync } from "node:child_process"
import { mkdirSync, mkdtempSync, readdirSync, realpathSync, rmSync, writeFileSync } from "node:fs"
import { tmpdir } from "node:os"
import { join } from "node:path"
import { after, before, test } from "node:test"
import { privateEnvironment, startSession, waitUntil } from "../gui/webdriver.mjs"

const root = realpathSync(mkdtempSync(join(tmpdir(), "vellora-refusals-")))
const env = privateEnvironment(root, { DBUS_SESSION_BUS_ADDRESS: `unix:path=${join(root, "no-bus")}` })
const project = join(env.HOME, "Novel")
mkdirSync(project, { recursive: true })
writeFileSync(join(project, "Draft.vellor"), "")
mkdirSync(join(env.XDG_DATA_HOME, "com.vellora.app"), { recursive: true })
writeFileSync(join(env.XDG_DATA_HOME, "com.vellora.app", "file-explorer.json"), JSON.stringify({ "root-path": project, "recent-folders": [project] }))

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

async function element(selector) {
  const found = await session.request("POST", "/element", { using: "css selector", value: selector })
  return Object.values(found)[0]
}

/** A pointer action on the element's centre: a click, or with "context" a press of the secondary button. */
async function pointer(selector, kind) {
  const origin = { "element-6066-11e4-a52e-4f735466cecf": await element(selector) }
  const button = kind === "context" ? 2 : 0
  const click = [{ type: "pointerDown", button }, { type: "pointerUp", button }]
  await session.request("POST", "/actions", {
    actions: [{ type: "pointer", id: "mouse", parameters: { pointerType: "mouse" }, actions: [{ type: "pointerMove", origin, x: 0, y: 0 }, ...click] }],
  })
}

/** Chooses an item of a row's context menu. */
async function fromMenu(path, label) {
  await pointer(row(path), "context")
  const item = await waitUntil(async () => {
    const found = await session.request("POST", "/element", { using: "xpath", value: `//*[@role='menuitem'][normalize-space()='${label}']` })
    return Object.values(found)[0]
  }, { what: `the row's ${label} item` })
  await session.request("POST", `/element/${item}/click`, {})
}

/** Types over the inline name field's text with real keys: Ctrl+A, the name, Enter. */
function typeName(text) {
  press("Control_L", "a")
  for (const character of text) press(character === "/" ? "slash" : character)
  press("Return")
}

async function refusal(title) {
  const shown = await waitUntil(
    () => session.execute(`return [...document.querySelectorAll("[data-notification-type=error]")].map((toast) => toast.innerText).find((text) => text.includes(${JSON.stringify(title)})) ?? null`),
    { timeout: 15_000, what: `the notification "${title}"` },
  )
  return shown.replace(title, "").trim()
}

const row = (path) => `[role=treeitem][data-path="${path}"]`
const disk = () => readdirSync(project).sort()

test("a rename to a name with a slash, or to a name too long for the disk, says why it was refused", async () => {
  for (const [name, reason] of [
    ["part/one", "A name can't contain a path separator — use a move."],
    ["x".repeat(256), "That path can't be resolved."],
  ]) {
    await fromMenu(join(project, "Draft.vellor"), "Rename")
    await session.waitFor(`return document.querySelector("[role=tree] input")?.value === "Draft"`)
    await session.waitFor(`return document.activeElement === document.querySelector("[role=tree] input")`)
    typeName(name)
    assert.equal(await refusal(`Couldn't rename "Draft"`), reason)
    assert.deepEqual(disk(), ["Draft.vellor"])
    await session.waitFor(`return !document.querySelector("[role=tree] input")`)
    // One toast at a time: the next refusal is read from a fresh one.
    await session.waitFor(`return !document.querySelector("[data-notification-type=error]")`)
  }
})
