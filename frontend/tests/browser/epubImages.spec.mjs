// The EPUB export's WebP pictures become PNG through the engine's own decoder and a canvas, in Chromium
// and in WebKitGTK: the PNG has the picture's size and colours, and bytes the engine cannot decode give none.
import assert from "node:assert/strict"
import { execFileSync } from "node:child_process"
import { after, before, test } from "node:test"
import { engineNames, startEngine } from "./engines.mjs"
import { startSite } from "./harness.mjs"

let site
before(async () => {
  site = await startSite()
})
after(async () => {
  await site?.close()
})

// A 4 x 3 WebP in two colours, left half red and right half blue, made by ImageMagick.
const webp = execFileSync("convert", ["-size", "2x3", "xc:#ff0000", "-size", "2x3", "xc:#0000ff", "+append", "-define", "webp:lossless=true", "webp:-"])

const pixel = (png, x, y) => execFileSync("convert", ["png:-", "-format", `%[hex:p{${x},${y}}]`, "info:"], { input: png, encoding: "utf8" })

for (const name of engineNames) {
  test(`${name}: a WebP picture becomes a PNG of the same size and colours`, async () => {
    const engine = await startEngine(name)
    try {
      const tab = await engine.open(`${site.origin}/tests/browser/htmlExport/index.html`)
      const converted = await tab.evaluate(async ([picture, broken]) => {
        for (let tries = 0; tries < 400 && document.documentElement.dataset.htmlExport !== "ready"; tries++) await new Promise((resolve) => setTimeout(resolve, 25))
        return { picture: await window.toPng(picture, "image/webp"), broken: await window.toPng(broken, "image/webp") }
      }, [webp.toString("base64"), Buffer.from("not a picture").toString("base64")])
      assert.equal(converted.broken, null)
      const png = Buffer.from(converted.picture, "base64")
      assert.deepEqual([...png.subarray(0, 8)], [0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a])
      assert.deepEqual([png.readUInt32BE(16), png.readUInt32BE(20)], [4, 3], "width and height from the PNG header")
      assert.match(pixel(png, 0, 0), /^FF0000/)
      assert.match(pixel(png, 3, 2), /^0000FF/)
      assert.deepEqual(tab.errors ?? [], [])
    } finally {
      await engine.close()
    }
  })
}
