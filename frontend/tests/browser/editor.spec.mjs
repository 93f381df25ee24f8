// Typing, selecting and the drawn caret in the editor with its own plugins, in Chromium, with real key
// presses (the editor harness in editor/).
import assert from "node:assert/strict"
import { after, before, describe, test } from "node:test"
import { openPage, startBrowser } from "./harness.mjs"

let browser

before(async () => {
  browser = await startBrowser()
})
after(async () => {
  await browser?.close()
})

async function openEditor(view) {
  const { page, errors } = await openPage(browser.context, `${browser.origin}/tests/browser/editor/index.html?fixture=empty&view=${view}`)
  await page.waitForFunction(() => document.documentElement.dataset.editor !== undefined)
  assert.equal(await page.evaluate(() => document.documentElement.dataset.editor), "ready")
  await page.evaluate(() => window.editorHarness.ready())
  await page.click(".ProseMirror")
  return { page, errors, state: () => page.evaluate(() => window.editorHarness.state()) }
}

// The drawn caret stands where the engine puts the cursor: at its left edge, over the line's height.
function assertCaretAtHead(state) {
  assert.ok(state.caret, "the drawn caret is shown")
  assert.ok(Math.abs(state.caret.left - state.head.left) <= 1.5, `caret at ${state.caret.left}, cursor at ${state.head.left}`)
  assert.ok(state.caret.top <= state.head.bottom && state.caret.top + state.caret.height >= state.head.top, "the caret covers the cursor's line")
  assert.match(state.caretColor, /transparent|rgba\(0, 0, 0, 0\)/, "the engine's own caret is hidden")
}

for (const view of ["page", "pageless"]) {
  describe(`typing in the ${view} view`, () => {
    test("typed text and Enter make paragraphs, and the drawn caret follows the cursor", async () => {
      const { page, errors, state } = await openEditor(view)
      await page.keyboard.type("Hello world")
      await page.keyboard.press("Enter")
      await page.keyboard.type("Second line")
      let now = await state()
      assert.deepEqual(
        now.blocks.map(({ type, text }) => [type, text]),
        [
          ["paragraph", "Hello world"],
          ["paragraph", "Second line"],
        ],
      )
      assert.equal(now.focused, true)
      assertCaretAtHead(now)
      const before = now.caret.left
      await page.keyboard.press("ArrowLeft")
      await page.keyboard.press("ArrowLeft")
      now = await state()
      assertCaretAtHead(now)
      assert.ok(now.caret.left < before, "the caret moved left with the cursor")
      await page.keyboard.press("ArrowUp")
      now = await state()
      assertCaretAtHead(now)
      assert.ok(now.caret.top < now.head.bottom && now.head.top < now.caret.top + now.caret.height)
      assert.deepEqual(errors, [])
    })

    test("Shift and the arrows select, a shortcut marks the selection, and undo and redo walk it back", async () => {
      const { page, errors, state } = await openEditor(view)
      await page.keyboard.type("Plain words here")
      for (let i = 0; i < 4; i++) await page.keyboard.press("Shift+ArrowLeft")
      let now = await state()
      assert.equal(now.selection.text, "here")
      assert.equal(now.caret, null, "no caret is drawn over a selection")
      await page.keyboard.press("Control+b")
      now = await state()
      assert.deepEqual(now.blocks, [{ type: "paragraph", text: "Plain words here", marks: ["strong"] }])
      assert.equal(now.selection.text, "here", "the selection stays")
      await page.keyboard.press("Control+z")
      assert.deepEqual((await state()).blocks[0].marks, [])
      await page.keyboard.press("Control+Shift+z")
      assert.deepEqual((await state()).blocks[0].marks, ["strong"])
      await page.keyboard.press("End")
      await page.keyboard.press("Control+z")
      await page.keyboard.press("Control+z")
      assert.equal((await state()).blocks[0].text, "")
      assert.deepEqual(errors, [])
    })
  })
}
