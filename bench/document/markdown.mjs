// The Markdown dialect against markdown-it alone (rendering HTML) on the same 1 MB Markdown file.
// Run: node bench/document/markdown.mjs
import { createRequire } from "node:module"
import { compare, report } from "./measure.mjs"

const MarkdownIt = createRequire(new URL("../../frontend/package.json", import.meta.url))("markdown-it")
const { sampleDocument } = await import("./sampleDocument.mjs")
const { markdownToDocument, serializeMarkdown } = await import("../../frontend/document/markdown.ts")

const text = serializeMarkdown(sampleDocument(75))
const doc = markdownToDocument(text)
console.log(`${(text.length / 1e6).toFixed(2)} MB of Markdown, ${doc.childCount} top-level nodes`)

const md = new MarkdownIt("default", { html: true, linkify: false })
const render = () => md.render(text)
report([
  { name: "markdownToDocument", peer: "markdown-it render", ...compare(() => markdownToDocument(text), render) },
  { name: "serializeMarkdown", peer: "markdown-it render", ...compare(() => serializeMarkdown(doc), render) },
  { name: "both", peer: "markdown-it render", ...compare(() => serializeMarkdown(markdownToDocument(text)), render) },
])
