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

/** A box shrunk by `by` pixels on every side. */
const inset = (box, by) => ({ left: box.left + by, top: box.top + by, right: box.right - by, bottom: box.bottom - by, width: box.width - 2 * by, height: box.height - 2 * by })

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
      // A screenshot may show a frame drawn before the last scroll: the boxes and two screenshots in a row
      // must agree, so that the pixels are those of the boxes.
      let measured = await tab.evaluate((which) => window.blocks.measure(which), group)
      let screenshot = await tab.screenshot()
      for (let tries = 0; ; tries++) {
        const again = await tab.evaluate((which) => window.blocks.measure(which), group)
        const next = await tab.screenshot()
        if (JSON.stringify(again) === JSON.stringify(measured) && next === screenshot) break
        assert.ok(tries < 20, `${surface}: the ${group} keep moving`)
        measured = again
        screenshot = next
      }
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

    test("a to-do item's box is the size of its text, beside its first line, and only a done item's shows the check mark", async () => {
      for (const surface of surfaces) {
        const { measured, pixels } = await look(surface, "tasks", ({ tasks }) => tasks.map((task) => inset(task.control, 3)))
        assert.deepEqual(
          measured.tasks.map((task) => task.checked),
          [false, true, false],
          surface,
        )
        for (const [index, task] of measured.tasks.entries()) {
          const what = `${surface}, item ${index + 1}`
          const [first, second] = task.lines
          for (const side of [task.control.width, task.control.height]) assert.ok(Math.abs(side - task.fontSize) <= 2, `${what}: a box of ${task.control.width} × ${task.control.height} for ${task.fontSize}px text`)
          const boxMiddle = (task.control.top + task.control.bottom) / 2
          const lineMiddle = (first.top + first.bottom) / 2
          assert.ok(Math.abs(boxMiddle - lineMiddle) <= 2, `${what}: the box (middle ${boxMiddle}) beside the first line (middle ${lineMiddle})`)
          assert.ok(task.control.right <= first.left && first.left - task.control.right <= 16, `${what}: the box (right ${task.control.right}) just before the text (${first.left})`)
          // The native checkbox is not drawn beside the box: it lies unseen over it, taking the clicks.
          assert.equal(task.inputOpacity, "0", `${what}: the native checkbox is not drawn`)
          for (const side of ["left", "top", "right", "bottom"]) assert.ok(Math.abs(task.input[side] - task.control[side]) <= 1, `${what}: the checkbox covers the box (${side})`)
          if (surface === "editor") assert.equal(task.hit, "pm-task-checkbox-input", `${what}: a click on the box reaches the checkbox`)
          if (index === 0) {
            assert.ok(second, `${what}: the long item wraps`)
            assert.ok(Math.abs(second.left - first.left) <= 1, `${what}: its second line starts under its first (${second.left}, ${first.left})`)
          }
          const colours = flat(pixels[index])
          if (task.checked) {
            const blue = colours.filter(([red, , blue]) => blue - red > 80).length
            const white = colours.filter((colour) => luminance(colour) > 200).length
            assert.ok(blue > colours.length * 0.4, `${what}: a done item's box is filled (${blue} of ${colours.length} pixels)`)
            assert.ok(white > 2, `${what}: and shows the check mark (${white} light pixels)`)
          } else {
            const darkest = Math.min(...colours.map(luminance))
            assert.ok(darkest > 200, `${what}: an open item's box is empty (darkest ${darkest.toFixed(0)})`)
          }
        }
      }
    })

    test("a centred picture stands in the middle of the column and a right-aligned one at its right edge", async () => {
      for (const surface of surfaces) {
        const { measured, pixels } = await look(surface, "images", ({ images }) => images.map((image) => inset(image.image, 4)))
        assert.deepEqual(
          measured.images.map((image) => image.align),
          ["center", "right", "left"],
          surface,
        )
        for (const [index, { align, image, column, columnPadding }] of measured.images.entries()) {
          const what = `${surface}, the ${align} picture`
          const left = column.left + columnPadding[0]
          const right = column.right - columnPadding[1]
          assert.ok(Math.abs(image.width - 120) <= 1, `${what}: 120 px wide (${image.width})`)
          const expected = { left, center: (left + right - image.width) / 2, right: right - image.width }[align]
          assert.ok(Math.abs(image.left - expected) <= 1, `${what}: at ${image.left}, expected ${expected} in ${left}–${right}`)
          // The picture is drawn there: its one colour fills its box.
          const colours = flat(pixels[index])
          const [red, green, blue] = colours[0]
          assert.ok(
            colours.every((colour) => Math.abs(colour[0] - red) + Math.abs(colour[1] - green) + Math.abs(colour[2] - blue) < 12) && luminance(colours[0]) < 230,
            `${what}: the picture fills its box on screen`,
          )
        }
      }
    })
  })
}
