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

// Find as the find bar runs it: the query set in an editor state, and the highlights the view then draws;
// then stepping to the next match and typing a letter with the query open, which take the highlights over.
const { EditorState } = await import("../../frontend/node_modules/prosemirror-state/dist/index.js")
const { findReplaceKey, findReplacePlugin, replaceAllMatches } = await import("../../frontend/editor/plugins/findReplace.ts")
const plugin = findReplacePlugin()
const highlights = (state) => plugin.props.decorations.call(plugin, state)
const withQuery = (query) => {
  const state = EditorState.create({ doc: documentSchema.nodeFromJSON(doc.toJSON()), plugins: [plugin] })
  const searched = state.apply(state.tr.setMeta(findReplaceKey, { type: "set-query", query }))
  highlights(searched)
  return searched
}
const barRows = []
for (const [query, runs] of [["Writers draft", 11], ["the", 3]]) {
  const fresh = Array.from({ length: runs + 1 }, () => EditorState.create({ doc: documentSchema.nodeFromJSON(doc.toJSON()), plugins: [plugin] }))
  let turn = 0
  barRows.push({
    name: `"${query}" with highlights, first`,
    peer: "indexOf scan",
    ...compare(() => highlights(fresh[turn].apply(fresh[turn++].tr.setMeta(findReplaceKey, { type: "set-query", query }))), () => scan(query.toLowerCase()), { runs, warmup: 1 }),
  })
  const searched = withQuery(query)
  let step = 0
  barRows.push({
    name: `"${query}" next match`,
    peer: "indexOf scan",
    ...compare(() => highlights(searched.apply(searched.tr.setMeta(findReplaceKey, { type: "set-active-index", activeIndex: ++step }))), () => scan(query.toLowerCase())),
  })
  barRows.push({
    name: `"${query}" a letter typed`,
    peer: "indexOf scan",
    ...compare(() => highlights(searched.apply(searched.tr.insertText("x", 3))), () => scan(query.toLowerCase())),
  })
}
report(barRows)

// Replace all as the find bar runs it, on a fresh copy each run with the query already set: the
// replacements in one transaction, applied to a state with history, where find searches the result again.
const { history } = await import("../../frontend/node_modules/prosemirror-history/dist/index.js")
const replaceRows = []
for (const [query, text, runs] of [["Writers draft", "Authors write", 7], ["the", "that", 3]]) {
  const views = Array.from({ length: runs + 1 }, () => {
    const state = EditorState.create({ doc: documentSchema.nodeFromJSON(doc.toJSON()), plugins: [history(), plugin] })
    const view = { state: state.apply(state.tr.setMeta(findReplaceKey, { type: "set-query", query })), dispatch: (tr) => (view.state = view.state.apply(tr)) }
    return view
  })
  let turn = 0
  const replaceAll = () => {
    replaceAllMatches(views[turn], text)
    views[turn++] = null
  }
  replaceRows.push({ name: `replace all "${query}"`, peer: "indexOf scan", ...compare(replaceAll, () => scan(query.toLowerCase()), { runs, warmup: 1 }) })
}
report(replaceRows)
