// document.json codec against JSON.parse and JSON.stringify of the same text, on a 300-page document of
// about 5 MB. Run: node bench/document/codec.mjs
import { compare, report } from "./measure.mjs"

const { sampleDocument } = await import("./sampleDocument.mjs")
const { decodeDocumentJson, encodeDocumentJson, toEditorDocument } = await import("../../frontend/document/documentJson.ts")

const doc = sampleDocument(300)
const text = encodeDocumentJson(doc)
const value = JSON.parse(text)
console.log(`300 pages, ${doc.childCount} top-level nodes, ${(text.length / 1e6).toFixed(2)} MB of document.json`)

report([
  { name: "encodeDocumentJson", peer: "JSON.stringify", ...compare(() => encodeDocumentJson(doc), () => JSON.stringify(value)) },
  { name: "decodeDocumentJson", peer: "JSON.parse", ...compare(() => decodeDocumentJson(text), () => JSON.parse(text)) },
  { name: "toEditorDocument (with the schema)", peer: "JSON.parse", ...compare(() => toEditorDocument(text, "k"), () => JSON.parse(text)) },
])
