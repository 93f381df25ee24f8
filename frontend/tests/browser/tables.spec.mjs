// Tables and images with real layout (Chromium): dragging a column border, resizing the whole table by
// its outer edge, the cell menu opened by a right click, and resizing a picture by its handles.
import assert from "node:assert/strict"
import { execFileSync } from "node:child_process"
import { after, before, describe, test } from "node:test"
import { openPage, startBrowser } from "./harness.mjs"

let browser

before(async () => {
  browser = await startBrowser()
})
after(async () => {
  await browser?.close()
})

async function openTables(query = "") {
  const opened = await openPage(browser.context, `${browser.origin}/tests/browser/tables/index.html${query}`)
  await opened.page.waitForFunction(() => document.documentElement.dataset.tables === "ready")
  return opened
}

async function cellBox(page, text) {
  const handle = page.locator("td", { hasText: new RegExp(`^${text}$`) })
  const box = await handle.boundingBox()
  assert.ok(box, `cell ${text} is drawn`)
  return box
}

const widths = (cells) => cells.map((row) => row.map((cell) => cell.colwidth))

describe("tables in Chromium", () => {
  test("a column border drag keeps both columns at least 24 px and their sum; a click changes nothing", async () => {
    const { page, errors } = await openTables()
    const a1 = await cellBox(page, "a1")
    const border = { x: a1.x + a1.width - 1, y: a1.y + a1.height / 2 }
    await page.mouse.move(border.x, border.y)
    assert.equal(await page.evaluate(() => document.querySelector(".doc-content").classList.contains("resize-cursor")), true)

    await page.mouse.down()
    await page.mouse.up()
    assert.equal(await page.evaluate(() => window.tables.transactions()), 0, "a click on the border makes no transaction")

    await page.mouse.move(border.x, border.y)
    await page.mouse.down()
    await page.mouse.move(border.x + 500, border.y, { steps: 5 })
    await page.mouse.up()
    let cells = await page.evaluate(() => window.tables.cells())
    assert.deepEqual(widths(cells), [[[276], [24], [150]], [[276], [24], [150]], [[276], [24], [150]]])
    assert.equal(await page.evaluate(() => window.tables.transactions()), 1, "one transaction at the release")

    const b1 = await cellBox(page, "b1")
    await page.mouse.move(b1.x + b1.width - 1, b1.y + 5)
    await page.mouse.down()
    await page.mouse.move(b1.x - 400, b1.y + 5, { steps: 5 })
    await page.mouse.up()
    cells = await page.evaluate(() => window.tables.cells())
    assert.deepEqual(widths(cells)[0], [[24], [276], [150]])
    assert.deepEqual(errors, [])
  })

  test("on merged cells, a border drag writes a width per spanned column into the spanning cell", async () => {
    const { page, errors } = await openTables("?fixture=merged")
    const q = await cellBox(page, "q")
    await page.mouse.move(q.x + q.width - 1, q.y + q.height / 2)
    await page.mouse.down()
    await page.mouse.move(q.x + q.width + 50, q.y + q.height / 2, { steps: 4 })
    await page.mouse.up()
    const cells = await page.evaluate(() => window.tables.cells())
    assert.deepEqual(widths(cells), [[[150, 200], [100]], [[150], [200], [100]]])
    assert.deepEqual(errors, [])
  })

  test("the outer edges resize the whole table within 25 px a column and the free space, anchored opposite", async () => {
    const { page, errors } = await openTables()
    const a3 = await cellBox(page, "a3")
    const editor = await page.locator(".doc-content").boundingBox()
    const tableBox = await page.locator("table").boundingBox()
    const right = { x: a3.x + a3.width - 1, y: a3.y + a3.height / 2 }
    await page.mouse.move(right.x - 10, right.y)
    await page.mouse.move(right.x, right.y)
    assert.equal(await page.evaluate(() => document.querySelector(".doc-content").classList.contains("table-edge-resize-cursor")), true)
    await page.mouse.down()
    await page.mouse.move(right.x + 2000, right.y, { steps: 5 })
    await page.mouse.up()
    let attrs = await page.evaluate(() => window.tables.tableAttrs())
    assert.equal(attrs.widthAnchor, "left")
    assert.ok(Math.abs(attrs.width - Math.round(editor.x + editor.width - tableBox.x)) <= 1, `${attrs.width} is the free space`)

    const a1 = await cellBox(page, "a1")
    const left = { x: a1.x + 1, y: a1.y + a1.height / 2 }
    await page.mouse.move(left.x + 10, left.y)
    await page.mouse.move(left.x, left.y)
    await page.mouse.down()
    await page.mouse.move(left.x + 2000, left.y, { steps: 5 })
    await page.mouse.up()
    attrs = await page.evaluate(() => window.tables.tableAttrs())
    assert.deepEqual([attrs.width, attrs.widthAnchor], [75, "right"])
    const scroll = await page.locator(".pm-table-scroll").boundingBox()
    assert.ok(Math.abs(scroll.x + scroll.width - (editor.x + editor.width)) <= 1, "the table stays at the right edge")
    assert.deepEqual(errors, [])
  })

  test("the controls stay within 40 px of a hovered table and hide beyond", async () => {
    const { page } = await openTables()
    await page.evaluate(() => window.tables.caretOutside())
    const b2 = await cellBox(page, "b2")
    await page.mouse.move(b2.x + 20, b2.y + 10)
    const tableBox = await page.locator("table").boundingBox()
    const hovered = () => page.evaluate(() => {
      const layer = document.querySelector(".pm-table-controls")
      return !layer.hidden && layer.hasAttribute("data-hovered-table")
    })
    await page.mouse.move(tableBox.x + tableBox.width + 30, tableBox.y + 10, { steps: 3 })
    await page.waitForTimeout(50)
    assert.equal(await hovered(), true)
    await page.mouse.move(tableBox.x + tableBox.width + 60, tableBox.y + 10, { steps: 3 })
    await page.waitForTimeout(50)
    assert.equal(await hovered(), false)
  })

  test("the side edge highlight of a table crossing a page break is drawn in two pieces around the gap", async () => {
    const { page, errors } = await openTables("?fixture=pagebreak")
    const a1 = await cellBox(page, "a1")
    const b1 = await cellBox(page, "b1")
    assert.ok(b1.y - (a1.y + a1.height) >= 150, "the spacer row pushes the second row down")
    const lines = () =>
      page.evaluate(() =>
        Array.from(document.querySelectorAll(".pm-table-border-hover > div"), (line) => {
          const box = line.getBoundingClientRect()
          return { top: box.top, bottom: box.bottom, width: box.width }
        }),
      )
    await page.mouse.move(a1.x + 20, a1.y + 10)
    await page.mouse.move(a1.x + 2, a1.y + 10, { steps: 2 })
    await page.waitForFunction(() => document.querySelector(".pm-table-controls")?.hasAttribute("data-border-hover"))
    const side = await lines()
    assert.equal(side.length, 2)
    assert.ok(side[0].bottom <= a1.y + a1.height + 1 && side[1].top >= b1.y - 1, "neither piece crosses the gap")
    assert.ok(side.every((line) => line.width === 2))

    await page.mouse.move(a1.x + 20, a1.y + 2, { steps: 2 })
    await page.waitForFunction(() => document.querySelectorAll(".pm-table-border-hover > div").length === 1)
    const [top] = await lines()
    assert.ok(top.width > 400, "the top edge is one line across the table")
    assert.deepEqual(errors, [])
  })

  test("a right click selects the cell and opens the menu; one inside the cell selection keeps it", async () => {
    const { page, errors } = await openTables()
    const b2 = await cellBox(page, "b2")
    await page.mouse.click(b2.x + 20, b2.y + 10, { button: "right" })
    const menu = page.getByRole("menu", { name: "Cell actions" })
    await menu.waitFor()
    let selection = await page.evaluate(() => window.tables.selection())
    assert.equal(selection.type, "cell")
    assert.equal(selection.anchor, selection.head, "one cell")

    await menu.locator('[data-id="column"]').hover()
    const columns = page.getByRole("menu", { name: "Column" })
    assert.equal(await columns.locator('[data-id="move-before"]').isEnabled(), true)
    await columns.locator('[data-id="insert-after"]').click()
    let cells = await page.evaluate(() => window.tables.cells())
    assert.deepEqual(cells[1].map((cell) => cell.text), ["b1", "b2", "", "b3"])
    assert.equal(await menu.isVisible(), true, "a submenu command leaves the menu open")
    await page.keyboard.press("Escape")
    await menu.waitFor({ state: "detached" })

    // Drag across cells: the release opens the menu; a right click inside keeps all four cells.
    const a1 = await cellBox(page, "a1")
    const b2Now = await cellBox(page, "b2")
    await page.mouse.move(a1.x + 10, a1.y + 10)
    await page.mouse.down()
    await page.mouse.move(b2Now.x + 20, b2Now.y + 10, { steps: 5 })
    await page.mouse.up()
    await menu.waitFor()
    await page.mouse.click(a1.x + 20, a1.y + 10, { button: "right" })
    selection = await page.evaluate(() => window.tables.selection())
    assert.equal(selection.type, "cell")
    assert.notEqual(selection.anchor, selection.head, "the selection still spans the four cells")

    await menu.locator('[data-id="color"]').hover()
    await page.getByRole("menu", { name: "Cell color" }).getByRole("button", { name: "Red 200" }).click()
    cells = await page.evaluate(() => window.tables.cells())
    assert.deepEqual(cells.slice(0, 2).map((row) => row.map((cell) => cell.backgroundColor)), [["bg-red-200", "bg-red-200", null, null], ["bg-red-200", "bg-red-200", null, null]])
    await menu.waitFor({ state: "detached" })
    assert.deepEqual(errors, [])
  })

  test("a table draws its four outer lines inside its box", async () => {
    const { page, errors } = await openTables()
    const box = await page.locator(".ProseMirror table").boundingBox()
    const clip = { x: Math.floor(box.x), y: Math.floor(box.y), width: Math.round(box.width), height: Math.round(box.height) }
    const raw = execFileSync("convert", ["-", "-depth", "8", "rgb:-"], { input: await page.screenshot({ clip }), maxBuffer: 64 << 20 })
    const darkness = (x, y) => 255 - Math.min(...raw.subarray((y * clip.width + x) * 3, (y * clip.width + x) * 3 + 3))
    const inside = darkness(Math.round(clip.width / 6), Math.round(clip.height / 4) + 5)
    const middle = { x: Math.round(clip.width / 2) + 7, y: Math.round(clip.height / 2) + 7 }
    const edges = { top: darkness(middle.x, 0), right: darkness(clip.width - 1, middle.y), bottom: darkness(middle.x, clip.height - 1), left: darkness(0, middle.y) }
    for (const [edge, value] of Object.entries(edges)) assert.ok(value > inside + 20, `the ${edge} line is drawn (${value} against ${inside} inside)`)
    assert.deepEqual(errors, [])
  })

  test("near the window's right edge the cell menu and its submenus stay inside the window, their labels whole", async () => {
    const { page, errors } = await openTables()
    const c2 = await cellBox(page, "c2")
    // The window ends a little right of the last column, less than the menu and a submenu need.
    await page.setViewportSize({ width: Math.round(c2.x + c2.width + 60), height: 900 })
    const cell = await cellBox(page, "c2")
    await page.mouse.click(cell.x + cell.width - 10, cell.y + 10, { button: "right" })
    const menu = page.getByRole("menu", { name: "Cell actions" })
    await menu.waitFor()
    const inWindow = () =>
      page.evaluate(() =>
        [...document.querySelectorAll("[role=menu]")].map((panel) => {
          const box = panel.getBoundingClientRect()
          const cut = [...panel.querySelectorAll("button span")].filter((label) => label.scrollWidth > label.clientWidth + 1 || label.getBoundingClientRect().right > innerWidth).map((label) => label.textContent)
          return { name: panel.getAttribute("aria-label"), inside: box.left >= 0 && box.right <= innerWidth, cut }
        }),
      )
    for (const [submenu, name] of [["column", "Column"], ["borders", "Borders"]]) {
      await menu.locator(`[data-id="${submenu}"]`).hover()
      await page.getByRole("menu", { name }).waitFor()
      for (const panel of await inWindow()) assert.deepEqual(panel, { name: panel.name, inside: true, cut: [] }, `${panel.name} inside the window`)
    }
    assert.deepEqual(errors, [])
  })

  test("a picture's handles resize it between 80 px and the line; a cancelled drag keeps the width", async () => {
    const { page, errors } = await openTables()
    const wrap = page.locator(".pm-image-wrap")
    await wrap.hover()
    const box = await wrap.boundingBox()
    const left = await page.locator(".pm-image-handle-left").boundingBox()
    await page.mouse.move(left.x + 2, left.y + 5)
    await page.mouse.down()
    await page.mouse.move(left.x + 102, left.y + 5, { steps: 4 })
    await page.mouse.up()
    assert.equal((await page.evaluate(() => window.tables.imageAttrs())).width, Math.round(box.width) - 100, "the left handle moved right makes it narrower")

    const right = await page.locator(".pm-image-handle-right").boundingBox()
    await page.mouse.move(right.x + 2, right.y + 5)
    await page.mouse.down()
    await page.mouse.move(right.x - 1000, right.y + 5, { steps: 4 })
    await page.mouse.up()
    assert.equal((await page.evaluate(() => window.tables.imageAttrs())).width, 80)

    const handle = await page.locator(".pm-image-handle-right").boundingBox()
    await page.mouse.move(handle.x + 2, handle.y + 5)
    await page.mouse.down()
    await page.mouse.move(handle.x + 3000, handle.y + 5, { steps: 4 })
    const line = await page.evaluate(() => document.querySelector(".pm-image-wrapper").clientWidth)
    assert.equal(Math.round((await wrap.boundingBox()).width), line, "the preview stops at the line's width")
    await page.evaluate(() => document.querySelector(".pm-image-handle-right").dispatchEvent(new PointerEvent("pointercancel", { bubbles: true })))
    await page.mouse.up()
    assert.equal((await page.evaluate(() => window.tables.imageAttrs())).width, 80)
    assert.equal(Math.round((await page.locator(".pm-image-wrap").boundingBox()).width), 80)
    assert.deepEqual(errors, [])
  })

  test("the move handle drags the table below the picture; the picture drags from its own area", async () => {
    const { page, errors } = await openTables()
    const b2 = await cellBox(page, "b2")
    await page.mouse.move(b2.x + 20, b2.y + 10)
    const handle = page.locator(".pm-table-move-handle")
    await handle.waitFor({ state: "visible" })
    assert.equal(await handle.getByRole("button", { name: "Move table" }).locator("svg").count(), 1, "the handle is the kit's button with the drag-handle icon")
    const from = await handle.boundingBox()
    const after = await page.locator(".ProseMirror > p", { hasText: "After" }).boundingBox()
    await page.mouse.move(from.x + from.width / 2, from.y + from.height / 2)
    await page.mouse.down()
    await page.mouse.move(from.x + 10, after.y + after.height - 2, { steps: 8 })
    await page.mouse.up()
    assert.deepEqual(await page.evaluate(() => window.tables.blocks()), ["Before", "Between", "image", "After", "table"])

    const picture = await page.locator(".pm-image-wrap img").boundingBox()
    const before = await page.locator(".ProseMirror > p", { hasText: "Before" }).boundingBox()
    await page.mouse.move(picture.x + picture.width / 2, picture.y + picture.height / 2)
    await page.mouse.down()
    await page.mouse.move(picture.x + 20, before.y + 2, { steps: 8 })
    await page.mouse.up()
    assert.deepEqual(await page.evaluate(() => window.tables.blocks()), ["image", "Before", "Between", "After", "table"])
    assert.deepEqual(errors, [])
  })
})
