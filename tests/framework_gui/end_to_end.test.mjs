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
    const call = (command, args) => window.__VELLORA__.invoke(command, args, {}).then((value) => ["ok", value], (error) => ["error", error])
    return Promise.all([call("plugin:event|listen", { event: "e2e", handler: 5 }), call("nope", {})])`)
  assert.deepEqual(answers, [["ok", 5], ["error", "Command nope not found"]])
})
