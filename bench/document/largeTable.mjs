// One table of 2,000 columns and 500 rows (about 10 MB of Markdown), read and written by the dialect,
// each beside markdown-it alone rendering the same text to HTML.
// Run: node bench/document/largeTable.mjs
import { createRequire } from "node:module"
import { compare, report } from "./measure.mjs"

const MarkdownIt = createRequire(new URL("../../frontend/package.json", import.meta.url))("markdown-it")
const { markdownToDocument, serializeMarkdown } = await import("../../frontend/document/markdown.ts")

const columns = 2000
const rows = 500

// Cells of a few words' width, as a data table exported from a spreadsheet has them.
function tableText() {
  const row = (r) => `| ${Array.from({ length: columns }, (_, c) => `r${r}c${c}`).join(" | ")} |`
  const lines = [row(0), `| ${Array(columns).fill("---").join(" | ")} |`]
  for (let r = 1; r < rows; r++) lines.push(row(r))
  return `${lines.join("\n")}\n`
}

const text = tableText()
const doc = markdownToDocument(text)
console.log(`${(text.length / 1e6).toFixed(2)} MB of Markdown, a table of ${columns} columns and ${rows} rows`)

const md = new MarkdownIt("default", { html: true, linkify: false })
const render = () => md.render(text)
const options = { runs: 5, warmup: 1 }
report([
  { name: "markdownToDocument", peer: "markdown-it render", ...compare(() => markdownToDocument(text), render, options) },
  { name: "serializeMarkdown", peer: "markdown-it render", ...compare(() => serializeMarkdown(doc), render, options) },
])
