// Streamed edits in a real editor, in Chromium and in WebKitGTK: a scripted stream of growing edits
// appears as suggestions while it arrives (struck and inserted blocks), and accepting every suggestion
// gives the document the edits describe.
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

const run = (text, marks = []) => ({ marks, text })
const words = (text, type = "text") => ({ type, align: "left", content: [run(text)] })
const rewritten = "The rewritten paragraph, streamed word by word so that the reader sees it arrive."

const rewrite = (text, second) => ({
  start: 2,
  deleteCount: 1,
  expect: "This paragraph is rewritten",
  nodes: second === undefined ? [words(text)] : [words(text), words(second)],
})
const heading = (text) => ({ start: 3, deleteCount: 0, expect: "", nodes: [words(text, "heading-2")] })
const bold = { start: 4, cell: null, find: "bold", remove: false, mark: { type: "bold" } }

// Growing versions of the three edits, as a stream delivers them.
const versions = [
  [{ ...rewrite("The rewritten"), index: 0 }],
  [{ ...rewrite(rewritten.slice(0, 40)), index: 0 }],
  [{ ...rewrite(rewritten, "A second"), index: 0 }],
  [{ ...rewrite(rewritten, "A second new paragraph."), index: 0 }, { ...heading("Inserted"), index: 1 }],
  [{ ...heading("Inserted heading"), index: 1 }, { ...bold, index: 2 }],
]
const final = [rewrite(rewritten, "A second new paragraph."), heading("Inserted heading"), bold]

const paragraph = (...content) => ({ type: "paragraph", attrs: { align: "left", suggestion: null }, content })
const text = (value, marks) => (marks ? { type: "text", marks, text: value } : { type: "text", text: value })
const expected = {
  type: "doc",
  content: [
    { type: "heading", attrs: { level: 1, align: "left", suggestion: null }, content: [text("Field notes")] },
    paragraph(text("The first paragraph stays as it is.")),
    paragraph(text(rewritten)),
    paragraph(text("A second new paragraph.")),
    { type: "heading", attrs: { level: 2, align: "left", suggestion: null }, content: [text("Inserted heading")] },
    paragraph(text("The last paragraph gets a "), text("bold", [{ type: "strong" }]), text(" word.")),
  ],
}

for (const name of engineNames) {
  describe(`streamed edits in ${name}`, () => {
    let engine

    before(async () => {
      engine = await startEngine(name)
    })
    after(async () => {
      await engine?.close()
    })

    test("a scripted stream appears as suggestions, and accepting all gives the edited document", async () => {
      const tab = await engine.open(`${site.origin}/tests/browser/applier/index.html`)
      const mounted = await tab.evaluate(async () => {
        for (let tries = 0; tries < 400 && document.documentElement.dataset.applier === undefined; tries++) await new Promise((resolve) => setTimeout(resolve, 25))
        return document.documentElement.dataset.applier
      })
      assert.equal(mounted, "ready")
      const report = await tab.evaluate(({ versions, final }) => window.applier.stream(versions, final, 200), { versions, final })
      assert.deepEqual(report.outcome, { applied: 3, refused: [] })
      assert.ok(report.seen.some((step) => step.deleteBlocks === 1), "the rewritten paragraph is struck while the stream runs")
      assert.ok(report.seen.every((step) => step.deleteBlocks <= 1), "only the rewritten paragraph is struck")
      assert.ok(report.seen.every((step) => step.text.includes("This paragraph is rewritten")), "the struck text stays readable")
      assert.ok(report.seen.some((step) => step.insertBlocks >= 1), "inserted blocks drawn while streaming")
      const lengths = report.seen.map((step) => step.text.length)
      assert.deepEqual(lengths, [...lengths].sort((a, b) => a - b), "the drawn text only grows")
      assert.ok(
        report.seen.some((step) => step.text.includes("The rewritten") && !step.text.includes(rewritten)),
        "the new paragraph is seen part-way",
      )
      assert.equal(report.groups, 3, "one group per edit")
      assert.deepEqual(await tab.evaluate(() => window.applier.acceptAll()), expected)
      assert.deepEqual(tab.errors, [])
    })
  })
}
