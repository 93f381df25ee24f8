import { describe, expect, it } from "vitest"
import { checkDocumentJson, checkMarkdown, documentJsonInput, markdownInput, Random, type Finding } from "./fuzzing"
import { checkWord, wordCorpus, wordInput, type WordParts } from "./wordFuzzing"

// By default a bounded run over fixed seeds. For a longer run by hand, with fresh seeds:
//   FUZZ_SECONDS=300 npx vitest run document/fuzzing
const seconds = Number(process.env.FUZZ_SECONDS ?? 0)
const seededInputs = 400

function run<Input>(input: (random: Random) => Input, check: (input: Input) => Finding, count = seededInputs): string[] {
  const findings: string[] = []
  const firstSeed = seconds > 0 ? Date.now() : 1
  const deadline = performance.now() + seconds * 1000
  for (let seed = firstSeed; seconds > 0 ? performance.now() < deadline : seed < firstSeed + count; seed++) {
    const text = input(new Random(seed))
    const finding = check(text)
    if (finding !== null) findings.push(`seed ${seed}: ${finding}: ${JSON.stringify(text).slice(0, 4000)}`)
    if (findings.length >= 5) break
  }
  return findings
}

describe("fuzzing the readers of outside documents", () => {
  const timeout = 120_000 + seconds * 1000

  it("document.json: every input opens or raises DocumentRenderError, and what opens saves and opens equal", () => {
    expect(run(documentJsonInput, checkDocumentJson)).toEqual([])
  }, timeout)

  it("Markdown: every input opens or raises DocumentRenderError, and what opens writes and reads with its text and blocks", () => {
    expect(run(markdownInput, checkMarkdown)).toEqual([])
  }, timeout)

  it("Word: every set of parts reads or raises WordReadError, declarations never reach the parser, and what reads saves and opens equal", async () => {
    const corpus: WordParts[] = await wordCorpus()
    // Each input is a whole Word file's parts, read and saved: fewer of them in the bounded run.
    expect(run((random) => wordInput(random, corpus), checkWord, 100)).toEqual([])
  }, timeout)
})
