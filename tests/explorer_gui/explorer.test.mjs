// The explorer as a writer meets it: a project folder opened at start, its tree on screen, files made,
// renamed and removed by another process showing within a second, an inline rename typed with real keys
// and found on disk, a PDF written by the test showing its first page, a Markdown file shown read-only,
// and a file dragged in from another X client copied into the folder under the pointer; an open document
// dragged with the mouse onto a folder moves there with its tab.
import assert from "node:assert/strict"
import { execFileSync } from "node:child_process"
import { existsSync, mkdirSync, mkdtempSync, readFileSync, readdirSync, realpathSync, renameSync, rmSync, unlinkSync, writeFileSync } from "node:fs"
import { tmpdir } from "node:os"
import { join } from "node:path"
import { after, before, test } from "node:test"
import { startSession, waitUntil } from "../gui/webdriver.mjs"

const root = realpathSync(mkdtempSync(join(tmpdir(), "vellora-explorer-")))
const env = {
  HOME: join(root, "home"),
  XDG_DATA_HOME: join(root, "data"),
  XDG_CACHE_HOME: join(root, "cache"),
  XDG_CONFIG_HOME: join(root, "config"),
  XDG_RUNTIME_DIR: join(root, "runtime"),
  DBUS_SESSION_BUS_ADDRESS: `unix:path=${join(root, "no-bus")}`,
  NO_AT_BRIDGE: "1",
}
for (const folder of [env.HOME, env.XDG_DATA_HOME, env.XDG_CACHE_HOME, env.XDG_CONFIG_HOME, env.XDG_RUNTIME_DIR]) mkdirSync(folder, { recursive: true, mode: 0o700 })
const project = join(env.HOME, "Novel")
mkdirSync(join(project, "Chapters"), { recursive: true })
writeFileSync(join(project, "Draft.vellor"), "")
writeFileSync(join(project, "Notes.md"), "# Notes\n\nA *read-only* note with [a link](https://example.com/).\n")
mkdirSync(join(env.XDG_DATA_HOME, "com.vellora.app"), { recursive: true })
writeFileSync(join(env.XDG_DATA_HOME, "com.vellora.app", "file-explorer.json"), JSON.stringify({ "root-path": project, "recent-folders": [project] }))

let session
const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms))
const press = (...keys) => execFileSync(process.env.VELLORA_PRESS_KEYS, ["600", "400", ...keys])
const rows = () => session.execute(`return [...document.querySelectorAll("[role=treeitem]")].map((row) => row.querySelector("[data-label]")?.textContent ?? row.querySelector("input")?.value ?? "")`)

async function click(selector) {
  const element = await session.request("POST", "/element", { using: "css selector", value: selector })
  await session.request("POST", `/element/${Object.values(element)[0]}/click`, {})
}

/** Waits until `check` holds and answers how long it took, in milliseconds. */
async function within(check, what, timeout = 10_000) {
  const start = Date.now()
  while (Date.now() - start < timeout) {
    if (await check()) return Date.now() - start
    await sleep(25)
  }
  throw new Error(`timed out waiting for ${what}`)
}

// A one-page PDF with a red square near the page's top left corner, offsets counted as written.
function writePdf(path) {
  const objects = [
    "<< /Type /Catalog /Pages 2 0 R >>",
    "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
    "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Contents 4 0 R >>",
  ]
  const drawing = "1 0 0 rg 0 0 200 200 re f"
  objects.push(`<< /Length ${drawing.length} >>\nstream\n${drawing}\nendstream`)
  let text = "%PDF-1.4\n"
  const offsets = objects.map((body, index) => {
    const offset = text.length
    text += `${index + 1} 0 obj\n${body}\nendobj\n`
    return offset
  })
  const xref = text.length
  text += `xref\n0 ${objects.length + 1}\n0000000000 65535 f \n${offsets.map((offset) => `${String(offset).padStart(10, "0")} 00000 n \n`).join("")}`
  text += `trailer\n<< /Size ${objects.length + 1} /Root 1 0 R >>\nstartxref\n${xref}\n%%EOF\n`
  writeFileSync(path, text, "latin1")
}

before(async () => {
  session = await startSession({ env })
  await session.waitFor("return document.documentElement.dataset.vellora")
  await session.waitFor(`return document.querySelectorAll("[role=treeitem]").length === 3`)
})

after(async () => {
  await session?.close()
  rmSync(root, { recursive: true, force: true, maxRetries: 20, retryDelay: 100 })
})

