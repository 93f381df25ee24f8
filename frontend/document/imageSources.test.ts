import { afterEach, describe, expect, it, vi } from "vitest"
import {
  assetRef,
  assetUrl,
  base64ToBytes,
  bytesToDataUrl,
  parseAssetRef,
  parseAssetUrl,
  readImageSource,
} from "./imageSources"

const hash = "0123456789abcdef".repeat(4)
const key = "0f".repeat(16)
const name = `${hash}.png`

describe("image addresses", () => {
  it("writes the Linux form and reads back both forms", () => {
    expect(assetUrl({ key, name })).toBe(`vellora-asset://localhost/${key}%2F${name}`)
    for (const url of [
      `vellora-asset://localhost/${key}%2F${name}`,
      `http://vellora-asset.localhost/${key}%2F${name}`,
      `https://vellora-asset.localhost/${key}%2f${name}`,
      `vellora-asset://localhost//${key}/${name}?v=1`,
    ]) {
      expect(parseAssetUrl(url), url).toEqual({ key, name })
    }
  })

  it.each([
    ["a path of three segments", `vellora-asset://localhost/${key}%2Fextra%2F${name}`],
    ["an upper-case hex digit in the name", `vellora-asset://localhost/${key}%2F${hash.toUpperCase()}.png`],
    ["an empty key", `vellora-asset://localhost/%2F${name}`],
    ["another scheme", `https://example.com/${key}%2F${name}`],
    ["plain local host", `http://localhost/${key}%2F${name}`],
    ["a broken percent escape", `vellora-asset://localhost/${key}%2F${name}%E0%A4%A`],
    ["no URL at all", `${key}/${name}`],
  ])("rejects %s", (_name, url) => {
    expect(parseAssetUrl(url)).toBeNull()
  })

  it.each([
    [assetRef(name), name],
    [`assets/${hash}.abcdefgh`, `${hash}.abcdefgh`],
    [`assets/${hash}.abcdefghi`, null],
    [`assets/${hash}.`, null],
    [`assets/${hash.slice(1)}.png`, null],
    [`assets/../${hash}.png`, null],
    [`./assets/${name}`, null],
    [`assets/${hash}.PNG`, null],
  ])("reads the stored reference %j as %j", (text, expected) => {
    expect(parseAssetRef(text)).toBe(expected)
  })
})

describe("readImageSource", () => {
  afterEach(() => vi.unstubAllGlobals())

  it.each([
    ["data:image/png;base64,AQID", ["png"], { mediaType: "image/png", extension: "png", data: [1, 2, 3] }],
    ["data:image/jpeg;base64,AQID", ["jpg"], { mediaType: "image/jpeg", extension: "jpg", data: [1, 2, 3] }],
    ["data:image/jpeg;base64,AQID", ["jpeg"], null],
    ["data:image/svg+xml;base64,AQID", ["png"], null],
    ["data:text/plain;base64,AQID", ["png"], null],
    ["data:image/png,raw", ["png"], null],
    ["data:image/png;charset=x;base64,AQID", ["png"], null],
    ["data:image/png;base64,***", ["png"], null],
    ["https://example.com/a.png", ["png"], null],
  ])("reads %s with %j", async (source, extensions, expected) => {
    const result = await readImageSource(source, extensions)
    expect(result && { ...result, data: Array.from(result.data) }).toEqual(expected)
  })

  it("fetches an image address, giving null for a failed response or a refused extension", async () => {
    const fetched: string[] = []
    vi.stubGlobal("fetch", async (url: string) => {
      fetched.push(url)
      return url.includes("gone") ? new Response("", { status: 404 }) : new Response(new Uint8Array([9, 8]))
    })
    const address = assetUrl({ key, name: `${hash}.jpeg` })
    const result = await readImageSource(address, ["jpeg"])
    expect(result && { ...result, data: Array.from(result.data) }).toEqual({ mediaType: "image/jpeg", extension: "jpeg", data: [9, 8] })
    expect(await readImageSource(assetUrl({ key: "gone", name }), ["png"])).toBeNull()
    expect(await readImageSource(address, ["png"])).toBeNull()
    expect(fetched).toEqual([address, assetUrl({ key: "gone", name })])
  })

  it("gives null when the fetch itself fails", async () => {
    vi.stubGlobal("fetch", async () => {
      throw new TypeError("Load failed")
    })
    expect(await readImageSource(assetUrl({ key, name }), ["png"])).toBeNull()
  })
})

describe("bytesToDataUrl", () => {
  it("round-trips large images through base64ToBytes", () => {
    const bytes = new Uint8Array(100_001).map((_, i) => (i * 31) % 256)
    const url = bytesToDataUrl(bytes, "image/png")
    expect(url.startsWith("data:image/png;base64,")).toBe(true)
    expect(base64ToBytes(url.slice("data:image/png;base64,".length))).toEqual(bytes)
    // Comparing 100 000 bytes one by one takes seconds on a busy machine.
  }, 60_000)

  it("falls back to application/octet-stream", () => {
    expect(bytesToDataUrl(new Uint8Array([104, 105]))).toBe("data:application/octet-stream;base64,aGk=")
  })
})
