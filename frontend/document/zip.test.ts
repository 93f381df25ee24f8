import { execFileSync } from "node:child_process"
import { mkdtempSync, rmSync, writeFileSync } from "node:fs"
import { tmpdir } from "node:os"
import { join } from "node:path"
import { describe, expect, it } from "vitest"
import { crc32, createZip, encodeUtf8, escapeHtml, stripXmlForbidden, ZipLimitError } from "./zip"
import { readZip } from "./zipTesting"

describe("crc32", () => {
  it.each([
    ["", 0],
    ["123456789", 0xcbf43926],
    ["The quick brown fox jumps over the lazy dog", 0x414fa339],
  ])("of %j is %i", (text, crc) => {
    expect(crc32(encodeUtf8(text))).toBe(crc)
  })
})

describe("createZip", () => {
  it("writes an archive of no entries as the 22-byte end record alone", () => {
    expect(Array.from(createZip([]))).toEqual([0x50, 0x4b, 0x05, 0x06, ...new Array(18).fill(0)])
  })

  it("lays out the local header, the directory record and the end record byte for byte", () => {
    const data = encodeUtf8("hi")
    const archive = createZip([{ path: "é.txt", data }])
    const view = new DataView(archive.buffer)
    const name = encodeUtf8("é.txt")
    // Local header.
    expect([view.getUint32(0, true), view.getUint16(4, true), view.getUint16(6, true), view.getUint16(8, true)]).toEqual([
      0x04034b50, 20, 0x0800, 0,
    ])
    expect([view.getUint16(10, true), view.getUint16(12, true), view.getUint32(14, true)]).toEqual([0, 33, crc32(data)])
    expect([view.getUint32(18, true), view.getUint32(22, true), view.getUint16(26, true), view.getUint16(28, true)]).toEqual([
      2, 2, name.length, 0,
    ])
    expect(Array.from(archive.subarray(30, 30 + name.length))).toEqual(Array.from(name))
    expect(Array.from(archive.subarray(30 + name.length, 32 + name.length))).toEqual(Array.from(data))
    // Directory record.
    const dir = 32 + name.length
    expect(view.getUint32(dir, true)).toBe(0x02014b50)
    expect([4, 6, 8, 10, 12, 14].map((o) => view.getUint16(dir + o, true))).toEqual([20, 20, 0x0800, 0, 0, 33])
    expect([16, 20, 24].map((o) => view.getUint32(dir + o, true))).toEqual([crc32(data), 2, 2])
    expect([28, 30, 32, 34, 36].map((o) => view.getUint16(dir + o, true))).toEqual([name.length, 0, 0, 0, 0])
    expect([38, 42].map((o) => view.getUint32(dir + o, true))).toEqual([0, 0])
    // End record.
    const end = dir + 46 + name.length
    expect(archive.length).toBe(end + 22)
    expect(view.getUint32(end, true)).toBe(0x06054b50)
    expect([4, 6, 8, 10].map((o) => view.getUint16(end + o, true))).toEqual([0, 0, 1, 1])
    expect([view.getUint32(end + 12, true), view.getUint32(end + 16, true), view.getUint16(end + 20, true)]).toEqual([
      46 + name.length,
      dir,
      0,
    ])
  })

  it("makes archives that unzip reads back whole, in entry order", () => {
    const entries = [
      { path: "mimetype", data: encodeUtf8("application/epub+zip") },
      { path: "folder/Ünïcode name.xml", data: encodeUtf8("<a>ß</a>") },
      { path: "empty", data: new Uint8Array() },
      { path: "bytes.bin", data: Uint8Array.from({ length: 70000 }, (_, i) => (i * 7) & 0xff) },
    ]
    const archive = createZip(entries)
    expect(readZip(archive).map((e) => e.path)).toEqual(entries.map((e) => e.path))
    const folder = mkdtempSync(join(tmpdir(), "vellora-zip-"))
    try {
      const file = join(folder, "a.zip")
      writeFileSync(file, archive)
      // unzip checks every CRC; it reads names of archives made on MS-DOS as code page 437, so the
      // contents are compared through entries with ASCII names, and the UTF-8 name through our reader.
      execFileSync("unzip", ["-t", "-q", file])
      for (const entry of entries.filter((e) => /^[ -~]+$/.test(e.path)))
        expect(Buffer.compare(execFileSync("unzip", ["-p", file, entry.path], { maxBuffer: 1 << 24 }), Buffer.from(entry.data))).toBe(0)
      expect(readZip(archive)[1].path).toBe("folder/Ünïcode name.xml")
    } finally {
      rmSync(folder, { recursive: true, force: true })
    }
  })

  it("refuses what an archive without 64-bit records cannot hold", () => {
    const empty = new Uint8Array()
    expect(() => createZip(Array.from({ length: 65536 }, (_, i) => ({ path: `e${i}`, data: empty })))).toThrow(ZipLimitError)
    expect(createZip(Array.from({ length: 65535 }, (_, i) => ({ path: `e${i}`, data: empty }))).length).toBeGreaterThan(0)
    const huge = { length: 2 ** 32 } as unknown as Uint8Array
    expect(() => createZip([{ path: "big", data: huge }])).toThrow(ZipLimitError)
  }, 60000)
})

describe("text helpers", () => {
  it("escapes the four characters of markup", () => {
    expect(escapeHtml(`a & b < c > d "e" 'f'`)).toBe("a &amp; b &lt; c &gt; d &quot;e&quot; 'f'")
  })

  it.each([
    ["tab, line feed and carriage return stay", "a\tb\nc\rd", "a\tb\nc\rd"],
    ["other C0 controls go", "a\u0000b\u0001c\u0008d\u000be\u000cf\u001fg", "abcdefg"],
    ["U+FFFE and U+FFFF go", "a\ufffeb\uffffc", "abc"],
    ["lone surrogates go, pairs stay", "a\ud800b\udc00c😀", "abc😀"],
    ["a high surrogate at the end goes", "a\ud83d", "a"],
  ])("drops what XML 1.0 forbids: %s", (_, text, expected) => {
    expect(stripXmlForbidden(text)).toBe(expected)
  })
})
