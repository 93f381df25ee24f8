// Pagination and document typography with real layout, in Chromium and in WebKitGTK: every line and every
// block that must not break lies inside a sheet's text area, the sheets drawn match the page count, edits
// and view switches keep it so, and the document's typography is the same in the editor and on the
// export pages.
import assert from "node:assert/strict"
import { after, before, describe, test } from "node:test"
import { engineNames, startEngine } from "./engines.mjs"
import { startSite } from "./harness.mjs"

let site

before(async () => {
  site = await startSite()
})
after(async () => {
  await site?.close()
})

async function openLayout(engine, query) {
  const tab = await engine.open(`${site.origin}/tests/browser/layout/index.html?${query}`)
  const mounted = await tab.evaluate(async () => {
    for (let tries = 0; tries < 400 && document.documentElement.dataset.layout === undefined; tries++) await new Promise((resolve) => setTimeout(resolve, 25))
    return document.documentElement.dataset.layout
  })
  assert.equal(mounted, "ready")
  return tab
}

function assertLaidOut(report, what) {
  assert.equal(report.state.status, "ready", `${what}: status`)
  assert.equal(report.state.hasLayout, true, `${what}: has a layout`)
  assert.deepEqual(report.outside, [], `${what}: everything inside a text area (${report.outsideCount} outside)`)
  assert.equal(report.sheets, report.state.pageCount, `${what}: one sheet per page`)
  assert.equal(report.spacers, report.state.breaks.length, `${what}: one spacer per break`)
}

