// The built program itself, driven through WebKitWebDriver: its window title, and a value that its page
// gets from the native side through the command channel and the real access authority.
import assert from "node:assert/strict"
import { after, before, test } from "node:test"
import { startSession } from "../gui/webdriver.mjs"

let session
before(async () => {
  session = await startSession()
})
after(() => session?.close())

test("the window is titled Vellora and its page talks to the native side", async () => {
  assert.equal(await session.request("GET", "/title"), "Vellora")
  assert.equal(await session.execute("return window.__VELLORA__.label"), "main")
  const answers = await session.execute(`
    const post = (command, args) => fetch(window.__VELLORA__.ipc + "/" + encodeURIComponent(command), {
      method: "POST", headers: { "content-type": "application/json" }, body: JSON.stringify(args),
    }).then(async (response) => [response.status, await response.text()])
    return Promise.all([post("plugin:event|listen", { event: "e2e", handler: 5 }), post("nope", {})])`)
  assert.deepEqual(answers, [[200, "5"], [400, "Command nope not found"]])
})
