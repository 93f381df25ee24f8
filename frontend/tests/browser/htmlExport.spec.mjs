// The standalone HTML export in Chromium with the network off: made in the browser as the Export command
// makes it, then opened from a file of its own; its pictures and its Inter faces must come from the page.
import assert from "node:assert/strict"
import { mkdtemp, rm, writeFile } from "node:fs/promises"
import { tmpdir } from "node:os"
import { join } from "node:path"
import { pathToFileURL } from "node:url"
import { after, before, test } from "node:test"
import { openPage, startBrowser } from "./harness.mjs"

let browser
let folder

before(async () => {
  browser = await startBrowser()
  folder = await mkdtemp(join(tmpdir(), "vellora-html-export-"))
})
after(async () => {
  await browser?.close()
  if (folder) await rm(folder, { recursive: true, force: true })
})

test("the exported page shows its pictures and its own Inter with the network off", async () => {
  const { page: maker, errors: makerErrors } = await openPage(browser.context, `${browser.origin}/tests/browser/htmlExport/index.html`)
  await maker.waitForFunction(() => document.documentElement.dataset.htmlExport === "ready")
  const html = await maker.evaluate(() => window.makeExport())
  assert.deepEqual(makerErrors, [])
  assert.match(html, /^<!DOCTYPE html>\n/)
  assert.doesNotMatch(html, /(src|href)="https?:|url\(["']?https?:/, "nothing is fetched from elsewhere")
  const file = join(folder, "Standalone page.html")
  await writeFile(file, html)

  const requests = []
  await browser.context.setOffline(true)
  try {
    const page = await browser.context.newPage()
    page.on("request", (request) => requests.push(request.url()))
    await page.goto(pathToFileURL(file).href)
    const shown = await page.evaluate(async () => {
      await document.fonts.ready
      await Promise.all([...document.images].map((image) => image.decode().catch(() => {})))
      const faces = [...document.fonts].filter((face) => face.family.replace(/"/g, "") === "Inter")
      return {
        title: document.title,
        heading: document.querySelector("article.doc-content h1")?.textContent,
        images: [...document.images].map((image) => ({ width: image.naturalWidth, alt: image.alt })),
        loadedFaces: faces.filter((face) => face.status === "loaded").map((face) => `${face.weight} ${face.style}`).sort(),
        failedFaces: faces.filter((face) => face.status === "error").length,
        font: getComputedStyle(document.querySelector("article.doc-content p")).fontFamily,
        bodyRendersInter: document.fonts.check('16px "Inter"', "Plain"),
      }
    })
    assert.equal(shown.title, "Standalone page")
    assert.equal(shown.heading, "Standalone page")
    assert.deepEqual(shown.images, [{ width: 48, alt: "A square" }])
    assert.ok(shown.loadedFaces.length >= 2, `Inter faces loaded: ${shown.loadedFaces.join(", ")}`)
    assert.equal(shown.failedFaces, 0)
    assert.match(shown.font, /Inter/)
    assert.equal(shown.bodyRendersInter, true)
    assert.deepEqual(requests.filter((url) => !url.startsWith("file:") && !url.startsWith("data:")), [])
  } finally {
    await browser.context.setOffline(false)
  }
})
