// A table's cell menu in the real program, with real clicks, in page view and pageless view: a right click
// on a cell opens it; a row or column command chosen in a submenu takes effect in the document and in the
// file while the menu stays open (even though the editor scrolls the new cells clear of the window's
// bottom edge), and Escape closes it; a turn of the wheel over the document closes it too.
import assert from "node:assert/strict"
import { execFileSync } from "node:child_process"
import { writeFileSync } from "node:fs"
import { join } from "node:path"
import { after, test } from "node:test"
import { waitUntil } from "../gui/webdriver.mjs"
import { zipArchive } from "../gui/zip.mjs"
import { input, launch, privateRoot } from "./session.mjs"

const { env, home, remove } = privateRoot("vellora-cell-menu-")
after(remove)

const line = (index, where) => `Paragraph ${index} ${where} the table holds enough words to fill most of a line.`
// The table stands low enough in the window that a row added below its first falls into the editor's
// bottom scroll margin (page view has the sheet's margin above it), and the text after it is long enough
// to scroll.
const views = [
  { view: "pageless", before: 5 },
  { view: "page", before: 0 },
]

function writeTableDocument(file, view, before) {
  const body = {}
  let key = 1
  for (let index = 1; index <= before; index++) body[`n${key++}`] = line(index, "before")
  body[`n${key++}`] = { type: "table", content: [1, 2, 3].map((row) => ({ type: "table_row", content: ["a", "b", "c"].map((column) => `${column}${row}`) })) }
  for (let index = 1; index <= 40; index++) body[`n${key++}`] = line(index, "after")
  const manifest = { format: "vellor", version: 1, app: "1.0.3", view }
  writeFileSync(file, zipArchive({ "manifest.json": JSON.stringify(manifest), "document.json": JSON.stringify(body) }, { stored: true }))
}

const textOf = (node) => (typeof node === "string" ? node : Array.isArray(node?.content) ? node.content.map(textOf).join("") : (node?.content ?? node?.text ?? ""))
/** The table's cell texts row by row as the file holds them; null while the file cannot be read. */
function tableOnDisk(file) {
  let stored
  try {
    stored = JSON.parse(execFileSync("unzip", ["-p", file, "document.json"], { encoding: "utf8" }))
  } catch {
    return null
  }
  const table = Object.values(stored).find((node) => node?.type === "table")
  const rows = typeof table?.content === "string" ? [table.content] : (table?.content ?? [])
  return rows.map((row) => (typeof row === "string" ? [row] : Array.isArray(row) ? row : (row.content ?? [])).map(textOf))
}

const tableInPage = `return [...document.querySelectorAll(".ProseMirror table tr")].map((row) => [...row.cells].map((cell) => cell.textContent))`
const menu = (name) => `document.querySelector(${JSON.stringify(`[role=menu][aria-label=${JSON.stringify(name)}]`)})`
const isOpen = (name) => `return !!${menu(name)}`
const centreOf = (script) => `const element = ${script}; if (!element) return null; const box = element.getBoundingClientRect(); return box.width > 0 ? { x: box.left + box.width / 2, y: box.top + box.height / 2 } : null`
// Long enough for the scroll the command starts to reach the page and every frame after it to pass.
const settle = () => new Promise((resolve) => setTimeout(resolve, 1000))

const commands = [
  {
    axis: "Row",
    item: "insert-after",
    table: [["a1", "b1", "c1"], ["", "", ""], ["a2", "b2", "c2"], ["a3", "b3", "c3"]],
  },
  {
    axis: "Column",
    // The new row is selected now: the column goes before its first cell.
    item: "insert-before",
    table: [["", "a1", "b1", "c1"], ["", "", "", ""], ["", "a2", "b2", "c2"], ["", "a3", "b3", "c3"]],
  },
]

for (const { view, before } of views) {
  test(`in ${view} view a submenu command keeps the cell menu open, Escape and the wheel close it`, { timeout: 240_000 }, async () => {
    const file = join(home, `Table ${view}.vellor`)
    writeTableDocument(file, view, before)
    const program = await launch(env, [file])
    const { session } = program
    const at = async (script, what) => program.screen(await session.waitFor(centreOf(script), { what }))
    try {
      await session.waitFor(`return document.querySelectorAll(".ProseMirror table tr").length === 3`, { what: "the table" })
      await settle()
      const b1 = `[...document.querySelectorAll(".ProseMirror td")].find((cell) => cell.textContent === "b1")`
      input(`click:${await at(b1, "the cell b1")},3`)
      await session.waitFor(isOpen("Cell actions"), { what: "the cell menu" })
      await session.execute(`window.scrolls = 0; addEventListener("scroll", () => window.scrolls++, true); return true`)

      for (const { axis, item, table } of commands) {
        input(`move:${await at(`${menu("Cell actions")}?.querySelector("[data-id=${axis.toLowerCase()}]")`, `the ${axis} row`)}`)
        input(`click:${await at(`${menu(axis)}?.querySelector("[data-id=${item}]")`, `${item} in the ${axis} submenu`)}`)
        await session.waitFor(`${tableInPage.replace("return ", "return JSON.stringify(")}) === ${JSON.stringify(JSON.stringify(table))}`, { what: `${axis} ${item} in the document` })
        await settle()
        assert.equal(await session.execute(isOpen("Cell actions")), true, `after ${axis} ${item} the cell menu is still open`)
        assert.equal(await session.execute(isOpen(axis)), false, `after ${axis} ${item} its submenu is closed`)
      }
      assert.ok((await session.execute(`return window.scrolls`)) > 0, "the editor scrolled the new cells into sight meanwhile")
      input("key:Escape")
      await session.waitFor(`return !${menu("Cell actions")}`, { what: "Escape to close the cell menu" })
      await waitUntil(() => JSON.stringify(tableOnDisk(file)) === JSON.stringify(commands.at(-1).table), { what: "the new row and column in the file", timeout: 20_000 })

      // The writer's own scroll closes the menu.
      input(`click:${await at(b1, "the cell b1")},3`)
      await session.waitFor(isOpen("Cell actions"), { what: "the cell menu again" })
      const scroller = `document.querySelector(".pm-editor").parentElement`
      const before = await session.execute(`return ${scroller}.scrollTop`)
      // The wheel turned where the pointer is, over the table, scrolls the document under it.
      input(`wheel:${await at(b1, "the cell b1")},3`)
      await session.waitFor(`return ${scroller}.scrollTop > ${before}`, { what: "the wheel to scroll the document" })
      await session.waitFor(`return !${menu("Cell actions")}`, { what: "the wheel to close the cell menu" })
    } finally {
      await program.end()
    }
  })
}
