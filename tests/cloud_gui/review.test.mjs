// Reviewing the assistant's answers in the real program against the local stand-in of the backend: an
// answer is written to its file only whole (never the struck old text without the new), one Ctrl+Z takes
// it back, and after a restart the suggestions read from the file are reviewed with the bar and its keys
// as when they streamed in, the file on disk following each choice.
import assert from "node:assert/strict"
import { execFileSync } from "node:child_process"
import { mkdirSync, writeFileSync } from "node:fs"
import { join } from "node:path"
import { after, before, test } from "node:test"
import { click, press, setUpCloudRun, type, waitFor } from "./harness.mjs"

const executable = process.env.VELLORA_EXECUTABLE
let run
let project

before(async () => {
  run = await setUpCloudRun("vellora-review-")
  project = join(run.env.HOME, "Harbour")
  mkdirSync(project)
})

after(() => run?.dispose())

const unzip = (file, entry) => execFileSync("unzip", ["-p", file, entry], { encoding: "utf8" })
const paragraph = (text) => ({ type: "text", align: "left", content: [{ marks: [], text }] })
const answer = "The tide came in at eight, and the harbour filled with the evening boats."
const edits = [
  { start: 0, deleteCount: 1, expect: "The tide came in", nodes: [paragraph(answer)] },
  { start: 1, deleteCount: 1, expect: "The boats", nodes: [paragraph("The boats came home.")] },
]

const editorText = (session) => session.execute(`return document.querySelector(".ProseMirror")?.textContent ?? ""`)
const reviewBar = (session) => session.execute(`return document.querySelector("[data-review-bar]")?.textContent ?? null`)
// The top-level nodes of the packed file, in order, each as its text and its suggestion's kind.
function packedNodes(file) {
  const nodes = Object.values(JSON.parse(unzip(file, "document.json")))
  return nodes.map((node) => [node.content, node.attrs?.suggestion?.kind ?? null])
}

/** Opens `file` in the running program, as soon as it shows asks for the scripted answer, and waits for it. */
async function askAtOnce(session, file) {
  await fetch(`${run.standIn.url}/test/inline`, {
    method: "POST",
    body: JSON.stringify({ events: [...edits.map((edit, index) => ({ type: "edit", index, ...edit })), { type: "edits", edits }] }),
  })
  execFileSync(executable, [file], { env: { ...process.env, ...run.env }, timeout: 30_000 })
  await click(session, "textarea[aria-label='Ask AI to edit this document or create a new one']")
  type("Make it eight\n")
  await waitFor(async () => (await editorText(session)).includes("came home."), "the whole answer in the editor")
}

test("an answer quit at once is in the file whole or not at all", async () => {
  const file = join(project, "Quick.vellor")
  writeFileSync(file, "The tide came in at seven.\n\nThe boats stayed out.\n")
  const session = await run.launch()
  try {
    await run.signIn(session, { email: "ada@example.com", name: "Ada Lovelace" })
    writeFileSync(run.env.VELLORA_TEST_DIALOG_ANSWERS, JSON.stringify([project]))
    press("Control_L", "Shift_L", "o")
    await waitFor(() => session.execute(`return document.body.innerText.includes("Quick")`), "the folder in the explorer")
    await askAtOnce(session, file)
  } finally {
    await run.quit(session)
  }
  // Whatever the last write held: every struck paragraph stands beside the start of its replacement.
  const nodes = packedNodes(file)
  for (const [index, [text, kind]] of nodes.entries()) {
    if (kind !== "delete") continue
    const next = nodes[index + 1]
    assert.equal(next?.[1], "insert", `"${text}" is struck without its replacement: ${JSON.stringify(nodes)}`)
    assert.notEqual(next[0], "")
  }
})

test("one Ctrl+Z takes an answer back, and after a restart its suggestions are reviewed from the file", async () => {
  const file = join(project, "Tide.vellor")
  writeFileSync(file, "The tide came in at seven.\n\nThe boats stayed out.\n")
  const first = await run.launch()
  try {
    await askAtOnce(first, file)
    await waitFor(async () => (await reviewBar(first))?.includes("Accept all"), "the review bar")
    await click(first, ".ProseMirror")
    press("Control_L", "z")
    await waitFor(async () => (await editorText(first)) === "The tide came in at seven.The boats stayed out.", "the answer taken back by one undo")
    assert.equal(await reviewBar(first), null)
    press("Control_L", "Shift_L", "z")
    await waitFor(async () => (await editorText(first)).includes("came home."), "the answer brought back")
    const expected = JSON.stringify([
      ["The tide came in at seven.", "delete"],
      [answer, "insert"],
      ["The boats stayed out.", "delete"],
      ["The boats came home.", "insert"],
    ])
    await waitFor(() => JSON.stringify(packedNodes(file)) === expected, "both suggestions packed into the file")
  } finally {
    await run.quit(first)
  }

  const second = await run.launch()
  try {
    execFileSync(executable, [file], { env: { ...process.env, ...run.env }, timeout: 30_000 })
    await waitFor(async () => (await reviewBar(second))?.includes("1 of 2"), "the review bar over the reopened suggestions")
    // The counter stays on one line.
    const lines = await second.execute(`const count = [...document.querySelectorAll("[data-review-bar] span")].find((span) => span.textContent === "1 of 2")
      return count.getBoundingClientRect().height / parseFloat(getComputedStyle(count).lineHeight)`)
    assert.ok(lines < 1.5, `the counter takes ${lines} lines`)
    await click(second, ".ProseMirror")
    press("Control_L", "Return")
    await waitFor(async () => !(await editorText(second)).includes("seven"), "the first change accepted with Ctrl+Enter")
    press("Control_L", "BackSpace")
    await waitFor(async () => (await reviewBar(second)) === null, "the second change rejected with Ctrl+Backspace")
    assert.equal(await editorText(second), `${answer}The boats stayed out.`)
    const expected = JSON.stringify([
      [answer, null],
      ["The boats stayed out.", null],
    ])
    await waitFor(() => JSON.stringify(packedNodes(file)) === expected, "the choices packed into the file")
  } finally {
    await run.quit(second)
  }
})
