// The editor's features as a writer meets them, in Chromium with real pointer and key events: the toolbar
// over a pointer selection applies bold (and a keyboard selection shows none), "/" opens the slash menu that
// inserts a table, a divider dragged by its line lands where it is dropped, and find highlights every match.
// A smoke run in WebKitGTK opens the slash menu and highlights matches through the page's own input path.
import assert from "node:assert/strict"
import { after, before, describe, test } from "node:test"
import { startEngine } from "./engines.mjs"
import { openPage, startBrowser, startSite } from "./harness.mjs"

async function waitUntil(page, fn, arg, what) {
  await page.waitForFunction(fn, arg, { timeout: 10_000 }).catch((error) => {
    throw new Error(`timed out waiting for ${what}: ${error.message}`)
  })
}

describe("editor features in Chromium", () => {
  let browser
  let page
  let errors

  before(async () => {
    browser = await startBrowser()
  })
  after(async () => {
    await browser?.close()
  })

  async function open() {
    ;({ page, errors } = await openPage(browser.context, `${browser.origin}/tests/browser/features/index.html`))
    await waitUntil(page, () => document.documentElement.dataset.features === "ready", undefined, "the editor")
  }
  const toolbarShown = () => page.evaluate(() => !!document.querySelector("[data-floating-menu][role], [data-floating-menu] [role='toolbar']"))

  test("a pointer selection shows the toolbar, whose Bold makes the selection bold; a keyboard selection shows none", async () => {
    await open()
    const from = await page.evaluate(() => window.editorPage.positionOf("world"))
    const start = await page.evaluate((pos) => window.editorPage.coords(pos), from)
    const end = await page.evaluate((pos) => window.editorPage.coords(pos), from + 5)
    await page.mouse.click(end.x + 40, end.y)
    await page.keyboard.down("Shift")
    for (let step = 0; step < 5; step++) await page.keyboard.press("ArrowLeft")
    await page.keyboard.up("Shift")
    await page.waitForTimeout(200)
    assert.equal(await toolbarShown(), false, "no toolbar after a keyboard selection")

    await page.mouse.move(start.x + 1, start.y)
    await page.mouse.down()
    await page.mouse.move(end.x - 1, end.y, { steps: 5 })
    await page.mouse.up()
    await waitUntil(page, () => !!document.querySelector("[role='toolbar'][aria-label='Text formatting']"), undefined, "the toolbar")
    const box = await page.evaluate(() => {
      const rect = document.querySelector("[data-floating-menu]").getBoundingClientRect()
      return { top: rect.top, visible: getComputedStyle(document.querySelector("[data-floating-menu]")).visibility }
    })
    assert.equal(box.visible, "visible")
    assert.ok(box.top > end.y, "the toolbar sits below the selection")
    await page.click("button[aria-label='Bold']")
    const bold = await page.evaluate(() => {
      const text = window.editorPage.doc().content[0].content
      return text.filter((piece) => piece.marks?.some((mark) => mark.type === "strong")).map((piece) => piece.text)
    })
    assert.deepEqual(bold, ["world"])
    assert.deepEqual(errors, [])
  })

  test("typing / opens the slash menu, and choosing Table inserts a 3 × 3 table", async () => {
    await open()
    await page.evaluate(() => window.editorPage.focusEnd())
    await page.keyboard.type("/")
    await waitUntil(page, () => document.querySelectorAll("[data-slash-item]").length === 11, undefined, "the eleven items")
    await page.keyboard.type("tab")
    await waitUntil(page, () => document.querySelectorAll("[data-slash-item]").length === 1, undefined, "only Table")
    await page.click("[data-slash-item='table']")
    const table = await page.evaluate(() => window.editorPage.doc().content.find((node) => node.type === "table"))
    assert.equal(table.content.length, 3)
    assert.ok(table.content.every((row) => row.content.length === 3))
    // The menu fades out showing its last rows, then goes.
    await waitUntil(page, () => document.querySelectorAll("[data-slash-item]").length === 0, undefined, "the menu to close")
    assert.deepEqual(errors, [])
  })

  test("a divider dragged by its line lands below the paragraph it is dropped under; Escape cancels a drag", async () => {
    await open()
    const rule = await page.evaluate(() => {
      const rect = document.querySelector(".pm-divider").getBoundingClientRect()
      return { x: rect.left + rect.width / 2, y: rect.top + rect.height / 2 }
    })
    const three = await page.evaluate(() => {
      const paragraph = [...document.querySelectorAll(".ProseMirror p")].find((element) => element.textContent === "three")
      const rect = paragraph.getBoundingClientRect()
      return { x: rect.left + 20, y: rect.bottom - 2 }
    })
    await page.mouse.move(rule.x, rule.y)
    await page.mouse.down()
    await page.mouse.move(rule.x + 3, rule.y)
    assert.equal(await page.evaluate(() => !!document.querySelector(".pm-block-drag-ghost")), false, "3 px starts no drag")
    await page.mouse.move(three.x, three.y, { steps: 8 })
    await page.keyboard.press("Escape")
    await page.mouse.up()
    assert.deepEqual(await page.evaluate(() => window.editorPage.blocks()), ["Hello world of words", "one", "horizontal_rule", "two", "three", "¶"])

    await page.mouse.move(rule.x, rule.y)
    await page.mouse.down()
    await page.mouse.move(three.x, three.y, { steps: 8 })
    await waitUntil(page, () => getComputedStyle(document.querySelector(".pm-block-drop-indicator")).display === "block", undefined, "the drop line")
    await page.mouse.up()
    assert.deepEqual(await page.evaluate(() => window.editorPage.blocks()), ["Hello world of words", "one", "two", "three", "horizontal_rule", "¶"])
    assert.equal(await page.evaluate(() => document.querySelector(".pm-divider hr").classList.contains("ProseMirror-selectednode")), true)
    assert.deepEqual(errors, [])
  })

  test("find highlights every match and replace all replaces them", async () => {
    await open()
    await page.evaluate(() => window.editorPage.openFind())
    await waitUntil(page, () => document.activeElement?.getAttribute("aria-label") === "Find", undefined, "the find field")
    await page.keyboard.type("o")
    await waitUntil(page, () => document.querySelectorAll(".pm-find-match").length === 6, undefined, "six matches")
    assert.equal(await page.evaluate(() => document.querySelectorAll(".pm-find-match-active").length), 1)
    assert.equal(await page.evaluate(() => document.querySelector("[data-find-counter]").textContent), "1 of 6")
    await page.keyboard.press("Enter")
    assert.equal(await page.evaluate(() => document.querySelector("[data-find-counter]").textContent), "2 of 6")
    await page.click("button[aria-label='Replace']")
    await page.keyboard.type("0")
    await page.click("text=Replace all")
    assert.deepEqual(await page.evaluate(() => window.editorPage.blocks().slice(0, 2)), ["Hell0 w0rld 0f w0rds", "0ne"])
    assert.deepEqual(errors, [])
  })
})

