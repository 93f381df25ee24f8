// Text in view stays in place when blocks are inserted above it, in WebKitGTK, the engine the program runs
// on: it has no scroll anchoring, so the editor anchors itself, without probing the page with
// elementFromPoint. (Chromium anchors natively, by its own choice of anchor.)
import assert from "node:assert/strict"
import { after, before, describe, test } from "node:test"
import { startEngine } from "./engines.mjs"
import { startSite } from "./harness.mjs"

let site

before(async () => {
  site = await startSite()
})
after(async () => {
  await site?.close()
})

for (const name of ["webkitgtk"]) {
  describe(`scroll anchoring in ${name}`, () => {
    let engine

    before(async () => {
      engine = await startEngine(name)
    })
    after(async () => {
      await engine?.close()
    })

    for (const view of ["page", "pageless"]) {
      test(`in the ${view} view, paragraphs inserted above keep the text in view still, and a scroll to the cursor still scrolls`, async () => {
        const tab = await engine.open(`${site.origin}/tests/browser/editor/index.html?fixture=mixed-40&view=${view}`)
        assert.equal(
          await tab.evaluate(async () => {
            for (let tries = 0; tries < 2400 && document.documentElement.dataset.editor === undefined; tries++) await new Promise((resolve) => setTimeout(resolve, 25))
            return document.documentElement.dataset.editor
          }),
          "ready",
        )
        await tab.evaluate(() => window.editorHarness.ready())
        const kept = await tab.evaluate(() => window.editorHarness.insertAboveView(false))
        assert.ok(Math.abs(kept.after - kept.before) <= 1, `the block in view moved from ${kept.before} to ${kept.after}`)
        assert.ok(kept.scrollTopAfter > kept.scrollTopBefore, "the scroller moved down by the inserted paragraphs")
        assert.equal(kept.probes, 0, "the view probed the page with elementFromPoint")
        const scrolled = await tab.evaluate(() => window.editorHarness.insertAboveView(true))
        assert.ok(scrolled.scrollTopAfter < scrolled.scrollTopBefore / 4, `scrolled to the cursor at the start: ${scrolled.scrollTopBefore} → ${scrolled.scrollTopAfter}`)
        assert.deepEqual(tab.errors, [])
      })
    }
  })
}
