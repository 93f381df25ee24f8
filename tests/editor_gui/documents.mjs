// Documents for the editor's GUI tests, written as the program's own containers, and read back from disk.
import { execFileSync } from "node:child_process"
import { writeFileSync } from "node:fs"
import { zipArchive } from "../gui/zip.mjs"

const words = ["manuscript", "river", "quiet", "lantern", "harbour", "letter", "winter", "garden", "morning", "stone", "window", "promise"]

/** The text of block `index` of a generated document: about `length` characters, unique to the block. */
export function blockText(index, length = 480) {
  let text = `Block ${index + 1}.`
  for (let i = 0; text.length < length; i++) text += ` ${words[(index * 7 + i * 3) % words.length]}`
  return text
}

/**
 * Writes a `.vellor` container of `blocks` blocks (a level-2 heading every 25th, paragraphs between), the
 * way the program packs one; answers the texts of the blocks.
 */
export function writeDocument(file, blocks, length = 480) {
  const body = {}
  const texts = []
  for (let index = 0; index < blocks; index++) {
    const text = index % 25 === 0 ? `Chapter ${index / 25 + 1}` : blockText(index, length)
    texts.push(text)
    body[`n${index + 1}`] = index % 25 === 0 ? { type: "heading-2", content: text } : text
  }
  const manifest = { format: "vellor", version: 1, app: "1.0.3" }
  writeFileSync(file, zipArchive({ "manifest.json": JSON.stringify(manifest), "document.json": JSON.stringify(body) }, { stored: true }))
  return texts
}

/** The text of every top-level block of the document file, in order; null when it cannot be read. */
export function blocksOnDisk(file) {
  let stored
  try {
    stored = JSON.parse(execFileSync("unzip", ["-p", file, "document.json"], { encoding: "utf8", maxBuffer: 64 << 20 }))
  } catch {
    return null
  }
  const keys = Object.keys(stored)
    .filter((key) => /^n\d+$/.test(key))
    .sort((a, b) => Number(a.slice(1)) - Number(b.slice(1)))
  return keys.map((key) => textOf(stored[key]))
}

function textOf(node) {
  if (typeof node === "string") return node
  if (!node || typeof node !== "object") return ""
  if (typeof node.text === "string") return node.text
  if (typeof node.content === "string") return node.content
  if (Array.isArray(node.content)) return node.content.map(textOf).join("")
  return ""
}