test("the open folder shows as a tree, folders first", async () => {
  assert.deepEqual(await rows(), ["Chapters", "Draft", "Notes.md"])
  assert.equal(await session.execute(`return document.querySelector("[data-explorer-title]").textContent`), "NOVEL")
})

test("a file made, renamed and removed by another process appears, moves and goes within a second", async () => {
  const made = join(project, "Appendix.vellor")
  writeFileSync(made, "")
  const appeared = await within(async () => (await rows()).includes("Appendix"), "the new file")
  renameSync(made, join(project, "Zz Appendix.vellor"))
  const moved = await within(async () => {
    const shown = await rows()
    return !shown.includes("Appendix") && shown.includes("Zz Appendix")
  }, "the renamed file")
  unlinkSync(join(project, "Zz Appendix.vellor"))
  const gone = await within(async () => !(await rows()).includes("Zz Appendix"), "the removed file")
  assert.deepEqual(await rows(), ["Chapters", "Draft", "Notes.md"])
  for (const [what, ms] of Object.entries({ appeared, moved, gone })) assert.ok(ms < 1000, `${what} after ${ms} ms`)
})

test("an inline rename typed with real keys reaches the disk", async () => {
  await click(`[data-path="${join(project, "Draft.vellor")}"]`)
  await session.waitFor(`return document.querySelector("[role=tab]")?.dataset.tabId === ${JSON.stringify(join(project, "Draft.vellor"))}`)
  // The click opens the empty document, and the assistant's composer over it takes the focus once the
  // editor is shown, which on a busy machine comes late: wait for the editor and for the focus to stay put
  // for half a second, then give the focus back to the tree's window keys.
  await session.waitFor(`return !!document.querySelector(".ProseMirror")`)
  let focused = null
  let since = 0
  await waitUntil(
    async () => {
      const now = await session.execute(`const a = document.activeElement; return a ? a.tagName + "|" + (a.getAttribute("placeholder") ?? a.className) : ""`)
      if (now === focused) return Date.now() - since >= 500
      focused = now
      since = Date.now()
      return false
    },
    { timeout: 10_000, interval: 50, what: "the focus to settle" },
  ).catch(() => {})
  await session.execute(`document.activeElement?.blur(); return true`)
  press("F2")
  await session.waitFor(`return document.querySelector("[role=treeitem] input")?.value === "Draft"`)
  press("BackSpace")
  press("BackSpace")
  press("BackSpace")
  press("BackSpace")
  press("BackSpace")
  for (const key of ["F", "i", "n", "a", "l"]) press(...(key === "F" ? ["Shift_L", "f"] : [key]))
  press("Return")
  await within(() => existsSync(join(project, "Final.vellor")), "the renamed file on disk")
  assert.equal(existsSync(join(project, "Draft.vellor")), false)
  await within(async () => (await rows()).includes("Final"), "the renamed row")
  await session.waitFor(`return document.querySelector("[role=tab]")?.dataset.tabId === ${JSON.stringify(join(project, "Final.vellor"))}`)
})

test("a PDF shows its first page", async () => {
  const pdf = join(project, "Figure.pdf")
  writePdf(pdf)
  await within(async () => (await rows()).includes("Figure.pdf"), "the PDF in the tree")
  await click(`[data-path="${pdf}"]`)
  await session.waitFor(`return document.querySelector("[data-pdf-viewer]")?.dataset.pageCount === "1"`, { timeout: 30_000 })
  assert.equal(await session.execute(`return !!document.querySelector("[data-pdf-loading]")`), false)
  // The page is painted red all over: a pixel from its middle.
  const pixel = await session.execute(`const canvas = document.querySelector("canvas[data-pdf-page='1']"); const [r, g, b] = canvas.getContext("2d").getImageData(canvas.width >> 1, canvas.height >> 1, 1, 1).data; return [r, g, b]`)
  assert.deepEqual(pixel, [255, 0, 0])
})

