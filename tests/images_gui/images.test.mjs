// Tables and images as a writer meets them in the real program: an HTML table and a picture pasted with
// Ctrl+V from the system clipboard (filled by xclip, as another program would), the saved file read back
// with unzip, the picture still shown after reopening, and "Copy image" read back by xclip as PNG.
import assert from "node:assert/strict"
import { execFileSync, spawn } from "node:child_process"
import { mkdirSync, mkdtempSync, realpathSync, rmSync, writeFileSync } from "node:fs"
import { tmpdir } from "node:os"
import { join } from "node:path"
import { after, test } from "node:test"
import { programsWith, startSession, waitUntil } from "../gui/webdriver.mjs"

const executable = process.env.VELLORA_EXECUTABLE
const root = realpathSync(mkdtempSync(join(tmpdir(), "vellora-images-")))
const env = {
  HOME: join(root, "home"),
  XDG_DATA_HOME: join(root, "data"),
  XDG_CACHE_HOME: join(root, "cache"),
  XDG_CONFIG_HOME: join(root, "config"),
  XDG_RUNTIME_DIR: join(root, "runtime"),
  NO_AT_BRIDGE: "1",
}
for (const folder of [env.HOME, env.XDG_DATA_HOME, env.XDG_CACHE_HOME, env.XDG_CONFIG_HOME, env.XDG_RUNTIME_DIR]) mkdirSync(folder, { recursive: true, mode: 0o700 })
const marker = `XDG_DATA_HOME=${env.XDG_DATA_HOME}`

after(() => rmSync(root, { recursive: true, force: true, maxRetries: 20, retryDelay: 100 }))

const waitFor = (check, what, timeout = 20_000) => waitUntil(check, { what, timeout })
const programs = () => programsWith(executable, marker)

const press = (...keys) => execFileSync(process.env.VELLORA_PRESS_KEYS, ["400", "300", ...keys])

/** Offers `bytes` as `type` on the clipboard from another program, until something else takes it. */
function offerOnClipboard(type, bytes) {
  const xclip = spawn("xclip", ["-selection", "clipboard", "-t", type, "-i"], { stdio: ["pipe", "ignore", "inherit"] })
  xclip.stdin.end(bytes)
  return new Promise((resolve, reject) => {
    xclip.on("error", reject)
    // xclip forks into the background once it owns the selection; the first process then ends.
    xclip.on("exit", (code) => (code === 0 ? resolve() : reject(new Error(`xclip ended with ${code}`))))
  })
}

function clipboardTargets() {
  try {
    return execFileSync("xclip", ["-selection", "clipboard", "-t", "TARGETS", "-o"], { encoding: "utf8", timeout: 5000 })
  } catch {
    return ""
  }
}

/** The RGBA pixels of image bytes, through ImageMagick. */
function pixelsOf(bytes) {
  return execFileSync("convert", ["-", "-depth", "8", "rgba:-"], { input: bytes })
}

// A 3 × 2 PNG with a half-transparent pixel, written by ImageMagick from raw pixels.
const sourcePixels = Buffer.from([255, 0, 0, 255, 0, 255, 0, 128, 0, 0, 255, 255, 255, 255, 255, 255, 0, 0, 0, 0, 10, 20, 30, 255])
const sourcePng = execFileSync("convert", ["-size", "3x2", "-depth", "8", "rgba:-", "png:-"], { input: sourcePixels })

const fileEntries = (file) => execFileSync("unzip", ["-Z1", file], { encoding: "utf8" }).split("\n").filter(Boolean)
const fileDocument = (file) => {
  try {
    return execFileSync("unzip", ["-p", file, "document.json"], { encoding: "utf8" })
  } catch {
    return ""
  }
}

let session = null
async function launch(args) {
  session = await startSession({ env, args })
  await session.waitFor("return document.documentElement.dataset.vellora")
  await waitFor(() => session.execute(`return !!document.querySelector(".ProseMirror")`), "the editor")
  return session
}
async function end() {
  await session?.close().catch(() => {})
  session = null
  await waitFor(() => programs().length === 0, "the program to end").catch(() => {
    for (const pid of programs()) process.kill(Number(pid), "SIGKILL")
  })
}

