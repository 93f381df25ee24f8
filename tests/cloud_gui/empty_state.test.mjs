// The empty main area in the real program against the local stand-in of the backend: signed out it asks
// to log in; signed in, a file attached through the system's dialog and a description typed with real
// keys become a request whose answer, played by the stand-in for "/ai/inline", is a folder with two
// documents, created on disk and opened in tabs.
import assert from "node:assert/strict"
import { existsSync, mkdirSync, readdirSync, writeFileSync } from "node:fs"
import { join } from "node:path"
import { after, before, test } from "node:test"
import { press, setUpCloudRun, signInWithCode, type, waitFor } from "./harness.mjs"

let run
before(async () => {
  run = await setUpCloudRun("vellora-empty-state-")
})
after(() => run?.dispose())

const words = (text) => ({ type: "text", align: "left", content: [{ marks: [], text }] })
const entries = [
  { path: "Trip", kind: "folder", content: [] },
  { path: "Trip/Packing list", kind: "file", content: [words("Passport"), words("Walking boots")] },
  { path: "Trip/Itinerary", kind: "file", content: [words("Day one: the coast")] },
]

async function click(session, selector, using = "css selector") {
  await waitFor(async () => {
    const found = await session.request("POST", "/element", { using, value: selector })
    await session.request("POST", `/element/${Object.values(found)[0]}/click`, {})
    return true
  }, `a click on ${selector}`)
}
const button = (label) => `//button[normalize-space()='${label}' or @aria-label='${label}']`

const composer = `[aria-label="Ask AI to create documents and folders"]`
const emptyState = (session) =>
  session.execute(`
    const input = document.querySelector(${JSON.stringify(composer)})
    const controls = input?.closest("[data-slot=inline-composer]")?.querySelector("[data-slot=composer-controls]")
    return input ? { placeholder: input.placeholder, buttons: [...controls.querySelectorAll("button")].map((button) => button.getAttribute("aria-label") ?? button.textContent.trim()) } : null`)
const tabTitles = (session) => session.execute(`return [...document.querySelectorAll("[role=tablist][aria-label='Open files'] [role=tab]")].map((tab) => tab.getAttribute("title"))`)

