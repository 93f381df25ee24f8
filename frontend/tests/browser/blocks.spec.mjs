// Numbered lists, to-do lists and aligned pictures as a reader sees them, in Chromium and in WebKitGTK: in
// the editor, in the exported HTML page (made with the export stylesheet) and on the PDF export page (the
// real page with the document the PDF export lays out). Element boxes are read in the page, pixels from a
// screenshot of the window, which is kept in test-results/browser.
import assert from "node:assert/strict"
import { writeFile } from "node:fs/promises"
import { join } from "node:path"
import { after, before, describe, test } from "node:test"
import { engineNames, startEngine } from "./engines.mjs"
import { outputDir, startSite } from "./harness.mjs"

const surfaces = ["editor", "html", "pdf"]

let site

before(async () => {
  site = await startSite()
})
after(async () => {
  await site?.close()
})

const luminance = ([red, green, blue]) => 0.2126 * red + 0.7152 * green + 0.0722 * blue
const flat = (rows) => rows.flat()

/** The mean difference of two crops of one size, from 0 (the same) to 255. */
function difference(a, b) {
  assert.equal(a.length, b.length, "crops of one height")
  const left = flat(a)
  const right = flat(b)
  assert.equal(left.length, right.length, "crops of one width")
  let sum = 0
  for (let at = 0; at < left.length; at++) sum += Math.abs(luminance(left[at]) - luminance(right[at]))
  return sum / left.length
}


function assertInView(boxes, viewport, what) {
  for (const box of boxes) assert.ok(box.left >= 0 && box.top >= 0 && box.right <= viewport.width && box.bottom <= viewport.height, `${what}: ${JSON.stringify(box)} lies in the window`)
}

for (const name of engineNames) {
  describe(`document blocks in ${name}`, () => {
    let engine
    let tab
    let shown = null

    before(async () => {
      engine = await startEngine(name)
      tab = await engine.open(`${site.origin}/tests/browser/blocks/index.html`)
      const ready = await tab.evaluate(async () => {
        for (let tries = 0; tries < 800 && document.documentElement.dataset.blocks !== "ready"; tries++) await new Promise((resolve) => setTimeout(resolve, 25))
        return document.documentElement.dataset.blocks
      })
      assert.equal(ready, "ready")
    })
    after(async () => {
      await engine?.close()
    })

    /** The surface's measurements with the group in sight, and the pixels of `boxes(measured)` on screen. */
    async function look(surface, group, boxes) {
      if (shown !== surface) {
        await tab.evaluate((which) => window.blocks.show(which), surface)
        shown = surface
      }
      const measured = await tab.evaluate((which) => window.blocks.measure(which), group)
      const screenshot = await tab.screenshot()
      await writeFile(join(outputDir, `blocks-${name}-${surface}-${group}.png`), Buffer.from(screenshot, "base64"))
      const wanted = boxes(measured)
      assertInView(wanted, measured.viewport, surface)
      return { measured, pixels: await tab.evaluate(({ png, rects }) => window.blocks.pixels(png, rects), { png: screenshot, rects: wanted }) }
    }

    test("a numbered list counted from four shows 4. and 5. in every surface", async () => {
      for (const surface of surfaces) {
        const { measured, pixels } = await look(surface, "lists", ({ lists }) => [lists[0].markers[0], lists[0].markers[3], lists[0].markers[4], lists[1].markers[0], lists[1].markers[1]])
        assert.deepEqual(
          measured.lists.map((list) => [list.start, list.markers.length]),
          [
            [null, 5],
            ["4", 2],
          ],
          surface,
        )
        const [one, four, five, fromFour, fromFourNext] = pixels
        for (const crop of pixels) assert.ok(Math.min(...flat(crop).map(luminance)) < 128, `${surface}: the marker is drawn`)
        assert.ok(difference(one, four) > 4, `${surface}: 1. and 4. look different`)
        assert.ok(difference(fromFour, four) < 1.5, `${surface}: the first item of the list from four shows 4. (${difference(fromFour, four).toFixed(2)} from 4., ${difference(fromFour, one).toFixed(2)} from 1.)`)
        assert.ok(difference(fromFourNext, five) < 1.5, `${surface}: its second item shows 5. (${difference(fromFourNext, five).toFixed(2)})`)
      }
    })
  })
}
