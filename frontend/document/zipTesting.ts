/**
 * A reader of archives for the tests: the stored ones our writers make and the deflated ones of other
 * programs' Word files; entries by name, in their order.
 */
import { inflateRawSync } from "node:zlib"

export interface StoredEntry {
  readonly path: string
  readonly data: Uint8Array
  readonly localOffset: number
}

const utf8 = new TextDecoder("utf-8", { fatal: true })

export function readZip(archive: Uint8Array): StoredEntry[] {
  const view = new DataView(archive.buffer, archive.byteOffset, archive.byteLength)
  const end = archive.length - 22
  if (view.getUint32(end, true) !== 0x06054b50) throw new Error("no end record")
  const count = view.getUint16(end + 10, true)
  let at = view.getUint32(end + 16, true)
  const entries: StoredEntry[] = []
  for (let i = 0; i < count; i++) {
    if (view.getUint32(at, true) !== 0x02014b50) throw new Error(`no directory record ${i}`)
    const method = view.getUint16(at + 10, true)
    const size = view.getUint32(at + 20, true)
    const nameLength = view.getUint16(at + 28, true)
    const localOffset = view.getUint32(at + 42, true)
    const path = utf8.decode(archive.subarray(at + 46, at + 46 + nameLength))
    const dataStart = localOffset + 30 + view.getUint16(localOffset + 26, true) + view.getUint16(localOffset + 28, true)
    const stored = archive.subarray(dataStart, dataStart + size)
    entries.push({ path, data: method === 8 ? new Uint8Array(inflateRawSync(stored)) : stored, localOffset })
    at += 46 + nameLength
  }
  return entries
}

/** The text of one entry, or an error naming the entries there are. */
export function entryText(entries: readonly StoredEntry[], path: string): string {
  const entry = entries.find((e) => e.path === path)
  if (!entry) throw new Error(`no entry ${path} among ${entries.map((e) => e.path).join(", ")}`)
  return utf8.decode(entry.data)
}

/** Parses XML and fails on anything that is not well-formed. */
export function parseXml(text: string): Document {
  const parsed = new DOMParser().parseFromString(text, "application/xml")
  const error = parsed.getElementsByTagName("parsererror")[0]
  if (error) throw new Error(`not well-formed: ${error.textContent}`)
  return parsed
}
