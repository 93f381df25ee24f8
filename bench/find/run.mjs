// Find over a 300-page document beside a plain indexOf scan of the document's text, in the same run.
// Run: node bench/find/run.mjs
import { compare, report } from "../document/measure.mjs"

const { sampleDocument } = await import("../document/sampleDocument.mjs")
const { documentSchema } = await import("../../frontend/document/schema.ts")
const { findMatches } = await import("../../frontend/editor/plugins/findReplace.ts")

const doc = sampleDocument(300)
// The peer gets the document's text ready-made and lower-cased, and lists each match's offsets as find does.
const text = doc.textBetween(0, doc.content.size, "\n", "\ufffc").toLowerCase()

function scan(query) {
  const found = []
  for (let at = text.indexOf(query); at !== -1; at = text.indexOf(query, at + query.length)) found.push({ from: at, to: at + query.length })
  return found
}

const queries = ["the", "Writers draft", "zebra"]
console.log(`${doc.childCount} top-level nodes, ${(text.length / 1e6).toFixed(2)} M characters of text`)
for (const query of queries) console.log(`"${query}": ${findMatches(doc, query).length} matches, the scan finds ${scan(query.toLowerCase()).length}`)
const rows = queries.map((query) => ({ name: `findMatches "${query}"`, peer: "indexOf scan", ...compare(() => findMatches(doc, query), () => scan(query.toLowerCase())) }))

// The first search in a document just opened (or just edited everywhere) folds its text first.
const copies = Array.from({ length: 6 }, () => documentSchema.nodeFromJSON(doc.toJSON()))
let copy = 0
rows.push({ name: `first search "the"`, peer: "indexOf scan", ...compare(() => findMatches(copies[copy++], "the"), () => scan("the"), { runs: 5, warmup: 1 }) })
report(rows)
