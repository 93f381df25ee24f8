// The first-start question as a writer meets it on a small screen: in the window at its default size and
// at its minimum size, the dialog lies within the window with its picture, the question, every answer and
// "Start working" in view.
import assert from "node:assert/strict"
import { mkdtempSync, realpathSync, rmSync } from "node:fs"
import { tmpdir } from "node:os"
import { join } from "node:path"
import { after, before, test } from "node:test"
import { privateEnvironment, startSession, waitUntil } from "../gui/webdriver.mjs"

const root = realpathSync(mkdtempSync(join(tmpdir(), "vellora-first-start-window-")))
const env = privateEnvironment(root, { DBUS_SESSION_BUS_ADDRESS: `unix:path=${join(root, "no-bus")}` })
let session

before(async () => {
  session = await startSession({ env, firstLaunch: true })
  await session.waitFor("return document.documentElement.dataset.vellora", { timeout: 90_000 })
  await session.waitFor(`return !!document.querySelector("[data-slot=first-launch] img")?.complete`)
})

after(async () => {
  await session?.close()
  rmSync(root, { recursive: true, force: true, maxRetries: 20, retryDelay: 100 })
})

// Everything the writer must see, as boxes, with the window's size.
const layout = () =>
  session.execute(`
    const box = (element) => { const { left, top, right, bottom } = element.getBoundingClientRect(); return { left, top, right, bottom } }
    const dialog = document.querySelector("[role=dialog]")
    const question = document.querySelector("[data-slot=first-launch]")
    return {
      window: { width: innerWidth, height: innerHeight },
      dialog: box(dialog),
      picture: box(question.querySelector("img")),
      parts: [question.querySelector("h2"), ...question.querySelectorAll("button")].map((element) => ({ text: element.textContent, ...box(element) })),
    }`)

const inside = (inner, outer) => inner.left >= outer.left - 0.5 && inner.top >= outer.top - 0.5 && inner.right <= outer.right + 0.5 && inner.bottom <= outer.bottom + 0.5

for (const [size, rect] of [["default", null], ["minimum", { width: 400, height: 300 }]]) {
  test(`at the window's ${size} size the whole question is in view`, async () => {
    if (rect) {
      const before = await session.execute(`return innerHeight`)
      await session.request("POST", "/window/rect", rect)
      await waitUntil(async () => (await session.execute(`return innerHeight`)) < before, { what: "the smaller window" })
      // The window stops at its minimum; wait for its size to settle.
      let last = null
      await waitUntil(
        async () => {
          const now = JSON.stringify(await session.execute(`return [innerWidth, innerHeight]`))
          const settled = now === last
          last = now
          return settled
        },
        { interval: 500, what: "the window's size to settle" },
      )
    }
    const shown = await waitUntil(
      async () => {
        const now = await layout()
        return now.parts.every((part) => inside(part, now.dialog)) ? now : null
      },
      { timeout: 10_000, what: "every part of the question inside the dialog" },
    ).catch(async (error) => {
      const now = await layout()
      throw new Error(`${error.message}: ${JSON.stringify(now)}`)
    })
    const window = { left: 0, top: 0, right: shown.window.width, bottom: shown.window.height }
    assert.ok(inside(shown.dialog, window), `the dialog ${JSON.stringify(shown.dialog)} inside the window ${JSON.stringify(window)}`)
    assert.deepEqual(
      shown.parts.map((part) => part.text),
      ["How will you use Vellora?", "Personal notes", "Work documents", "Study & researches", "Long-form writing", "Just exploring", "Start working"],
    )
    assert.ok(shown.picture.bottom - shown.picture.top >= 90, `the picture keeps ${shown.picture.bottom - shown.picture.top} px`)
  })
}
