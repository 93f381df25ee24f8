/**
 * The ZIP writer of the Word and EPUB exports: every entry stored uncompressed, names in UTF-8, no ZIP64
 * records, so at most 65,535 entries and 32-bit sizes and offsets.
 */

/** One archive entry: its name and its bytes. */
export interface ZipEntry {
  readonly path: string
  readonly data: Uint8Array
}

const utf8 = new TextEncoder()

/** The UTF-8 bytes of a text. */
export function encodeUtf8(text: string): Uint8Array {
  return utf8.encode(text)
}

/** `text` with "&", "<", ">" and the double quote written as character references. */
export function escapeHtml(text: string): string {
  return text.replace(/[&<>"]/g, (c) => (c === "&" ? "&amp;" : c === "<" ? "&lt;" : c === ">" ? "&gt;" : "&quot;"))
}

let crcTable: Uint32Array | null = null

function table(): Uint32Array {
  if (crcTable) return crcTable
  crcTable = new Uint32Array(256)
  for (let n = 0; n < 256; n++) {
    let c = n
    for (let k = 0; k < 8; k++) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1
    crcTable[n] = c >>> 0
  }
  return crcTable
}

/** The CRC-32 of ZIP (reflected, polynomial 0xEDB88320) as an unsigned 32-bit value. */
export function crc32(bytes: Uint8Array): number {
  const t = table()
  let crc = 0xffffffff
  for (let i = 0; i < bytes.length; i++) crc = t[(crc ^ bytes[i]) & 0xff] ^ (crc >>> 8)
  return (crc ^ 0xffffffff) >>> 0
}

const maxEntries = 0xffff
const maxOffset = 0xffffffff
// 1 January 1980 in the MS-DOS date form; the time is 0.
const dosDate = 33
const utf8Names = 0x0800

/** Thrown when the entries do not fit an archive without ZIP64 records. */
export class ZipLimitError extends Error {
  constructor(message: string) {
    super(message)
    this.name = "ZipLimitError"
  }
}

/**
 * The archive of `entries`, in their order. Throws a `ZipLimitError` when there are more than 65,535
 * entries or a size or offset passes 32 bits: such an archive could not be read back.
 */
export function createZip(entries: readonly ZipEntry[]): Uint8Array {
  if (entries.length > maxEntries) throw new ZipLimitError(`An archive holds at most ${maxEntries} entries.`)
  const names = entries.map((entry) => encodeUtf8(entry.path))
  let localLength = 0
  let directoryLength = 0
  const offsets: number[] = []
  for (let i = 0; i < entries.length; i++) {
    if (names[i].length > 0xffff) throw new ZipLimitError(`The entry name "${entries[i].path.slice(0, 80)}…" is too long.`)
    offsets.push(localLength)
    localLength += 30 + names[i].length + entries[i].data.length
    directoryLength += 46 + names[i].length
  }
  if (localLength > maxOffset || directoryLength > maxOffset || localLength + directoryLength + 22 > maxOffset)
    throw new ZipLimitError("The archive would be larger than 4 GiB.")
  const crcs = entries.map((entry) => crc32(entry.data))

  const out = new Uint8Array(localLength + directoryLength + 22)
  const view = new DataView(out.buffer)
  let at = 0
  const u16 = (value: number) => {
    view.setUint16(at, value, true)
    at += 2
  }
  const u32 = (value: number) => {
    view.setUint32(at, value, true)
    at += 4
  }
  const bytes = (data: Uint8Array) => {
    out.set(data, at)
    at += data.length
  }

  // The fields from "version needed" to "extra field length", the same in both records of an entry.
  const commonFields = (i: number) => {
    u16(20)
    u16(utf8Names)
    u16(0)
    u16(0)
    u16(dosDate)
    u32(crcs[i])
    u32(entries[i].data.length)
    u32(entries[i].data.length)
    u16(names[i].length)
    u16(0)
  }

  entries.forEach((entry, i) => {
    u32(0x04034b50)
    commonFields(i)
    bytes(names[i])
    bytes(entry.data)
  })
  entries.forEach((_, i) => {
    u32(0x02014b50)
    u16(20)
    commonFields(i)
    u16(0)
    u16(0)
    u16(0)
    u32(0)
    u32(offsets[i])
    bytes(names[i])
  })
  u32(0x06054b50)
  u16(0)
  u16(0)
  u16(entries.length)
  u16(entries.length)
  u32(directoryLength)
  u32(localLength)
  u16(0)
  return out
}

// Code points XML 1.0 refuses: C0 controls but tab, LF and CR, U+FFFE, U+FFFF and lone surrogates.
const xmlForbidden = /[\u0000-\u0008\u000B\u000C\u000E-\u001F\uFFFE\uFFFF]|[\uD800-\uDBFF](?![\uDC00-\uDFFF])|(?<![\uD800-\uDBFF])[\uDC00-\uDFFF]/g

/** `text` without the characters XML 1.0 forbids, so the parts that hold it stay well-formed. */
export function stripXmlForbidden(text: string): string {
  return text.replace(xmlForbidden, "")
}
