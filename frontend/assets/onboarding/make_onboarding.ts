// Builds the onboarding assets beside this file from the Markdown texts here, with the program's own
// Markdown reader, document.json writer and ZIP writer: the welcome containers and instructions
// documents of every language, the ten pictures and the first-launch dialog's picture; the key names
// come from the shortcut table (keyNames.ts). Run `node make_onboarding.mjs` in this folder; the
// outputs are committed.
import { writeFileSync, readFileSync } from "node:fs"
import { deflateSync } from "node:zlib"
import { encodeDocumentJson } from "../../document/documentJson"
import { markdownToDocument } from "../../document/markdown"
import { createZip, crc32, encodeUtf8 } from "../../document/zip"
import { withKeyNames } from "./keyNames"

const here = process.argv[2]

function png(width: number, height: number, colourAt: (x: number, y: number) => readonly [number, number, number]): Uint8Array {
  const chunk = (type: string, data: Uint8Array) => {
    const out = new Uint8Array(12 + data.length)
    const view = new DataView(out.buffer)
    view.setUint32(0, data.length)
    out.set(encodeUtf8(type), 4)
    out.set(data, 8)
    view.setUint32(8 + data.length, crc32(out.subarray(4, 8 + data.length)))
    return out
  }
  const header = new Uint8Array(13)
  new DataView(header.buffer).setUint32(0, width)
  new DataView(header.buffer).setUint32(4, height)
  header.set([8, 2, 0, 0, 0], 8)
  const raw = new Uint8Array((width * 3 + 1) * height)
  for (let y = 0; y < height; y += 1) {
    for (let x = 0; x < width; x += 1) raw.set(colourAt(x, y), y * (width * 3 + 1) + 1 + x * 3)
  }
  const parts = [new Uint8Array([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]), chunk("IHDR", header), chunk("IDAT", deflateSync(raw)), chunk("IEND", new Uint8Array())]
  const out = new Uint8Array(parts.reduce((sum, part) => sum + part.length, 0))
  let offset = 0
  for (const part of parts) {
    out.set(part, offset)
    offset += part.length
  }
  return out
}

// A sketch of the program's window: title bar, explorer, a page of text lines, and one highlighted area.
function windowSketch(width: number, height: number, highlight: { x: number; y: number; w: number; h: number }) {
  const inside = (x: number, y: number, box: { x: number; y: number; w: number; h: number }) => x >= box.x * width && x < (box.x + box.w) * width && y >= box.y * height && y < (box.y + box.h) * height
  return png(width, height, (x, y) => {
    if (inside(x, y, highlight) && (x + y) % 1 === 0) {
      const edge = !inside(x - 2, y - 2, highlight) || !inside(x + 2, y + 2, highlight)
      if (edge) return [59, 130, 246]
    }
    if (y < height * 0.08) return [238, 240, 244]
    if (x < width * 0.24) return (y - Math.round(height * 0.14)) % Math.round(height * 0.07) < 4 && x > width * 0.03 && x < width * 0.19 && y > height * 0.12 ? [200, 204, 212] : [246, 247, 249]
    const line = (y - Math.round(height * 0.16)) % Math.round(height * 0.06)
    if (y > height * 0.14 && line < 5 && x > width * 0.3 && x < width * (0.9 - ((y * 7) % 13) / 100)) return [214, 218, 226]
    return inside(x, y, highlight) ? [239, 246, 255] : [255, 255, 255]
  })
}

const highlights = [
  { x: 0.0, y: 0.0, w: 1.0, h: 0.08 },
  { x: 0.0, y: 0.08, w: 0.24, h: 0.92 },
  { x: 0.24, y: 0.08, w: 0.76, h: 0.06 },
  { x: 0.28, y: 0.14, w: 0.66, h: 0.5 },
  { x: 0.3, y: 0.3, w: 0.34, h: 0.4 },
  { x: 0.34, y: 0.2, w: 0.44, h: 0.1 },
  { x: 0.3, y: 0.28, w: 0.6, h: 0.36 },
  { x: 0.36, y: 0.22, w: 0.42, h: 0.46 },
  { x: 0.38, y: 0.1, w: 0.42, h: 0.86 },
  { x: 0.3, y: 0.18, w: 0.4, h: 0.62 },
]
// The languages with their own onboarding documents besides English; each has "welcome.<language>.md"
// and "instructions.<language>.md" here, built into "vellor_welcome.<language>.vellor" and
// "document.<language>.json".
const languages = ["de", "es", "fr", "hi", "it", "ja", "ko", "pt", "ru", "zh"]

// The pictures and their widths, as the instructions name them; every translation names the same ones.
const pictures = (text: string) => [...text.matchAll(/instruct-(\d+)\.png" alt="[^"]*" width="(\d+)"/g)].map(([, number, width]) => [Number(number), Number(width)] as const)

const instructions = readFileSync(`${here}/instructions.md`, "utf8")
const widths = pictures(instructions)
if (widths.length !== 10) throw new Error(`instructions.md names ${widths.length} pictures, not 10`)
for (const [number, width] of widths) writeFileSync(`${here}/instruct-${number}.png`, windowSketch(width, Math.round(width * 0.62), highlights[number - 1]))
writeFileSync(`${here}/initial-app-frame.png`, windowSketch(480, 270, { x: 0.28, y: 0.14, w: 0.66, h: 0.5 }))

function writeDocuments(suffix: string, manifest: object) {
  const text = withKeyNames(readFileSync(`${here}/instructions${suffix}.md`, "utf8"))
  if (JSON.stringify(pictures(text)) !== JSON.stringify(widths)) throw new Error(`instructions${suffix}.md does not name the pictures of instructions.md`)
  writeFileSync(`${here}/document${suffix}.json`, encodeDocumentJson(markdownToDocument(text)))
  const welcome = encodeDocumentJson(markdownToDocument(withKeyNames(readFileSync(`${here}/welcome${suffix}.md`, "utf8"))))
  writeFileSync(`${here}/vellor_welcome${suffix}.vellor`, createZip([{ path: "manifest.json", data: encodeUtf8(JSON.stringify(manifest)) }, { path: "document.json", data: encodeUtf8(welcome) }]))
}

// Only the English welcome document records the Markdown it was made from.
writeDocuments("", { format: "vellor", version: 1, app: "1.0.3", source: { name: "vellor_welcome.md", modified: 0 } })
for (const language of languages) writeDocuments(`.${language}`, { format: "vellor", version: 1, app: "1.0.3" })
