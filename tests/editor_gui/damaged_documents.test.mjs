// A container that lost its body is refused as damaged, in the real program: one that holds only its
// manifest and an image, one whose document.json is empty and one whose document.json is an empty object
// each show the open failure, and a click on Page View writes nothing: the file keeps every byte. A new,
// empty file still opens as a new document and becomes a container at the same click.
import assert from "node:assert/strict"
import { createHash } from "node:crypto"
import { readFileSync, writeFileSync } from "node:fs"
import { join } from "node:path"
import { after, test } from "node:test"
import { waitUntil } from "../gui/webdriver.mjs"
import { zipArchive } from "../gui/zip.mjs"
import { activeTab, input, launch, privateRoot } from "./session.mjs"

const { env, home, remove } = privateRoot("vellora-damaged-")
after(remove)

const openFailure = "Cannot open this file. It may be binary or unreadable."
// A 1 × 1 PNG, stored under its hash as the program stores images.
const png = Buffer.from("89504e470d0a1a0a0000000d49484452000000010000000108060000001f15c4890000000d49444154789c6360000002000154a24f5d0000000049454e44ae426082", "hex")
const image = `assets/${createHash("sha256").update(png).digest("hex")}.png`
const manifest = JSON.stringify({ format: "vellor", version: 1, app: "1.0.3", view: "pageless" })

const damaged = [
  ["Images only", { "manifest.json": manifest, [image]: png }],
  ["Empty body", { "manifest.json": manifest, [image]: png, "document.json": "" }],
  ["Empty object", { "manifest.json": manifest, [image]: png, "document.json": "{}" }],
].map(([name, entries]) => {
  const file = join(home, `${name}.vellor`)
  writeFileSync(file, zipArchive(entries, { stored: true }))
  return { name, file, bytes: readFileSync(file) }
})
const fresh = join(home, "New.vellor")
writeFileSync(fresh, "")

const tabContent = (path) => `document.querySelector(${JSON.stringify(`[data-tab-content=${JSON.stringify(path)}]`)})`

async function clickOn(program, script, what) {
  const box = await program.session.waitFor(`const element = ${script}; if (!element) return null; const r = element.getBoundingClientRect(); return r.width > 0 ? { x: r.left + r.width / 2, y: r.top + r.height / 2 } : null`, { what })
  input(`click:${program.screen(box)}`)
}
const pageViewButton = `[...document.querySelectorAll("button")].find((button) => button.textContent.trim() === "Page View" && !button.disabled)`

test("a container without a usable body shows the open failure and a view switch writes nothing", { timeout: 300_000 }, async () => {
  const program = await launch(env, [...damaged.map(({ file }) => file), fresh])
  try {
    for (const { name, file, bytes } of damaged) {
      await clickOn(program, `document.querySelector(${JSON.stringify(`[role=tab][data-tab-id=${JSON.stringify(file)}]`)})`, `the tab of ${name}`)
      await waitUntil(async () => (await activeTab(program.session)) === file, { what: `${name} active` })
      await program.session.waitFor(`return ${tabContent(file)}?.textContent.includes(${JSON.stringify(openFailure)})`, { what: `the open failure of ${name}` })
      assert.equal(await program.session.execute(`return !!${tabContent(file)}.querySelector(".ProseMirror")`), false, `${name} shows no editor`)
      await clickOn(program, pageViewButton, "the Page View switch")
      // A write would follow the switch at once; it is given time to show.
      await new Promise((resolve) => setTimeout(resolve, 5000))
      assert.deepEqual(readFileSync(file), bytes, `${name} kept every byte`)
    }

    await clickOn(program, `document.querySelector(${JSON.stringify(`[role=tab][data-tab-id=${JSON.stringify(fresh)}]`)})`, "the new document's tab")
    await program.session.waitFor(`return !!${tabContent(fresh)}?.querySelector(".ProseMirror")`, { what: "the new document's editor" })
    await clickOn(program, pageViewButton, "the Page View switch")
    await waitUntil(() => readFileSync(fresh).subarray(0, 2).toString() === "PK", { what: "the new document packed at the switch" })
  } finally {
    await program.end()
  }
})
