import { describe, expect, it } from "vitest"
import { basename, dirname, isInside, pathSeparator, rebasePath } from "./paths"

describe("pathSeparator", () => {
  it.each([
    ["C:\\Work\\a.vellor", "\\"],
    ["/home/ann/a.vellor", "/"],
    ["/odd\\name", "/"],
    ["relative/dir", "/"],
    ["relative\\dir", "\\"],
    ["", "/"],
  ])("%s joins with %s", (path, separator) => {
    expect(pathSeparator(path)).toBe(separator)
  })
})

describe("basename and dirname", () => {
  it.each([
    // path, basename, dirname
    ["C:\\Work\\a.vellor", "a.vellor", "C:\\Work"],
    ["/home/ann/a.vellor", "a.vellor", "/home/ann"],
    ["C:/Work\\mixed/a.md", "a.md", "C:/Work\\mixed"],
    ["/", "/", "/"],
    ["\\", "\\", "\\"],
    ["/a", "a", "/"],
    ["C:\\", "C:", "C:"],
    ["C:\\a", "a", "C:"],
    ["/home/ann/", "ann", "/home/ann"],
    ["D:\\notes\\\\", "notes", "D:\\notes\\"],
    ["a.vellor", "a.vellor", ""],
    ["", "", ""],
  ])("%s: base %s, directory %s", (path, base, directory) => {
    expect(basename(path)).toBe(base)
    expect(dirname(path)).toBe(directory)
  })
})

describe("isInside", () => {
  it.each([
    ["C:\\Work\\a.vellor", "C:\\Work\\", true],
    ["C:\\Work\\a.vellor", "C:\\Work", true],
    ["C:\\Work\\sub\\a.vellor", "C:\\Work", true],
    ["C:\\Work", "C:\\Work", true],
    ["C:\\Work", "C:\\Work\\", true],
    ["C:\\Workshop\\a.vellor", "C:\\Work", false],
    ["/home/ann/notes/a.md", "/home/ann", true],
    ["/home/anna/a.md", "/home/ann", false],
    ["/home/ann/a.md", "/home/ann//", true],
    ["/a.md", "/", true],
    ["/home", "/home/ann", false],
  ])("%s inside %s: %s", (path, folder, inside) => {
    expect(isInside(path, folder)).toBe(inside)
  })
})

describe("rebasePath", () => {
  it.each([
    ["/old/a/b.md", "/old", "/new", "/new/a/b.md"],
    ["/old", "/old", "/new", "/new"],
    ["/old/a.md", "/old/", "/new", "/new/a.md"],
    ["C:\\Old\\a.vellor", "C:\\Old", "D:\\New", "D:\\New\\a.vellor"],
    ["/older/a.md", "/old", "/new", "/older/a.md"],
    ["/elsewhere/a.md", "/old", "/new", "/elsewhere/a.md"],
  ])("%s from %s to %s is %s", (path, from, to, expected) => {
    expect(rebasePath(path, from, to)).toBe(expected)
  })
})
