// Publishing in the real program against the local stand-in of the backend: a signed-in writer publishes
// a document with a picture from the Share button, the stand-in's copy holds the text and the uploaded
// picture, an edit reaches the copy after the pause without uploading the picture again, one made just
// before the tab closes reaches it too, the link is on the system clipboard, and unpublishing removes the
// copy and the record from the file's manifest.
import assert from "node:assert/strict"
import { execFileSync } from "node:child_process"
import { readFileSync, writeFileSync } from "node:fs"
import { dirname, join } from "node:path"
import { fileURLToPath } from "node:url"
import { after, before, test } from "node:test"
import { button, click, press, setUpCloudRun, signInWithCode, type, waitFor } from "./harness.mjs"

// The program's own icon, 128 pixels square, is the document's picture.
const icon = readFileSync(join(dirname(fileURLToPath(import.meta.url)), "..", "..", "frontend", "assets", "app-icon.png"))
const publicDocs = "https://docs.example"
let run

before(async () => {
  run = await setUpCloudRun("vellora-publish-")
  run.env.VELLORA_PUBLIC_DOCS_URL = publicDocs
})

after(() => run?.dispose())

const copies = async () => (await fetch(`${run.standIn.url}/test/public-docs`)).json()
// A document.json's blocks in order: the text of each text block, and the sources of its images.
const textOf = (content) => Object.values(content).flatMap((node) => (typeof node.content === "string" ? [node.content] : []))
const imagesOf = (content) => Object.values(content).flatMap((node) => (node.type === "image" ? [node.attrs.src] : []))
const manifest = (file) => JSON.parse(execFileSync("unzip", ["-p", file, "manifest.json"], { encoding: "utf8" }))

async function openShareDialog(session) {
  await click(session, button("Share"), "xpath")
  await click(session, "//button[.//span[normalize-space()='Share to Web']]", "xpath")
  await session.waitFor(`return [...document.querySelectorAll("[role=dialog]")].some((dialog) => dialog.textContent.includes("Public link"))`)
}

test("publish a document with a picture, edit it, copy the link and unpublish", async () => {
  const file = join(run.env.HOME, "Harbour.vellor")
  // Markdown text in a .vellor file becomes a container at once, its picture a stored image.
  writeFileSync(file, `# Harbour\n\nThe boats came in.\n\n![gull](data:image/png;base64,${icon.toString("base64")})\n`)
  const session = await run.launch()
  try {
    // Signed in with a code from the stand-in, as after a browser sign-in; then the file is opened.
    await signInWithCode(run, session, { email: "ada@example.com", name: "Ada" })
    await session.waitFor(`return document.querySelector("[data-slot=title-bar-user]")?.textContent === "Ada"`)
    execFileSync(process.env.VELLORA_EXECUTABLE, [file], { env: { ...process.env, ...run.env }, timeout: 30_000 })
    await session.waitFor(`const image = document.querySelector(".ProseMirror img"); return image?.complete && image.naturalWidth === 128`)

    await openShareDialog(session)
    await click(session, "[role=switch]")
    const [published] = await waitFor(async () => {
      const found = await copies()
      return found.length === 1 && imagesOf(found[0].content)[0] && found
    }, "the published copy with its picture")
    assert.equal(published.name, "Harbour")
    assert.deepEqual(textOf(published.content), ["Harbour", "The boats came in."])
    const picture = imagesOf(published.content)[0]
    assert.match(picture, new RegExp(`^${run.standIn.url}/files/`))
    assert.deepEqual(Buffer.from(await (await fetch(picture)).arrayBuffer()), icon)
    // The record is in the file's manifest as soon as the document is published.
    await waitFor(() => manifest(file).share?.docId === published.docId, "the record in the manifest")
    assert.deepEqual(manifest(file).share, { docId: published.docId, path: file })

    // The link, copied to the system clipboard.
    await click(session, button("Copy link"), "xpath")
    await session.waitFor(`return [...document.querySelectorAll("button")].some((element) => element.textContent === "Copied")`)
    const clipboard = execFileSync("xclip", ["-selection", "clipboard", "-o"], { encoding: "utf8", timeout: 10_000 })
    assert.equal(clipboard, `${publicDocs}/${published.docId}`)
    press("Escape")
    await session.waitFor(`return !document.querySelector("[role=dialog]")`)

    // An edit typed at the end of the first paragraph reaches the copy after the pause; the picture keeps
    // its address and is not uploaded again.
    await click(session, ".ProseMirror p")
    press("End")
    type(" at dusk")
    const edited = await waitFor(async () => {
      const [copy] = await copies()
      return copy && textOf(copy.content).some((text) => text.includes("at dusk")) && copy
    }, "the edit in the published copy")
    assert.deepEqual(textOf(edited.content), ["Harbour", "The boats came in. at dusk"])
    assert.deepEqual(imagesOf(edited.content), [picture])
    const state = await run.standInState()
    assert.equal(state.calls.filter(({ name }) => name === "publicDocs:getImageUploadUrl").length, 1)
    assert.ok(state.calls.some(({ name }) => name === "publicDocs:syncDoc"))

    // A change made just before its tab closes is pushed as the tab closes, not lost with the editor.
    type(" and left")
    press("Control_L", "w")
    await session.waitFor(`return !document.querySelector(".ProseMirror")`)
    await waitFor(async () => {
      const [copy] = await copies()
      return textOf(copy.content)[1] === "The boats came in. at dusk and left"
    }, "the last edit in the published copy after the tab closed")

    // Opened again, the document is still published; unpublishing from the dialog removes the copy and
    // the record.
    execFileSync(process.env.VELLORA_EXECUTABLE, [file], { env: { ...process.env, ...run.env }, timeout: 30_000 })
    await session.waitFor(`return !!document.querySelector(".ProseMirror")`)
    await openShareDialog(session)
    await session.waitFor(`return document.querySelector("[data-slot=public-link]")?.textContent === ${JSON.stringify(`${publicDocs}/${published.docId}`)}`)
    await click(session, "[role=switch]")
    await waitFor(async () => (await copies()).length === 0, "the copy removed")
    await waitFor(() => !("share" in manifest(file)), "the record gone from the manifest")
    await session.waitFor(`return !document.querySelector("[data-slot=public-link]")`)
  } finally {
    await run.quit(session, { chord: false })
  }
})
