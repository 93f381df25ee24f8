// The backend client in the real program against the local stand-in of the backend: the program starts
// signed out; a user signed in through the stand-in's test route shows in the title bar and in
// "user.json"; the opened folder gets its backend project and its marker; after a restart the user is
// still signed in with the kept tokens. The pages carry their content-security policy.
import assert from "node:assert/strict"
import { execFileSync } from "node:child_process"
import { existsSync, mkdirSync, mkdtempSync, readFileSync, readdirSync, realpathSync, rmSync, statSync, writeFileSync } from "node:fs"
import { createServer } from "node:http"
import { tmpdir } from "node:os"
import { join } from "node:path"
import { after, before, test } from "node:test"
import { startBackendStandIn } from "../backend_standin/standin.mjs"
import { startSession } from "../gui/webdriver.mjs"

const executable = process.env.VELLORA_EXECUTABLE
const root = realpathSync(mkdtempSync(join(tmpdir(), "vellora-cloud-")))
let standIn
let elsewhere // a server the pages' policy does not name
let env
const dataDir = join(root, "data", "com.vellora.app")
const project = join(root, "home", "Essay")
const marker = () => `XDG_DATA_HOME=${env.XDG_DATA_HOME}`

before(async () => {
  standIn = await startBackendStandIn({ lifetimeMs: 10 * 60_000 })
  elsewhere = createServer((request, response) => response.writeHead(200, { "Access-Control-Allow-Origin": "*" }).end("reached"))
  await new Promise((resolve) => elsewhere.listen(0, "127.0.0.1", resolve))
  env = {
    HOME: join(root, "home"),
    XDG_DATA_HOME: join(root, "data"),
    XDG_CACHE_HOME: join(root, "cache"),
    XDG_CONFIG_HOME: join(root, "config"),
    XDG_RUNTIME_DIR: join(root, "runtime"),
    DBUS_SESSION_BUS_ADDRESS: `unix:path=${join(root, "no-bus")}`,
    NO_AT_BRIDGE: "1",
    VELLORA_TEST_DIALOG_ANSWERS: join(root, "answers.json"),
    VELLORA_BACKEND_URL: standIn.url,
  }
  for (const folder of [env.HOME, env.XDG_DATA_HOME, env.XDG_CACHE_HOME, env.XDG_CONFIG_HOME, env.XDG_RUNTIME_DIR]) mkdirSync(folder, { recursive: true, mode: 0o700 })
  mkdirSync(project)
})

after(async () => {
  await standIn?.close()
  elsewhere?.close()
  rmSync(root, { recursive: true, force: true, maxRetries: 20, retryDelay: 100 })
})

async function waitFor(check, what, timeout = 30_000) {
  const deadline = Date.now() + timeout
  let last
  while (Date.now() < deadline) {
    try {
      const value = await check()
      if (value) return value
    } catch (error) {
      last = error
    }
    await new Promise((resolve) => setTimeout(resolve, 100))
  }
  throw new Error(`timed out waiting for ${what}${last ? `: ${last.message}` : ""}`)
}

function programs() {
  return readdirSync("/proc")
    .filter((name) => /^\d+$/.test(name))
    .filter((pid) => {
      try {
        return readFileSync(`/proc/${pid}/environ`, "latin1").split("\0").includes(marker()) && realpathSync(`/proc/${pid}/exe`) === realpathSync(executable)
      } catch {
        return false
      }
    })
}

const press = (...keys) => execFileSync(process.env.VELLORA_PRESS_KEYS, ["300", "300", ...keys])
const standInState = async () => (await fetch(`${standIn.url}/test/state`)).json()
const readJson = (file) => (existsSync(file) ? JSON.parse(readFileSync(file, "utf8")) : undefined)
const titleBar = (session) =>
  session.execute(`
    const bar = document.querySelector("[data-slot=title-bar]")
    return { user: bar?.querySelector("[data-slot=title-bar-user]")?.textContent ?? null, login: [...(bar?.querySelectorAll("button") ?? [])].some((button) => button.textContent === "Login") }`)

async function launch() {
  const session = await startSession({ env })
  await session.waitFor("return document.documentElement.dataset.vellora")
  return session
}

