// The backend client in the real program against the local stand-in of the backend: the program starts
// signed out; a user signed in through the stand-in's test route shows in the title bar and in
// "user.json"; the opened folder gets its backend project and its marker; after a restart the user is
// still signed in with the kept tokens. The pages carry their content-security policy.
import assert from "node:assert/strict"
import { createServer } from "node:http"
import { mkdirSync, statSync, writeFileSync } from "node:fs"
import { join } from "node:path"
import { after, before, test } from "node:test"
import { press, readJson, setUpCloudRun, signInWithCode, waitFor } from "./harness.mjs"

let run
let elsewhere // a server the pages' policy does not name
let project

before(async () => {
  run = await setUpCloudRun("vellora-cloud-")
  project = join(run.env.HOME, "Essay")
  mkdirSync(project)
  elsewhere = createServer((request, response) => response.writeHead(200, { "Access-Control-Allow-Origin": "*" }).end("reached"))
  await new Promise((resolve) => elsewhere.listen(0, "127.0.0.1", resolve))
})

after(async () => {
  elsewhere?.close()
  await run?.dispose()
})

const titleBar = (session) =>
  session.execute(`
    const bar = document.querySelector("[data-slot=title-bar]")
    return { user: bar?.querySelector("[data-slot=title-bar-user]")?.textContent ?? null, login: [...(bar?.querySelectorAll("button") ?? [])].some((button) => button.textContent === "Login") }`)

test("signed in through the stand-in, the user and the project's identifier stay across a restart", async () => {
  const user = { email: "ada@example.com", name: "Ada Lovelace" }
  const first = await run.launch()
  try {
    // Signed out: the title bar offers "Login" and nothing is cached.
    assert.deepEqual(await titleBar(first), { user: null, login: true })
    assert.equal(readJson(join(run.dataDir, "user.json"))?.["cached-user"], undefined)

    // The pages' policy: no inline script runs and no connection goes to an address it does not name.
    const policy = await first.execute(`
      return (async () => {
        const script = document.createElement("script")
        script.textContent = "window.__inlineRan = true"
        document.head.append(script)
        const reach = (address) => fetch(address).then((response) => response.ok, () => false)
        return { inline: window.__inlineRan === true, elsewhere: await reach(arguments[1]), backend: await reach(arguments[0] + "/test/state") }
      })()`, [run.standIn.url, `http://127.0.0.1:${elsewhere.address().port}/`])
    assert.deepEqual(policy, { inline: false, elsewhere: false, backend: true })

    // The test route hands out a one-time code; the page finishes the sign-in from its address, as after
    // a browser sign-in.
    const { userId } = await signInWithCode(run, first, user)
    await waitFor(async () => (await titleBar(first)).user === user.name, "the user in the title bar")
    assert.equal((await titleBar(first)).login, false)
    await waitFor(() => readJson(join(run.dataDir, "user.json"))?.["cached-user"], "the cached user")
    assert.deepEqual(readJson(join(run.dataDir, "user.json"))["cached-user"], { _id: userId, name: user.name, email: user.email, avatar: null, avatarColorIndex: 0 })

    // A folder opened while signed in becomes a backend project, and its marker names it.
    writeFileSync(run.env.VELLORA_TEST_DIALOG_ANSWERS, JSON.stringify([project]))
    press("Control_L", "Shift_L", "o")
    const written = await waitFor(() => readJson(join(project, ".vellor_project")), "the project marker")
    const projects = (await run.standInState()).projects
    assert.deepEqual(projects, [{ id: written.projectId, userId, name: "Essay" }])
    assert.equal(written.lastPath, project)
  } finally {
    await run.quit(first)
  }

  // The website data is the program's own and private to the user.
  for (const folder of [join(run.dataDir, "webview"), join(run.env.XDG_CACHE_HOME, "com.vellora.app", "webview")]) {
    assert.equal(statSync(folder).mode & 0o777, 0o700, folder)
  }

  const callsOf = (state, wanted) => state.calls.filter(({ name }) => name === wanted)
  const before = await run.standInState()
  const touchesBefore = callsOf(before, "users:touchUserLastActivity").length
  const opensBefore = callsOf(before, "projects:openProject").length
  const second = await run.launch()
  try {
    // The cached user shows at once; the kept tokens sign the page in again (refreshed over HTTP), which
    // reports the activity and registers the same folder under the same identifier.
    await waitFor(async () => (await titleBar(second)).user === user.name, "the user after the restart")
    await waitFor(async () => (await run.standInState()).signedInConnections >= 1, "a signed-in connection after the restart")
    await waitFor(async () => callsOf(await run.standInState(), "users:touchUserLastActivity").length > touchesBefore, "the activity report")
    await waitFor(async () => callsOf(await run.standInState(), "projects:openProject").length > opensBefore, "the folder registered again")
    const state = await run.standInState()
    const reopened = callsOf(state, "projects:openProject").slice(opensBefore)
    assert.deepEqual(
      reopened.map(({ args }) => args),
      reopened.map(() => ({ projectId: readJson(join(project, ".vellor_project")).projectId, name: "Essay" })),
    )
    assert.equal(state.projects.length, 1)
    assert.deepEqual(await titleBar(second), { user: user.name, login: false })
  } finally {
    await run.quit(second)
  }
})
