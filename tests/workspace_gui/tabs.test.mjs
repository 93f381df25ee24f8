// A project's tabs in the real program: a folder opened and three files opened through the File menu's
// dialogs (answered by the dialogs' test script), the second activated with a click, then the window
// closed; the next start restores the same tabs with the same one active, and files named on the command
// line of that start and of a later launch open in new tabs after the restore.
import assert from "node:assert/strict"
import { execFileSync, spawnSync } from "node:child_process"
import { existsSync, mkdirSync, mkdtempSync, readFileSync, readdirSync, realpathSync, rmSync, writeFileSync } from "node:fs"
import { tmpdir } from "node:os"
import { join } from "node:path"
import { after, test } from "node:test"
import { startSession } from "../gui/webdriver.mjs"

const executable = process.env.VELLORA_EXECUTABLE
const root = realpathSync(mkdtempSync(join(tmpdir(), "vellora-tabs-")))
const env = {
  HOME: join(root, "home"),
  XDG_DATA_HOME: join(root, "data"),
  XDG_CACHE_HOME: join(root, "cache"),
  XDG_CONFIG_HOME: join(root, "config"),
  XDG_RUNTIME_DIR: join(root, "runtime"),
  NO_AT_BRIDGE: "1",
  VELLORA_TEST_DIALOG_ANSWERS: join(root, "answers.json"),
}
for (const folder of [env.HOME, env.XDG_DATA_HOME, env.XDG_CACHE_HOME, env.XDG_CONFIG_HOME, env.XDG_RUNTIME_DIR]) mkdirSync(folder, { recursive: true, mode: 0o700 })
const project = join(env.HOME, "Essay")
const files = ["one.vellor", "two.md", "three.pdf", "four.md", "five.vellor"].map((name) => join(project, name))
mkdirSync(project)
for (const file of files) writeFileSync(file, "")
const tabsFile = join(env.XDG_DATA_HOME, "com.vellora.app", "project-tabs.json")
const marker = `XDG_DATA_HOME=${env.XDG_DATA_HOME}`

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

// The program's processes: the ones that run our executable with this test's environment.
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

// A chord pressed on the window as a keyboard would, so the menu's accelerator answers it.
const press = (...keys) => execFileSync(process.env.VELLORA_PRESS_KEYS, ["300", "300", ...keys])

const strip = (session) =>
  session.execute(`return { tabs: [...document.querySelectorAll("[role=tab]")].map((tab) => tab.dataset.tabId), active: document.querySelector("[role=tab][aria-selected=true]")?.dataset.tabId ?? null }`)

async function click(session, selector) {
  const element = await session.request("POST", "/element", { using: "css selector", value: selector })
  await session.request("POST", `/element/${Object.values(element)[0]}/click`, {})
}

async function launch(args = []) {
  const session = await startSession({ env, args })
  await session.waitFor("return document.documentElement.dataset.vellora")
  return session
}

test("a project's tabs come back after a restart, and files handed over open after the restore", async () => {
  writeFileSync(env.VELLORA_TEST_DIALOG_ANSWERS, JSON.stringify([project, files[0], files[1], files[2]]))
  const first = await launch()
  try {
    press("Control_L", "Shift_L", "o")
    await waitFor(() => existsSync(join(env.XDG_DATA_HOME, "com.vellora.app", "file-explorer.json")) && readFileSync(join(env.XDG_DATA_HOME, "com.vellora.app", "file-explorer.json"), "utf8").includes("Essay"), "the opened folder")
    for (const [index] of files.slice(0, 3).entries()) {
      press("Control_L", "o")
      await waitFor(async () => (await strip(first)).tabs.length === index + 1, `tab ${index + 1}`)
    }
    assert.deepEqual(await strip(first), { tabs: [files[2], files[1], files[0]], active: files[2] })
    await click(first, `[role=tab][data-tab-id="${files[1]}"]`)
    assert.deepEqual(await strip(first), { tabs: [files[2], files[1], files[0]], active: files[1] })

    press("Control_L", "Shift_L", "w")
    await waitFor(() => programs().length === 0, "the program to end")
  } finally {
    await first.close().catch(() => {})
  }
  const stored = JSON.parse(readFileSync(tabsFile, "utf8"))["tabs-by-root"][project]
  assert.deepEqual(stored, {
    tabs: [
      { path: files[2], title: "three.pdf" },
      { path: files[1], title: "two.md" },
      { path: files[0], title: "one" },
    ],
    activePath: files[1],
  })

  // Started again with a file: the tabs come back as they were, then the file opens as a new first tab.
  const second = await launch([files[3]])
  try {
    await waitFor(async () => (await strip(second)).tabs.length === 4, "the restored tabs and the file")
    assert.deepEqual(await strip(second), { tabs: [files[3], files[2], files[1], files[0]], active: files[3] })

    const later = spawnSync(executable, [files[4]], { env: { ...process.env, ...env }, encoding: "utf8", timeout: 60_000 })
    assert.equal(later.status, 0, later.stderr)
    await waitFor(async () => (await strip(second)).tabs.length === 5, "the later launch's file")
    assert.deepEqual(await strip(second), { tabs: [files[4], files[3], files[2], files[1], files[0]], active: files[4] })
  } finally {
    await second.close().catch(() => {})
    await waitFor(() => programs().length === 0, "the program to end").catch(() => {
      for (const pid of programs()) process.kill(Number(pid), "SIGKILL")
    })
  }
})