test("a Markdown file previews read-only, nudges on typing and converts on request", async () => {
  await click(`[data-path="${join(project, "Notes.md")}"]`)
  await session.waitFor(`return document.querySelector("[data-preview=ready] article.doc-content h1")?.textContent === "Notes"`)
  assert.match(await session.execute(`return document.querySelector("[data-readonly-bar]").textContent`), /This Markdown file is read only\s*Edit with Vellora/)
  await session.execute(`document.activeElement?.blur(); return true`)
  press("x")
  await session.waitFor(`return document.querySelector("[data-readonly-bar]").hasAttribute("data-nudged")`)
  assert.equal(await session.execute(`return document.querySelector("[data-preview] [role=status]").textContent`), "This file is read-only. Press Edit with Vellora to make changes.")
  assert.equal(readFileSync(join(project, "Notes.md"), "utf8"), "# Notes\n\nA *read-only* note with [a link](https://example.com/).\n")

  // Edit with Vellora converts beside the file, opens the document in the editor and closes the preview.
  await click("[data-readonly-bar] button")
  await within(() => existsSync(join(project, "Notes.vellor")), "the converted document", 20_000)
  await session.waitFor(`return document.querySelector(".ProseMirror h1")?.textContent === "Notes"`, { timeout: 20_000 })
  const tabs = await session.execute(`return [...document.querySelectorAll("[role=tab]")].map((tab) => tab.dataset.tabId)`)
  assert.ok(tabs.includes(join(project, "Notes.vellor")))
  assert.ok(!tabs.includes(join(project, "Notes.md")))
  assert.deepEqual(readdirSync(project).sort(), ["Chapters", "Figure.pdf", "Final.vellor", "Notes.md", "Notes.vellor"].sort())
})

test("a file dragged in from another program is copied into the folder under the pointer", async () => {
  const desktop = join(env.HOME, "Desktop")
  mkdirSync(desktop, { recursive: true })
  const dropped = join(desktop, "Trip notes.md")
  writeFileSync(dropped, "# Trip\n")
  // Where the page lies on the screen: the pointer moved there by XTest reports its page position.
  await session.execute(`window.lastPointer = null; window.addEventListener("mousemove", (event) => { window.lastPointer = [event.clientX, event.clientY] }); return true`)
  execFileSync(process.env.VELLORA_PRESS_KEYS, ["500", "300", "Shift_L"])
  const [pageX, pageY] = await session.waitFor(`return window.lastPointer`)
  const folder = join(project, "Chapters")
  const [x, y] = await session.execute(`const box = document.querySelector(${JSON.stringify(`[data-path="${folder}"]`)}).getBoundingClientRect(); return [box.left + 40, box.top + box.height / 2]`)
  execFileSync(process.env.VELLORA_DRAG_SOURCE, [String(Math.round(x + 500 - pageX)), String(Math.round(y + 300 - pageY)), dropped], { timeout: 30_000 })
  const copy = join(folder, "Trip notes.md")
  await within(() => existsSync(copy), "the copy in the folder under the pointer")
  assert.equal(readFileSync(copy, "utf8"), "# Trip\n")
  assert.equal(readFileSync(dropped, "utf8"), "# Trip\n", "the dropped file stays where it was")
  assert.deepEqual(readdirSync(folder), ["Trip notes.md"])
  // The folder opens to show it.
  await within(async () => (await rows()).includes("Trip notes.md"), "the copy's row")
})

test("an open document dragged with the mouse onto a folder row moves there, and its tab follows", async () => {
  const from = join(project, "Notes.vellor")
  const folder = join(project, "Chapters")
  await session.execute(`window.lastPointer = null; return true`)
  execFileSync(process.env.VELLORA_PRESS_KEYS, ["510", "310", "Shift_L"])
  const [pageX, pageY] = await session.waitFor(`return window.lastPointer`)
  const centre = (path) => session.execute(`const box = document.querySelector(${JSON.stringify(`[data-path="${path}"]`)}).getBoundingClientRect(); return [Math.round(box.left + 40 + 510 - ${pageX}), Math.round(box.top + box.height / 2 + 310 - ${pageY})]`)
  const [x, y] = await centre(from)
  const [x2, y2] = await centre(folder)
  execFileSync(process.env.VELLORA_DRAG_POINTER, [String(x), String(y), String(x2), String(y2)], { timeout: 30_000 })
  const moved = join(folder, "Notes.vellor")
  await within(() => existsSync(moved) && !existsSync(from), "the document in the folder")
  await session.waitFor(`return [...document.querySelectorAll("[role=tab]")].some((tab) => tab.dataset.tabId === ${JSON.stringify(moved)})`)
  assert.equal(await session.execute(`return [...document.querySelectorAll("[role=tab]")].some((tab) => tab.dataset.tabId === ${JSON.stringify(from)})`), false)
  // The moved document's editor is shown again under its new path, in a later frame on a busy machine.
  await session.waitFor(`return document.querySelector(".ProseMirror h1")?.textContent === "Notes"`)
  assert.equal(await session.execute(`return document.body.classList.contains("layout-dragging") || document.body.hasAttribute("data-file-drag")`), false)
})