test("from the empty state a description creates a folder with two documents that open in tabs", async () => {
  const project = join(run.env.HOME, "Holidays")
  mkdirSync(project, { recursive: true })
  mkdirSync(run.dataDir, { recursive: true })
  writeFileSync(join(run.dataDir, "file-explorer.json"), JSON.stringify({ "root-path": project, "recent-folders": [project] }))
  const session = await run.launch()
  try {
    // Signed out with no tab open: the composer asks to log in and offers only the Login button.
    const signedOut = await waitFor(() => emptyState(session), "the empty state's composer")
    assert.deepEqual(signedOut, { placeholder: "Login to edit with AI", buttons: ["Login"] })

    await signInWithCode(run, session, { email: "ada@example.com", name: "Ada" })
    await waitFor(async () => (await emptyState(session))?.placeholder === "Describe what you want", "the composer ready to send")

    await fetch(`${run.standIn.url}/test/inline`, {
      method: "POST",
      body: JSON.stringify({ events: [...entries.map((entry, index) => ({ type: "entry", index, ...entry })), { type: "entries", entries }] }),
    })
    // Sending is possible, so the input has the focus: the keys go straight to it.
    await waitFor(() => session.execute(`return document.activeElement?.matches(${JSON.stringify(composer)})`), "the focused composer")

    // A file from elsewhere on disk attached with "+", Browse files and the system's dialog, next to a PDF
    // that is refused.
    const notes = join(run.env.HOME, "ideas.md")
    writeFileSync(notes, "# Ideas\n\nBring the blue map.\n")
    writeFileSync(join(run.env.HOME, "ticket.pdf"), "%PDF-1.4\n")
    writeFileSync(run.env.VELLORA_TEST_DIALOG_ANSWERS, JSON.stringify([[notes, join(run.env.HOME, "ticket.pdf")]]))
    // The notification closes by itself after a few seconds, which a loaded machine can spend between two
    // looks at the page: the page records every notification's text as it appears.
    await session.execute(`
      window.notificationsSeen = []
      new MutationObserver(() => {
        for (const toast of document.querySelectorAll("[role=status]")) if (!window.notificationsSeen.includes(toast.innerText)) window.notificationsSeen.push(toast.innerText)
      }).observe(document.body, { childList: true, subtree: true, characterData: true })
      return true`)
    await click(session, `[aria-label="Add context"]`)
    await click(session, button("Browse files"), "xpath")
    await waitFor(() => session.execute(`return !!document.querySelector('[aria-label="Remove ideas.md from context"]')`), "the attached file's chip")
    await session.waitFor(`return window.notificationsSeen.some((text) => text.includes("Some files can't be attached") && text.includes("1 of 2 aren't text or images."))`)
    await click(session, composer)
    const description = "A folder Trip with a packing list and an itinerary"
    type(description)
    await waitFor(async () => (await session.execute(`return document.querySelector(${JSON.stringify(composer)}).value`)) === description, "the typed description").catch(async (error) => {
      throw new Error(`${error.message}: ${JSON.stringify(await session.execute(`return [document.querySelector(${JSON.stringify(composer)}).value, document.activeElement?.outerHTML.slice(0, 200)]`))}`)
    })
    type("\n")

    await waitFor(async () => {
      const titles = await tabTitles(session)
      return titles.includes("Packing list") && titles.includes("Itinerary")
    }, "the two documents in tabs").catch(async (error) => {
      const calls = (await run.standInState()).calls.map((call) => call.name)
      throw new Error(`${error.message}: tabs ${JSON.stringify(await tabTitles(session))}, calls ${JSON.stringify(calls)}, page ${JSON.stringify(await session.execute("return document.body.innerText"))}`)
    })
    const folder = join(project, "Trip")
    await waitFor(() => existsSync(join(folder, "Packing list.vellor")) && existsSync(join(folder, "Itinerary.vellor")), "the two documents on disk")
    assert.deepEqual(readdirSync(folder).sort(), ["Itinerary.vellor", "Packing list.vellor"])
    // Each tab's editor holds what its entry streamed (the inactive one hidden, so read as text content).
    const editorText = (path) => session.execute(`return document.querySelector(\`[data-tab-content="\${arguments[0]}"] .ProseMirror\`)?.textContent ?? null`, [path])
    await waitFor(async () => (await editorText(join(folder, "Packing list.vellor"))) === "PassportWalking boots" && (await editorText(join(folder, "Itinerary.vellor"))) === "Day one: the coast", "the streamed contents in the editors").catch(async (error) => {
      throw new Error(`${error.message}: ${JSON.stringify([await editorText(join(folder, "Packing list.vellor")), await editorText(join(folder, "Itinerary.vellor"))])}`)
    })

    const request = (await run.standInState()).calls.find((call) => call.name === "/ai/inline")
    assert.equal(request.args.instruction, description)
    assert.equal(request.args.projectLayout, "Open folder: Holidays")
    assert.equal("document" in request.args, false)
    assert.match(request.args.attachments, /^--- file: ideas\.md \(.*ideas\.md\) ---\n/)
    assert.match(request.args.attachments, /Bring the blue map\./)

    // The floating composer over the open document lays its input out in the real engine: in the row
    // beside the + picker while the text fits one line, on a full-width row above it once it does not.
    const floating = `[data-tab-content]:not([hidden]) [aria-label="Ask AI to edit this document or create a new one"]`
    const layout = () =>
      session.execute(`
        const input = document.querySelector(arguments[0])
        const box = input.closest("[data-slot=inline-composer]")
        const picker = box.querySelector('[aria-label="Add context"]').getBoundingClientRect()
        const field = input.getBoundingClientRect()
        return { layout: box.dataset.layout, above: field.bottom <= picker.top, beside: field.left >= picker.right, height: field.height }`, [floating])
    await click(session, floating)
    type("Short request")
    await waitFor(async () => (await layout()).beside, "the short text beside the picker")
    assert.deepEqual(await layout(), { layout: "in-row", above: false, beside: true, height: 24 })
    type(" that goes on and on about the trip until it no longer fits on the single line beside the picker")
    await waitFor(async () => (await layout()).layout === "own-row", "the input on its own row")
    const wrapped = await layout()
    assert.equal(wrapped.above, true)
    assert.equal(wrapped.beside, false)
    press("Control_L", "a")
    press("BackSpace")
    await waitFor(async () => (await layout()).layout === "in-row", "the input back in the row")
  } finally {
    await run.quit(session)
  }
})