for (const name of engineNames) {
  describe(`pagination in ${name}`, () => {
    let engine

    before(async () => {
      engine = await startEngine(name)
    })
    after(async () => {
      await engine?.close()
    })

    test("three pages of paragraphs: every line inside a sheet's text area", async () => {
      const tab = await openLayout(engine, "fixture=paragraphs-3")
      await tab.evaluate(() => window.layout.ready())
      const report = await tab.evaluate(() => window.layout.checkLayout())
      assertLaidOut(report, "paragraphs")
      assert.equal(report.state.pageCount, 3)
      assert.ok(report.lines > 60, `${report.lines} lines checked`)
      assert.ok(report.state.breaks.some((item) => item.placement === "inline"), "a paragraph is split between lines")
      assert.deepEqual(tab.errors, [])
    })

    test("edits at an inline break: measured again in place, the same layout as measured from nothing", async () => {
      const tab = await openLayout(engine, "fixture=paragraphs-3")
      await tab.evaluate(() => window.layout.ready())
      const breaksOf = (state) => state.breaks.map(({ pos, placement, spacerHeight }) => ({ pos, placement, spacerHeight: Math.round(spacerHeight) }))
      const typed = await tab.evaluate(() => window.layout.editAtInlineBreak("type-after"))
      assert.equal(typed.spacerStyleChanges, 0, "a spacer still at a line's start is measured where it stands")
      assertLaidOut(await tab.evaluate(() => window.layout.checkLayout()), "after typing")
      assert.deepEqual(breaksOf(await tab.evaluate(() => window.layout.relayout())), breaksOf(typed.state), "typing after the break")
      // The line before the break gains room: words from the next page move up to it.
      const deleted = await tab.evaluate(() => window.layout.editAtInlineBreak("delete-before"))
      assertLaidOut(await tab.evaluate(() => window.layout.checkLayout()), "after deleting")
      assert.deepEqual(breaksOf(await tab.evaluate(() => window.layout.relayout())), breaksOf(deleted.state), "deleting before the break")
    })

    test("forty pages of mixed content, then bolding the paragraph at a page's bottom", async () => {
      const tab = await openLayout(engine, "fixture=mixed-40")
      await tab.evaluate(() => window.layout.ready())
      const report = await tab.evaluate(() => window.layout.checkLayout())
      assertLaidOut(report, "mixed")
      assert.ok(report.state.pageCount >= 38 && report.state.pageCount <= 56, `${report.state.pageCount} pages`)
      assert.equal(report.oversize, 1, "the tall picture runs over a page boundary")
      const placements = new Set(report.state.breaks.map((item) => item.placement))
      for (const placement of ["block", "inline", "table-row"]) assert.ok(placements.has(placement), `a ${placement} break`)
      for (const row of report.rowSpacers) assert.equal(row.colSpan, row.columns, "a row spacer spans every column")

      const bolded = await tab.evaluate(() => window.layout.boldNearPageBottom(5))
      assert.equal(bolded.dirtyFrom, bolded.from, "a mark step's document change is measured again from where it starts")
      assert.equal(bolded.status, "ready", "a paginated document stays ready while it is measured again")
      assert.notDeepEqual(bolded.linesAfter, bolded.linesBefore, "the bold paragraph wraps again")
      await tab.evaluate(() => window.layout.ready())
      const afterBold = await tab.evaluate(() => window.layout.checkLayout())
      assertLaidOut(afterBold, "after bolding")
      assert.equal(afterBold.state.dirtyFrom, null)
      assert.notDeepEqual(
        afterBold.state.breaks.map((item) => item.pos),
        report.state.breaks.map((item) => item.pos),
        "the breaks after the bold paragraph moved",
      )
    })

    test("switching to pageless and back restores the sheets and spacers at once", async () => {
      const tab = await openLayout(engine, "fixture=mixed-sections-8")
      await tab.evaluate(() => window.layout.ready())
      const laidOut = await tab.evaluate(() => window.layout.checkLayout())
      assertLaidOut(laidOut, "page view")
      const pageless = await tab.evaluate(() => window.layout.setPageView(false))
      assert.equal(pageless.status, "disabled")
      assert.equal(pageless.sheets, 0)
      assert.equal(pageless.spacers, 0)
      assert.equal(pageless.hasLayout, true, "the breaks are kept")
      await tab.evaluate(() => window.layout.frames(3))
      const back = await tab.evaluate(() => window.layout.setPageView(true))
      assert.equal(back.status, "ready")
      assert.equal(back.spacers, laidOut.state.breaks.length)
      assert.equal(back.sheets, laidOut.state.pageCount)
      await tab.evaluate(() => window.layout.frames(5))
      const settled = await tab.evaluate(() => window.layout.checkLayout())
      assertLaidOut(settled, "back in page view")
      assert.equal(settled.state.layoutRevision, laidOut.state.layoutRevision, "no width change was seen")
      assert.deepEqual(settled.state.breaks, laidOut.state.breaks)
    })

    test("an empty document shows one sheet and no break", async () => {
      const tab = await openLayout(engine, "fixture=empty")
      await tab.evaluate(() => window.layout.ready())
      const report = await tab.evaluate(() => window.layout.checkLayout())
      assertLaidOut(report, "empty")
      assert.equal(report.state.pageCount, 1)
      assert.deepEqual(report.state.breaks, [])
    })

    test("the typography of every node type is the same in the editor and on the export pages", async () => {
      const tab = await openLayout(engine, "fixture=typography")
      await tab.evaluate(() => window.layout.ready())
      const editor = await tab.evaluate(() => window.layout.typography())
      const surface = await tab.evaluate(() => window.layout.surfaceHtml())
      const html = await tab.evaluate(() => window.layout.documentHtml())
      for (const [name, row] of Object.entries(editor)) assert.notEqual(row, null, `the editor shows a ${name}`)
      assert.equal(editor.paragraph["font-family"].replaceAll('"', ""), "Inter, sans-serif")
      assert.equal(editor.paragraph["line-height"], "28px")
      assert.equal(editor["heading 1"]["font-size"], "32px")
      assert.equal(editor["table cell"]["font-size"], "12px")
      assert.equal(editor["empty paragraph"]["min-height"], "0px")

      for (const kind of ["pdf", "html"]) {
        const page = await engine.open(`${site.origin}/tests/browser/layout/export.html?kind=${kind}`)
        await page.evaluate(async () => {
          for (let tries = 0; tries < 400 && document.documentElement.dataset.layout === undefined; tries++) await new Promise((resolve) => setTimeout(resolve, 25))
        })
        const shown = await page.evaluate((markup) => window.exportSurface.show(markup), kind === "pdf" ? surface : html)
        for (const [name, row] of Object.entries(editor)) {
          if (kind === "html" && name === "code block") {
            // The HTML page scrolls long code lines where the editor wraps them; the rest is the same.
            const { "white-space": _ignored, ...rest } = row
            assert.deepEqual({ ...shown[name], "white-space": undefined }, { ...rest, "white-space": undefined }, `${kind}: ${name}`)
            continue
          }
          assert.deepEqual(shown[name], row, `${kind}: ${name}`)
        }
      }
    })
  })
}
