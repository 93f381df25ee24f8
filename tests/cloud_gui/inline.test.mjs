// Inline editing in the real program against the local stand-in of the backend: a request typed with
// real keys into the composer over an open document reaches "/ai/inline" with the document, the scripted
// edit arrives as a suggestion, the review bar accepts it, and the packed .vellor file holds the new text.
// The composer's model picker lists the stand-in's models with their favourite, again after a restart from
// the kept list, and a file attached through the picker's Browse files travels with the request. An image
// attached the same way is uploaded through the backend's actions, and removing its chip deletes the upload.
import assert from "node:assert/strict"
import { execFileSync } from "node:child_process"
import { mkdirSync, writeFileSync } from "node:fs"
import { join } from "node:path"
import { after, before, test } from "node:test"
import { button, click, press, readJson, setUpCloudRun, type, waitFor } from "./harness.mjs"

const executable = process.env.VELLORA_EXECUTABLE
let run
let project

before(async () => {
  run = await setUpCloudRun("vellora-inline-")
  project = join(run.env.HOME, "Harbour")
  mkdirSync(project)
})

after(() => run?.dispose())

const unzip = (file, entry) => execFileSync("unzip", ["-p", file, entry], { encoding: "utf8" })
const paragraph = (text) => ({ type: "text", align: "left", content: [{ marks: [], text }] })

test("a request typed in the composer arrives as a suggestion, is accepted and is packed into the file", async () => {
  const file = join(project, "Tide.vellor")
  writeFileSync(file, "The tide came in at seven.\n\nThe boats stayed out.\n")
  const edit = { start: 0, deleteCount: 1, expect: "The tide came in", nodes: [paragraph("The tide came in at eight.")] }
  await fetch(`${run.standIn.url}/test/inline`, {
    method: "POST",
    body: JSON.stringify({ events: [{ type: "edit", index: 0, ...edit }, { type: "edits", edits: [edit] }] }),
  })

  const session = await run.launch()
  try {
    await run.signIn(session, { email: "ada@example.com", name: "Ada Lovelace" })
    writeFileSync(run.env.VELLORA_TEST_DIALOG_ANSWERS, JSON.stringify([project]))
    press("Control_L", "Shift_L", "o")
    await waitFor(() => session.execute(`return document.body.innerText.includes("Tide")`), "the folder in the explorer")
    // A later launch naming the file hands it to the running program, which opens it in a tab.
    execFileSync(executable, [file], { env: { ...process.env, ...run.env }, timeout: 30_000 })
    await waitFor(() => session.execute(`return document.querySelector(".ProseMirror")?.textContent.includes("seven")`), "the document in its editor")

    await click(session, "textarea[aria-label='Ask AI to edit this document or create a new one']")
    type("Make it eight\n")

    const request = await waitFor(async () => (await run.standInState()).calls.find((call) => call.name === "/ai/inline"), "the inline request")
    assert.equal(request.args.instruction, "Make it eight")
    assert.equal(request.args.documentName, "Tide")
    assert.equal(request.args.documentFolder, "")
    assert.equal(request.args.nodeCount, 2)
    assert.match(request.args.document, /The tide came in at seven\./)
    assert.match(request.args.projectLayout, /^Open folder: Harbour/)
    const started = (await run.standInState()).calls.find((call) => call.name === "ai/inlineMode/mutations:startInline")
    assert.equal(request.args.assistantMessageId.startsWith("messages_"), true)
    assert.deepEqual(Object.keys(started.args).sort(), ["model", "thinkingEffort"])

    // The new paragraph stands beside the struck old one until the review bar accepts it.
    await waitFor(() => session.execute(`return document.querySelector(".ProseMirror")?.textContent.includes("eight")`), "the suggestion in the editor")
    assert.equal(await session.execute(`return document.querySelector(".ProseMirror").textContent.includes("seven")`), true)
    // Accept is held back until the request has ended.
    await click(session, "//*[@data-review-bar]//button[not(@disabled) and normalize-space()='Accept']", "xpath")
    await waitFor(() => session.execute(`return !document.querySelector(".ProseMirror").textContent.includes("seven")`), "the accepted text")

    const packed = await waitFor(() => {
      const json = unzip(file, "document.json")
      return json.includes("The tide came in at eight.") && !json.includes("seven") && json
    }, "the accepted text in the packed file")
    assert.match(packed, /The boats stayed out\./)
    assert.doesNotMatch(packed, /suggestion/)
  } finally {
    await run.quit(session)
  }
})

