// The first start in the real program with a fresh data folder: the usage question, its answer sent to
// the local stand-in of the backend, the welcome project opened with its two documents in tabs, and a
// second start that goes straight to it; a document named on the command line of the first start opens
// beside the welcome documents and takes typed text.
import assert from "node:assert/strict"
import { execFileSync } from "node:child_process"
import { existsSync, readdirSync, writeFileSync } from "node:fs"
import { join } from "node:path"
import { after, before, test } from "node:test"
import { readJson, setUpCloudRun, type, waitFor } from "./harness.mjs"

let run
before(async () => {
  run = await setUpCloudRun("vellora-first-launch-")
})
after(() => run?.dispose())

const strip = (session) =>
  session.execute(`return { tabs: [...document.querySelectorAll("[role=tab]")].map((tab) => tab.dataset.tabId), active: document.querySelector("[role=tab][aria-selected=true]")?.dataset.tabId ?? null }`)
const question = (session) => session.execute(`return !!document.querySelector("[data-slot=first-launch]")`)
async function click(session, label) {
  await waitFor(async () => {
    const found = await session.request("POST", "/element", { using: "xpath", value: `//button[normalize-space()='${label}']` })
    await session.request("POST", `/element/${Object.values(found)[0]}/click`, {})
    return true
  }, `a click on ${label}`)
}

test("the first start asks what the program is for and opens the welcome project; the next start goes straight to it", async () => {
  const first = await run.launch({ firstLaunch: true })
  let folder
  try {
    await first.waitFor(`return !!document.querySelector("[data-slot=first-launch]")`)
    assert.ok(await first.execute(`return document.body.innerText.includes("How will you use Vellora?")`))
    await click(first, "Work documents")
    await click(first, "Long-form writing")
    await click(first, "Start working")
    const sent = await waitFor(async () => (await run.standInState()).calls.find(({ name }) => name === "userPreferences:recordUsageReasons"), "the usage reasons")
    assert.deepEqual(sent.args, { usageReasons: ["work-documents", "long-form-writing"] })

    const base = join(run.env.HOME, "Vellora")
    folder = await waitFor(() => existsSync(base) && readdirSync(base).length === 1 && join(base, readdirSync(base)[0]), "the welcome folder")
    const welcome = join(folder, "Welcome to Vellora.vellor")
    const instructions = join(folder, "Instructions.vellor")
    await waitFor(async () => (await strip(first)).tabs.length === 2, "the two tabs")
    assert.deepEqual(await strip(first), { tabs: [welcome, instructions], active: welcome })
    assert.deepEqual(readdirSync(folder).filter((name) => !name.startsWith(".")).sort(), ["Instructions.vellor", "Welcome to Vellora.vellor"])
    assert.equal(readJson(join(run.dataDir, "settings.json"))["first-launch-completed"], true)
    // The question's dialog plays its closing animation while the project opens behind it.
    await waitFor(async () => !(await question(first)), "the question to close")
  } finally {
    await run.quit(first)
  }

  const second = await run.launch({ firstLaunch: true })
  try {
    const welcome = join(folder, "Welcome to Vellora.vellor")
    await waitFor(async () => (await strip(second)).tabs.length === 2, "the restored tabs")
    assert.deepEqual(await strip(second), { tabs: [welcome, join(folder, "Instructions.vellor")], active: welcome })
    assert.equal(await question(second), false)
    assert.equal(readdirSync(join(run.env.HOME, "Vellora")).length, 1)
  } finally {
    await run.quit(second)
  }
})

test("a new empty document named on the command line of the first start is shown beside the welcome documents and takes typed text", async () => {
  const fresh = await setUpCloudRun("vellora-first-launch-file-")
  try {
    const file = join(fresh.env.HOME, "Notes.vellor")
    writeFileSync(file, "")
    const session = await fresh.launch({ firstLaunch: true, args: [file] })
    try {
      await click(session, "Start working")
      await waitFor(async () => (await strip(session)).tabs.length === 3, "the welcome tabs and the file's")
      const folder = join(fresh.env.HOME, "Vellora", readdirSync(join(fresh.env.HOME, "Vellora"))[0])
      assert.deepEqual(await strip(session), { tabs: [file, join(folder, "Welcome to Vellora.vellor"), join(folder, "Instructions.vellor")], active: file })
      await waitFor(async () => !(await question(session)), "the question to close")
      const editor = `[data-tab-content="${file}"] .ProseMirror`
      await waitFor(() => session.execute(`return !!document.querySelector(${JSON.stringify(editor)})`), "the file's editor")
      const found = await session.request("POST", "/element", { using: "css selector", value: editor })
      await session.request("POST", `/element/${Object.values(found)[0]}/click`, {})
      await waitFor(() => session.execute(`return document.activeElement?.matches(${JSON.stringify(editor)})`), "the focus in the file's editor")
      type("Notes from the first day.")
      const saved = () => {
        try {
          return execFileSync("unzip", ["-p", file, "document.json"], { encoding: "utf8" })
        } catch {
          return ""
        }
      }
      await waitFor(() => saved().includes("Notes from the first day."), "the typed words in the file")
    } finally {
      await fresh.quit(session)
    }
  } finally {
    await fresh.dispose()
  }
})
