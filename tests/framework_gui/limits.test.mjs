// The command channel's limits in the real web view: the test host (host.cpp) with low limits, so that a
// call and an answer over them are cheap to make. Run by ctest under Xvfb; the host's path is the first
// argument.
import assert from "node:assert/strict"
import { dirname, join } from "node:path"
import { fileURLToPath } from "node:url"
import { after, before, test } from "node:test"
import { startSession } from "../gui/webdriver.mjs"

const host = process.argv[2]
const pages = join(dirname(fileURLToPath(import.meta.url)), "pages")
const callLimit = 1 << 20
const answerLimit = 2 << 20
let session

before(async () => {
  session = await startSession({ binary: host, args: ["--pages", pages, "--call-limit", String(callLimit), "--answer-limit", String(answerLimit)] })
  await session.waitFor("return document.documentElement.dataset.ready")
})
after(() => session?.close())

const call = (command, args = {}) => session.execute(`return window.call(${JSON.stringify(command)}, ${JSON.stringify(args)})`)

test("an answer over the limit is answered with an error, and the window's next call succeeds", async () => {
  // The head of an answer takes 16 bytes.
  const fits = await session.execute(`const answer = await window.call("bytes_of_size", { size: ${answerLimit - 16} }); return answer.value.length`)
  assert.equal(fits, answerLimit - 16)
  assert.deepEqual(await call("bytes_of_size", { size: answerLimit - 15 }), { ok: false, error: "The answer is too large to send." })
  assert.deepEqual(await call("json_of_size", { size: answerLimit }), { ok: false, error: "The answer is too large to send." })
  assert.deepEqual(await call("echo", { value: "next" }), { ok: true, value: "next" })
})

test("a call over the receiver's limit closes the channel, and the page gets a new one at once", async () => {
  const result = await session.execute(`
    const refused = await window.call("bytes_info", new Uint8Array(${callLimit + 1}))
    // Calls made while the new channel is asked for wait for it.
    const next = await window.call("echo", { value: "after" })
    return { refused, next }`)
  assert.deepEqual(result, { refused: { ok: false, error: "The command channel is closed." }, next: { ok: true, value: "after" } })
  // A second break in the same document waits for the next document.
  const second = await session.execute(`
    await window.call("bytes_info", new Uint8Array(${callLimit + 1}))
    return window.call("echo", { value: "refused" })`)
  assert.deepEqual(second, { ok: false, error: "The command channel is closed." })
  await session.execute("location.reload()")
  await session.waitFor("return document.documentElement.dataset.ready")
  assert.deepEqual(await call("echo", { value: "reloaded" }), { ok: true, value: "reloaded" })
})