async function quit(session) {
  try {
    press("Control_L", "Shift_L", "w")
    await waitFor(() => programs().length === 0, "the program to end")
  } finally {
    await session.close().catch(() => {})
    for (const pid of programs()) process.kill(Number(pid), "SIGKILL")
  }
}

test("signed in through the stand-in, the user and the project's identifier stay across a restart", async () => {
  const user = { email: "ada@example.com", name: "Ada Lovelace" }
  const first = await launch()
  try {
    // Signed out: the title bar offers "Login" and nothing is cached.
    assert.deepEqual(await titleBar(first), { user: null, login: true })
    assert.equal(readJson(join(dataDir, "user.json"))?.["cached-user"], undefined)

    // The pages' policy: no inline script runs and no connection goes to an address it does not name.
    const policy = await first.execute(`
      return (async () => {
        const script = document.createElement("script")
        script.textContent = "window.__inlineRan = true"
        document.head.append(script)
        const reach = (address) => fetch(address).then((response) => response.ok, () => false)
        return { inline: window.__inlineRan === true, elsewhere: await reach(arguments[1]), backend: await reach(arguments[0] + "/test/state") }
      })()`, [standIn.url, `http://127.0.0.1:${elsewhere.address().port}/`])
    assert.deepEqual(policy, { inline: false, elsewhere: false, backend: true })

    // The test route hands out a one-time code; the page finishes the sign-in from its address, as after
    // a browser sign-in.
    const { code, userId } = await (await fetch(`${standIn.url}/test/sign-in`, { method: "POST", body: JSON.stringify(user) })).json()
    await first.execute(`location.search = "?code=" + arguments[0]; return true`, [code])
    await first.waitFor("return document.documentElement.dataset.vellora && !location.search")
    await waitFor(async () => (await titleBar(first)).user === user.name, "the user in the title bar")
    assert.equal((await titleBar(first)).login, false)
    await waitFor(() => readJson(join(dataDir, "user.json"))?.["cached-user"], "the cached user")
    assert.deepEqual(readJson(join(dataDir, "user.json"))["cached-user"], { _id: userId, name: user.name, email: user.email, avatar: null, avatarColorIndex: 0 })

    // A folder opened while signed in becomes a backend project, and its marker names it.
    writeFileSync(env.VELLORA_TEST_DIALOG_ANSWERS, JSON.stringify([project]))
    press("Control_L", "Shift_L", "o")
    const written = await waitFor(() => readJson(join(project, ".vellor_project")), "the project marker")
    const projects = (await standInState()).projects
    assert.deepEqual(projects, [{ id: written.projectId, userId, name: "Essay" }])
    assert.equal(written.lastPath, project)
  } finally {
    await quit(first)
  }

  // The website data is the program's own and private to the user.
  for (const folder of [join(dataDir, "webview"), join(root, "cache", "com.vellora.app", "webview")]) {
    assert.equal(statSync(folder).mode & 0o777, 0o700, folder)
  }

  const callsOf = (state, wanted) => state.calls.filter(({ name }) => name === wanted)
  const before = await standInState()
  const touchesBefore = callsOf(before, "users:touchUserLastActivity").length
  const opensBefore = callsOf(before, "projects:openProject").length
  const second = await launch()
  try {
    // The cached user shows at once; the kept tokens sign the page in again (refreshed over HTTP), which
    // reports the activity and registers the same folder under the same identifier.
    await waitFor(async () => (await titleBar(second)).user === user.name, "the user after the restart")
    await waitFor(async () => (await standInState()).signedInConnections >= 1, "a signed-in connection after the restart")
    await waitFor(async () => callsOf(await standInState(), "users:touchUserLastActivity").length > touchesBefore, "the activity report")
    await waitFor(async () => callsOf(await standInState(), "projects:openProject").length > opensBefore, "the folder registered again")
    const state = await standInState()
    const reopened = callsOf(state, "projects:openProject").slice(opensBefore)
    assert.deepEqual(
      reopened.map(({ args }) => args),
      reopened.map(() => ({ projectId: readJson(join(project, ".vellor_project")).projectId, name: "Essay" })),
    )
    assert.equal(state.projects.length, 1)
    assert.deepEqual(await titleBar(second), { user: user.name, login: false })
  } finally {
    await quit(second)
  }
})
