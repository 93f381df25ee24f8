import { describe, expect, it } from "vitest"
import { formatShareMarkerLine, parseShareMarkerLine, readShare, toShareRecord, type Share } from "./share"

describe("share marker line", () => {
  it.each([
    ["a plain path", "notes/plan.md"],
    ["blanks", "My Documents/Road trip plan.md"],
    ["double and single quotes", `say "hi" it's.md`],
    ["non-ASCII letters and an emoji", "Überlegungen/日本語 ✓ 🚀.md"],
    ["a comment end", "a-->b/--> c.md"],
    ["percent signs and escapes", "100% done %41 %zz.md"],
    ["line breaks and tabs", "a\nb\r\nc\td.md"],
    ["an empty path", ""],
  ])("writes and reads back %s", (_name, path) => {
    const body = "# Title\n\nText -->\n"
    const text = formatShareMarkerLine(body, { docId: "k57abc_-Z9", path })
    // One printable ASCII line with two quoted values, whose only comment end is its own.
    const [line] = text.split("\n")
    expect(line).toMatch(/^[\x20-\x7e]+$/)
    expect(line.match(/"/g)).toHaveLength(4)
    expect(line.indexOf("-->")).toBe(line.length - 3)
    expect(parseShareMarkerLine(text)).toEqual({ marker: { docId: "k57abc_-Z9", path }, body })
  })

  it("writes the line in its fixed form, without the page style", () => {
    const share: Share = { docId: "d1", path: "a b/ü.md", pageStyle: "note" }
    expect(formatShareMarkerLine("body", share)).toBe(
      '<!-- vellor:share id="d1" path="a%20b%2F%C3%BC.md" -->\nbody',
    )
  })

  it("leaves the body unchanged without a marker", () => {
    expect(formatShareMarkerLine("# x\n", null)).toBe("# x\n")
  })

  it.each([
    ["a line feed", '<!-- vellor:share id="d" path="p" -->\nbody', "body"],
    ["a carriage return and line feed", '<!-- vellor:share id="d" path="p" -->\r\nbody', "body"],
    ["trailing spaces and tabs", '<!-- vellor:share id="d" path="p" --> \t\nbody', "body"],
    ["no line break at the end of the text", '<!-- vellor:share id="d" path="p" -->', ""],
    ["the body on the same line", '<!-- vellor:share id="d" path="p" -->body', "body"],
    ["a blank line after the marker", '<!-- vellor:share id="d" path="p" -->\n\nbody', "\nbody"],
    ["no blanks around the keyword and the end", '<!--vellor:share id="d" path="p"-->\nbody', "body"],
    ["several blanks and line breaks", '<!--  \tvellor:share \n id="d"\t\tpath="p"  -->\nbody', "body"],
  ])("reads a marker followed by %s", (_name, text, body) => {
    expect(parseShareMarkerLine(text)).toEqual({ marker: { docId: "d", path: "p" }, body })
  })

  it.each([
    ["an empty text", ""],
    ["a text without a marker", "# Title\n"],
    ["a marker that is not the first line", '\n<!-- vellor:share id="d" path="p" -->\nbody'],
    ["a marker after a blank", ' <!-- vellor:share id="d" path="p" -->\nbody'],
    ["another comment", "<!-- vellor-suggestion:insert:a -->\nbody"],
    ["a truncated percent escape", '<!-- vellor:share id="d" path="a%2" -->\nbody'],
    ["an invalid percent escape", '<!-- vellor:share id="d" path="%zz" -->\nbody'],
    ["a percent escape of invalid UTF-8", '<!-- vellor:share id="d" path="%C3" -->\nbody'],
    ["an empty id", '<!-- vellor:share id="" path="p" -->\nbody'],
    ["an id with a dot", '<!-- vellor:share id="a.b" path="p" -->\nbody'],
    ["an id with a blank", '<!-- vellor:share id="a b" path="p" -->\nbody'],
    ["the keys in the other order", '<!-- vellor:share path="p" id="d" -->\nbody'],
    ["no blank before id", '<!-- vellor:shareid="d" path="p" -->\nbody'],
    ["no blank between the keys", '<!-- vellor:share id="d"path="p" -->\nbody'],
    ["single quotes", "<!-- vellor:share id='d' path='p' -->\nbody"],
    ["an unquoted path", '<!-- vellor:share id="d" path=p -->\nbody'],
    ["a quote inside the path", '<!-- vellor:share id="d" path="a"b" -->\nbody'],
    ["an extra attribute", '<!-- vellor:share id="d" path="p" style="note" -->\nbody'],
    ["no comment end", '<!-- vellor:share id="d" path="p"\nbody'],
    ["a keyword in upper case", '<!-- VELLOR:SHARE id="d" path="p" -->\nbody'],
  ])("reads no marker from %s and keeps the whole text", (_name, text) => {
    expect(parseShareMarkerLine(text)).toEqual({ marker: null, body: text })
  })
})

describe("share record through the document commands", () => {
  it.each([
    ["no page style", { docId: "a", path: "p" }, '{"docId":"a","path":"p"}'],
    ["a null page style", { docId: "a", path: "p", pageStyle: null }, '{"docId":"a","path":"p"}'],
    ["a page style", { pageStyle: "note", path: "p", docId: "a" }, '{"docId":"a","path":"p","pageStyle":"note"}'],
    ["an unknown page style", { docId: "a", path: "p", pageStyle: "poster" }, '{"docId":"a","path":"p","pageStyle":"poster"}'],
    ["empty texts", { docId: "", path: "", pageStyle: "" }, '{"docId":"","path":"","pageStyle":""}'],
  ])("writes a record with %s with its keys in order", (_name, share, json) => {
    expect(JSON.stringify(toShareRecord(share))).toBe(json)
  })

  it("writes null for no record, which removes a stored one", () => {
    expect(toShareRecord(null)).toBeNull()
  })

  it("drops keys the record does not know", () => {
    const share: Share = Object.assign({ docId: "a", path: "p" }, { extra: [1] })
    expect(JSON.stringify(toShareRecord(share))).toBe('{"docId":"a","path":"p"}')
  })

  it.each([
    ["null", null, null],
    ["nothing", undefined, null],
    ["a record", { docId: "a", path: "p" }, { docId: "a", path: "p" }],
    ["a null page style", { docId: "a", path: "p", pageStyle: null }, { docId: "a", path: "p" }],
    [
      "keys in any order with an unknown one",
      { pageStyle: "note", path: "p", docId: "a", extra: [1, { x: 2 }] },
      { docId: "a", path: "p", pageStyle: "note" },
    ],
  ])("reads %s", (_name, value, share) => {
    expect(readShare(value)).toEqual(share)
  })

  it.each([
    ["an empty object", {}, "missing field `docId`"],
    ["an object without a path", { docId: "a" }, "missing field `path`"],
    ["an object without a docId", { path: "p" }, "missing field `docId`"],
    ["a number as docId", { docId: 1, path: "p" }, "expected a string"],
    ["a null path", { docId: "a", path: null }, "expected a string"],
    ["a number as page style", { docId: "a", path: "p", pageStyle: 3 }, "expected a string"],
    ["a text", "a", "expected struct Share"],
    ["an array", ["a", "p"], "expected struct Share"],
  ])("refuses %s", (_name, value, message) => {
    expect(() => readShare(value)).toThrow(message)
  })

  it("reads back what it writes", () => {
    const share = { docId: "a", path: "dir/x.vellor", pageStyle: "article" }
    expect(readShare(JSON.parse(JSON.stringify(toShareRecord(share))))).toEqual(share)
  })
})