async function click(selector) {
  const found = await session.request("POST", "/element", { using: "css selector", value: selector })
  await session.request("POST", `/element/${Object.values(found)[0]}/click`, {})
}

test("a pasted table and a pasted picture reach the file; the picture survives reopening and copies back out", async () => {
  const file = join(env.HOME, "Pictures.vellor")
  writeFileSync(file, "")
  try {
    await launch([file])
    await click(".ProseMirror")

    await offerOnClipboard("text/html", "<table><tr><td>north</td><td>south</td></tr><tr><td>east</td><td>west</td></tr></table>")
    press("Control_L", "v")
    await waitFor(() => session.execute(`return document.querySelectorAll(".ProseMirror td").length === 4`), "the pasted table")
    assert.equal(await session.execute(`return !!document.querySelector(".ProseMirror .pm-table-scroll > .tableWrapper > table")`), true, "drawn by the table view")

    // The caret goes below the table, and the picture comes from another program's clipboard.
    await session.execute(`const last = document.querySelector(".ProseMirror").lastElementChild; window.getSelection().collapse(last, last.childNodes.length)`)
    await offerOnClipboard("image/png", sourcePng)
    press("Control_L", "v")
    const src = await waitFor(() => session.execute(`return document.querySelector(".ProseMirror .pm-image-wrap img")?.getAttribute("src") ?? null`), "the pasted picture")
    assert.match(src, /^vellora-asset:/, "stored with the document, not embedded")
    await waitFor(() => session.execute(`const img = document.querySelector(".pm-image-wrap img"); return img.complete && img.naturalWidth === 3`), "the picture shown")

    // The pack comes 1.5 s after the last change.
    const asset = await waitFor(() => {
      try {
        return fileEntries(file).find((entry) => /^assets\/[0-9a-f]{64}\.png$/.test(entry))
      } catch {
        return null
      }
    }, "the picture in the file")
    assert.deepEqual(execFileSync("unzip", ["-p", file, asset]), sourcePng, "the file holds the pasted bytes")
    // document.json is compact (default children collapse to their text): its text is checked, not its shape.
    const name = asset.slice("assets/".length)
    const saved = await waitFor(() => {
      const text = fileDocument(file)
      return text.includes('"type":"table"') && text.includes('"type":"image"') && text.includes(name) ? text : null
    }, "the table and the image in document.json")
    const order = ["north", "south", "east", "west"].map((word) => saved.indexOf(word))
    assert.ok(order.every((at, index) => at >= 0 && (index === 0 || at > order[index - 1])), `the cells in order: ${saved}`)
    await end()

    await launch([file])
    await waitFor(() => session.execute(`const img = document.querySelector(".pm-image-wrap img"); return !!img && img.complete && img.naturalWidth === 3`), "the picture after reopening")
    assert.equal(await session.execute(`return document.querySelectorAll(".ProseMirror td").length`), 4)

    // Copy image: the bar shows on the selected picture; xclip then reads a PNG of the same pixels.
    await click(".pm-image-wrap img")
    await waitFor(() => session.execute(`return document.querySelector(".pm-image-actions-bar")?.dataset.visible === "true"`), "the actions bar")
    await click('.pm-image-actions-bar button[aria-label="Copy image"]')
    await waitFor(() => clipboardTargets().includes("image/png"), "the picture on the clipboard")
    const copied = execFileSync("xclip", ["-selection", "clipboard", "-t", "image/png", "-o"], { timeout: 5000 })
    assert.deepEqual(copied.subarray(0, 4), Buffer.from([0x89, 0x50, 0x4e, 0x47]))
    assert.deepEqual(pixelsOf(copied), sourcePixels, "the same pixels, alpha included")
  } finally {
    await end()
  }
})