test("the model picker lists the stand-in's models, a favourite stays after a restart, and an attached file reaches the request", async () => {
  const model = (id, name, extra = {}) => ({ id, name, provider: "standin", providerIcon: "sparks", description: `${name} of the stand-in`, isDefault: false, isFavorite: false, ...extra })
  run.standIn.state.models = [model("standin-model", "Stand-in Model", { isDefault: true }), model("standin-writer", "Stand-in Writer", { isFavorite: true })]
  run.standIn.state.inlineEvents = [{ type: "edits", edits: [] }]
  const file = join(project, "Tide.vellor")
  const notes = join(project, "Notes.md")
  writeFileSync(notes, "The tide tables for the week.\n")
  // A model's pin in the models dialog: "Remove from favorites" on a favourite, "Add to favorites" on the others.
  const pinOf = (session, name) =>
    session.execute(
      `const row = [...document.querySelectorAll("[role=dialog] li")].find((item) => item.textContent.startsWith(arguments[0]))
      return row?.querySelector("button[aria-label$='favorites']")?.getAttribute("aria-label") ?? null`,
      [name],
    )
  const openModels = async (session) => {
    execFileSync(executable, [file], { env: { ...process.env, ...run.env }, timeout: 30_000 })
    await click(session, "//button[contains(., 'Stand-in Model')]", "xpath")
    await click(session, button("More models"), "xpath")
    await waitFor(() => session.execute(`return document.querySelector("[role=dialog]")?.textContent.includes("AI models")`), "the models dialog")
  }

  const first = await run.launch()
  try {
    await openModels(first)
    const listed = await first.execute(`return document.querySelector("[role=dialog]").textContent`)
    assert.match(listed, /Stand-in Model[\s\S]*Stand-in Writer/)
    assert.equal(await pinOf(first, "Stand-in Writer"), "Remove from favorites")
    assert.equal(await pinOf(first, "Stand-in Model"), "Add to favorites")
    press("Escape")
    await waitFor(() => first.execute(`return !document.querySelector("[role=dialog]")`), "the dialog to close")

    // A file attached through the picker's Browse files goes with the next request.
    writeFileSync(run.env.VELLORA_TEST_DIALOG_ANSWERS, JSON.stringify([[notes]]))
    await click(first, button("Add context"), "xpath")
    await click(first, button("Browse files"), "xpath")
    await waitFor(() => first.execute(`return [...document.querySelectorAll("[data-slot=inline-composer]")].some((composer) => composer.textContent.includes("Notes"))`), "the attached file's chip")
    await click(first, "textarea[aria-label='Ask AI to edit this document or create a new one']")
    type("Use the notes\n")
    const request = await waitFor(async () => (await run.standInState()).calls.find((call) => call.name === "/ai/inline" && call.args.instruction === "Use the notes"), "the request with the attachment")
    assert.match(request.args.attachments, /^--- file: Notes\.md \(.*\/Harbour\/Notes\.md\) ---\n/)
    assert.match(request.args.attachments, /The tide tables for the week\./)
    const started = (await run.standInState()).calls.filter((call) => call.name === "ai/inlineMode/mutations:startInline").at(-1)
    assert.deepEqual(started.args, { model: "standin-model", thinkingEffort: "medium" })
  } finally {
    await run.quit(first)
  }
  assert.deepEqual(readJson(join(run.dataDir, "models.json"))["cached-models"].models.map(({ id, isFavorite }) => [id, isFavorite]), [["standin-model", false], ["standin-writer", true]])

  const second = await run.launch()
  try {
    await openModels(second)
    assert.equal(await pinOf(second, "Stand-in Writer"), "Remove from favorites")
  } finally {
    await run.quit(second)
  }
})

test("an image attached through the picker is uploaded, removing its chip deletes it, and a request goes with it attached", async () => {
  run.standIn.state.inlineEvents = [{ type: "edits", edits: [] }]
  const file = join(project, "Tide.vellor")
  const photo = join(project, "photo.png")
  writeFileSync(photo, Buffer.from("iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAQAAAC1HAwCAAAAC0lEQVR42mNkYAAAAAYAAjCB0C8AAAAASUVORK5CYII=", "base64"))
  const uploads = async () => (await run.standInState()).uploads.filter((upload) => upload.name.endsWith("photo.png"))
  const chip = `//*[@data-slot='inline-composer']//button[@aria-label='Remove photo.png from context']`
  const attach = async (session) => {
    await click(session, button("Add context"), "xpath")
    await click(session, button("Browse files"), "xpath")
    await waitFor(async () => (await uploads()).length === 1, "the image uploaded to the backend")
    await waitFor(() => session.execute(`return !document.querySelector("[aria-label='Attaching photo.png']")`), "the image's chip ready")
  }

  // The program reads the dialogs' answers once, at its first dialog: both file choices are written now.
  writeFileSync(run.env.VELLORA_TEST_DIALOG_ANSWERS, JSON.stringify([[photo], [photo]]))
  const session = await run.launch()
  try {
    execFileSync(executable, [file], { env: { ...process.env, ...run.env }, timeout: 30_000 })
    await waitFor(() => session.execute(`return !!document.querySelector(".ProseMirror")`), "the document in its editor")
    await attach(session)
    const [upload] = await uploads()
    assert.equal(upload.contentType, "image/png")
    assert.equal(upload.size, 68)
    const signing = (await run.standInState()).calls.filter((call) => call.name === "helpers/r2:getUploadUrl").at(-1)
    assert.deepEqual({ kind: signing.kind, ...signing.args }, { kind: "action", fileName: "photo.png", fileType: "image/png", resources: [{ type: "ai" }, { type: "context" }] })
    assert.equal(await session.execute(`return document.body.innerText.includes("Couldn't attach that image")`), false)

    await click(session, chip, "xpath")
    await waitFor(async () => (await uploads()).length === 0, "the removed image's upload deleted")

    await attach(session)
    await click(session, "textarea[aria-label='Ask AI to edit this document or create a new one']")
    type("Use the photo\n")
    await waitFor(async () => (await run.standInState()).calls.some((call) => call.name === "/ai/inline" && call.args.instruction === "Use the photo"), "the request sent with the image attached")
    // A sent request clears the chips; the image it was sent with stays uploaded.
    await waitFor(() => session.execute(`return !document.evaluate(arguments[0], document, null, 9, null).singleNodeValue`, [chip]), "the chips cleared by the send")
    assert.equal((await uploads()).length, 1)
  } finally {
    await run.quit(session)
  }
})
