// The explorer panel in Chromium over an in-memory project (explorer/): real key presses move, extend and
// rename, the right button opens the row and empty-space menus, and image thumbnails are cut from real
// decoded PNG, JPEG and SVG files, with none for a damaged one.
import assert from "node:assert/strict"
import { join } from "node:path"
import { after, before, describe, test } from "node:test"
import { openPage, outputDir, startBrowser } from "./harness.mjs"

let browser
let page
let errors
const root = "/p/Book"

before(async () => {
  browser = await startBrowser()
  ;({ page, errors } = await openPage(browser.context, `${browser.origin}/tests/browser/explorer/index.html`))
  await page.waitForFunction(() => document.querySelectorAll("[role=treeitem]").length === 3)
})
after(async () => {
  await browser?.close()
})

const selected = () => page.evaluate(() => [...document.querySelectorAll("[role=treeitem][data-selected]")].map((row) => row.dataset.path))
const labels = () => page.evaluate(() => [...document.querySelectorAll("[role=treeitem]")].map((row) => row.querySelector("[data-label]")?.textContent ?? row.querySelector("input")?.value))
const row = (path) => page.locator(`[data-path="${root}/${path}"]`)

describe("the explorer's keys and menus", () => {
  test("arrow keys move, extend and climb; F2 renames in place", async () => {
    // The explorer's keys act once the writer is in it: a press in its empty space below the rows.
    const panel = await page.locator("[data-explorer]").first().boundingBox()
    await page.mouse.click(panel.x + 10, panel.y + panel.height - 10)
    await page.keyboard.press("ArrowDown")
    assert.deepEqual(await selected(), [`${root}/A`])
    await page.keyboard.press("ArrowRight")
    await page.waitForFunction(() => document.querySelectorAll("[role=treeitem]").length === 5)
    await page.keyboard.press("ArrowRight")
    await page.keyboard.press("Shift+ArrowDown")
    await page.keyboard.press("Shift+ArrowDown")
    assert.deepEqual(await selected(), [`${root}/A/x.vellor`, `${root}/A/y.vellor`, `${root}/b.vellor`])
    await page.keyboard.press("ArrowUp")
    await page.keyboard.press("ArrowLeft")
    assert.deepEqual(await selected(), [`${root}/A`])
    await page.keyboard.press("ArrowDown")
    await page.keyboard.press("F2")
    const input = row("A/x.vellor").locator("input")
    await input.waitFor()
    assert.equal(await input.inputValue(), "x")
    await page.keyboard.press("Backspace")
    await page.keyboard.type("Chapter One")
    await page.keyboard.press("Enter")
    await page.waitForFunction((root) => window.explorerPage.tree().includes(`${root}/A/Chapter One.vellor`), root)
    await page.waitForFunction(() => [...document.querySelectorAll("[data-label]")].some((label) => label.textContent === "Chapter One"))
    assert.deepEqual(await labels(), ["A", "Chapter One", "y", "b", "c.md"])
  })

  test("the right button opens the row menu and the empty-space menu", async () => {
    await row("b.vellor").click({ button: "right" })
    const items = () => page.locator("[role=menuitem]").allTextContents()
    assert.deepEqual(await items(), ["Open", "Copy", "Duplicate", "Rename", "Delete", "Reveal in file manager"])
    await page.screenshot({ path: join(outputDir, "explorer-menu.png") })
    await page.locator("[role=menuitem]", { hasText: "Duplicate" }).click()
    await page.waitForFunction((root) => window.explorerPage.tree().includes(`${root}/b copy.vellor`), root)
    assert.equal(await page.locator("[role=menu]").count(), 0)

    await page.mouse.click(160, 500, { button: "right" })
    assert.deepEqual(await items(), ["New fileCtrl + N", "New folderCtrl + Shift + N", "Reveal in file manager"])
    await page.keyboard.press("Escape")
    assert.equal(await page.locator("[role=menu]").count(), 0)
    assert.deepEqual(errors, [])
  })
})

describe("thumbnails", () => {
  test("a wide PNG gives 32 × 32 of its centre, a small JPEG its own size, an SVG itself, a damaged file none", async () => {
    const wide = await page.evaluate(() => window.explorerPage.thumbnail("wide.png", 3000, 1000, "image/png"))
    assert.deepEqual(wide, { type: "image/png", width: 32, height: 32, centre: [0, 255, 0], corner: [255, 0, 0] })
    const small = await page.evaluate(() => window.explorerPage.thumbnail("small.jpg", 20, 10, "image/jpeg"))
    assert.equal(small.type, "image/png")
    assert.deepEqual([small.width, small.height], [10, 10])
    // The centre is green, within JPEG's loss.
    assert.ok(small.centre[1] > 200 && small.centre[0] < 60 && small.centre[2] < 60, `centre ${small.centre}`)
    const svg = await page.evaluate(() =>
      window.explorerPage.thumbnailOf("logo.svg", '<svg xmlns="http://www.w3.org/2000/svg" width="64" height="48"><rect width="64" height="48" fill="#0000ff"/></svg>'),
    )
    assert.deepEqual(svg, { type: "image/svg+xml", width: 64, height: 48, centre: [0, 0, 255], corner: [0, 0, 255] })
    assert.equal(await page.evaluate(() => window.explorerPage.thumbnailOf("broken.png", "\x89PNG not really")), null)
  })
})

describe("dragging", () => {
  test("an entry dragged onto a folder row moves into it, the folder lit while the chip follows the pointer", async () => {
    const from = await row("c.md").boundingBox()
    const to = await row("A").boundingBox()
    await page.mouse.move(from.x + 40, from.y + from.height / 2)
    await page.mouse.down()
    await page.mouse.move(to.x + 40, to.y + to.height / 2, { steps: 10 })
    assert.equal(await row("A").getAttribute("data-drop-highlighted"), "")
    assert.equal(await page.locator("[data-file-drag-ghost]").textContent(), "c.md")
    assert.equal(await page.evaluate(() => document.body.dataset.fileDrag), "drop")
    await page.screenshot({ path: join(outputDir, "explorer-drag.png") })
    await page.mouse.up()
    await page.waitForFunction((root) => window.explorerPage.tree().includes(`${root}/A/c.md`), root)
    assert.ok(!(await page.evaluate((root) => window.explorerPage.tree().includes(`${root}/c.md`), root)))
    assert.equal(await page.evaluate(() => document.body.dataset.fileDrag), undefined)
    assert.equal(await page.locator("[data-file-drag-ghost]").count(), 0)
    assert.deepEqual(errors, [])
  })
})
