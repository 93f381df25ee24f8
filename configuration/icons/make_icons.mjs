// Draws the application icon (a white "V" on a rounded blue square) and writes it in the sizes and
// containers the packaging settings name. Run with `node make_icons.mjs` in this folder; the outputs are
// committed beside it.
import { writeFileSync } from "node:fs"
import { deflateSync } from "node:zlib"

const crcTable = Array.from({ length: 256 }, (_, n) => {
  let c = n
  for (let k = 0; k < 8; k++) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1
  return c >>> 0
})
function crc32(bytes) {
  let c = 0xffffffff
  for (const b of bytes) c = crcTable[(c ^ b) & 0xff] ^ (c >>> 8)
  return (c ^ 0xffffffff) >>> 0
}

function chunk(type, data) {
  const head = Buffer.alloc(8)
  head.writeUInt32BE(data.length, 0)
  head.write(type, 4, "latin1")
  const tail = Buffer.alloc(4)
  tail.writeUInt32BE(crc32(Buffer.concat([head.subarray(4), data])), 0)
  return Buffer.concat([head, data, tail])
}

function distanceToSegment(x, y, ax, ay, bx, by) {
  const dx = bx - ax, dy = by - ay
  const t = Math.max(0, Math.min(1, ((x - ax) * dx + (y - ay) * dy) / (dx * dx + dy * dy)))
  return Math.hypot(x - (ax + t * dx), y - (ay + t * dy))
}

// Colour of the point (u, v) of the unit square, or null outside the icon.
function colourAt(u, v) {
  const radius = 0.22, inset = Math.max(0, Math.abs(u - 0.5) - (0.5 - radius)) ** 2 + Math.max(0, Math.abs(v - 0.5) - (0.5 - radius)) ** 2
  if (inset > radius * radius) return null
  const stroke = Math.min(distanceToSegment(u, v, 0.29, 0.28, 0.5, 0.74), distanceToSegment(u, v, 0.71, 0.28, 0.5, 0.74))
  if (stroke < 0.075) return [255, 255, 255]
  return [Math.round(52 + 40 * v), Math.round(84 + 30 * v), Math.round(220 - 30 * v)]
}

function rgba(size) {
  const samples = 4, pixels = Buffer.alloc(size * size * 4)
  for (let y = 0; y < size; y++)
    for (let x = 0; x < size; x++) {
      const sum = [0, 0, 0, 0]
      for (let sy = 0; sy < samples; sy++)
        for (let sx = 0; sx < samples; sx++) {
          const colour = colourAt((x + (sx + 0.5) / samples) / size, (y + (sy + 0.5) / samples) / size)
          if (!colour) continue
          for (let i = 0; i < 3; i++) sum[i] += colour[i]
          sum[3] += 1
        }
      const at = (y * size + x) * 4
      for (let i = 0; i < 3; i++) pixels[at + i] = sum[3] ? Math.round(sum[i] / sum[3]) : 0
      pixels[at + 3] = Math.round((255 * sum[3]) / (samples * samples))
    }
  return pixels
}

function png(size) {
  const pixels = rgba(size), rows = Buffer.alloc(size * (size * 4 + 1))
  for (let y = 0; y < size; y++) pixels.copy(rows, y * (size * 4 + 1) + 1, y * size * 4, (y + 1) * size * 4)
  const header = Buffer.alloc(13)
  header.writeUInt32BE(size, 0)
  header.writeUInt32BE(size, 4)
  header.set([8, 6, 0, 0, 0], 8)  // 8-bit RGBA, not interlaced
  return Buffer.concat([Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]), chunk("IHDR", header),
    chunk("IDAT", deflateSync(rows, { level: 9 })), chunk("IEND", Buffer.alloc(0))])
}

function ico(sizes) {
  const images = sizes.map(png), header = Buffer.alloc(6 + 16 * sizes.length)
  header.writeUInt16LE(1, 2)
  header.writeUInt16LE(sizes.length, 4)
  let offset = header.length
  sizes.forEach((size, i) => {
    const entry = 6 + 16 * i
    header[entry] = size % 256
    header[entry + 1] = size % 256
    header.writeUInt16LE(1, entry + 4)
    header.writeUInt16LE(32, entry + 6)
    header.writeUInt32LE(images[i].length, entry + 8)
    header.writeUInt32LE(offset, entry + 12)
    offset += images[i].length
  })
  return Buffer.concat([header, ...images])
}

function icns(entries) {
  const parts = entries.map(([type, size]) => {
    const image = png(size), head = Buffer.alloc(8)
    head.write(type, 0, "latin1")
    head.writeUInt32BE(image.length + 8, 4)
    return Buffer.concat([head, image])
  })
  const head = Buffer.alloc(8)
  head.write("icns", 0, "latin1")
  head.writeUInt32BE(8 + parts.reduce((n, part) => n + part.length, 0), 4)
  return Buffer.concat([head, ...parts])
}

writeFileSync("32x32.png", png(32))
writeFileSync("128x128.png", png(128))
writeFileSync("128x128@2x.png", png(256))
// The first image is the default window icon, which the build extracts.
writeFileSync("icon.ico", ico([32, 16, 24, 48, 64, 256]))
writeFileSync("icon.icns", icns([["ic07", 128], ["ic08", 256], ["ic09", 512]]))