describe("editor features in WebKitGTK", () => {
  let site
  let engine
  before(async () => {
    site = await startSite()
    engine = await startEngine("webkitgtk")
  })
  after(async () => {
    await engine?.close()
    await site?.close()
  })

  test("the slash menu opens and find highlights every match", async () => {
    const tab = await engine.open(`${site.origin}/tests/browser/features/index.html`)
    const report = await tab.evaluate(async () => {
      const frames = async (test) => {
        for (let tries = 0; tries < 400 && !test(); tries++) await new Promise((resolve) => setTimeout(resolve, 25))
        return test()
      }
      await frames(() => document.documentElement.dataset.features === "ready")
      window.editorPage.focusEnd()
      window.editorPage.insertText("/")
      const items = await frames(() => document.querySelectorAll("[data-slash-item]").length === 11)
      window.editorPage.openFind()
      const field = await frames(() => document.querySelector("input[aria-label='Find']"))
      const setter = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value").set
      setter.call(field, "o")
      field.dispatchEvent(new Event("input", { bubbles: true }))
      const matches = await frames(() => document.querySelectorAll(".pm-find-match").length === 6)
      return { items, matches }
    })
    assert.deepEqual(report, { items: true, matches: true })
    assert.deepEqual(tab.errors ?? [], [])
  })
})
