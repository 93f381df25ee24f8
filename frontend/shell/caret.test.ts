import { afterEach, describe, expect, it } from "vitest"
import { isCaretTracked } from "./caret"

afterEach(() => {
  document.body.innerHTML = ""
})

describe("isCaretTracked", () => {
  it.each([
    ['<input type="text">', true],
    ["<input>", true],
    ['<input type="password">', true],
    ['<input type="search">', true],
    ['<input type="number">', true],
    ['<input type="email">', true],
    ['<input type="checkbox">', false],
    ['<input type="date">', false],
    ['<input type="text" readonly>', false],
    ['<input type="text" disabled>', false],
    ["<textarea></textarea>", true],
    ["<textarea readonly></textarea>", false],
    ["<button>b</button>", false],
  ])("%s: %s", (html, tracked) => {
    document.body.innerHTML = html
    expect(isCaretTracked(document.body.firstElementChild)).toBe(tracked)
  })

  it("tracks an editable element, but not one inside the editor", () => {
    document.body.innerHTML = '<div id="plain" contenteditable="true"></div><div class="ProseMirror" contenteditable="true"><p id="inside">x</p></div>'
    // jsdom reports no editability, so stand in for what a browser reports.
    for (const element of document.querySelectorAll<HTMLElement>("[contenteditable], #inside")) Object.defineProperty(element, "isContentEditable", { value: true })
    expect(isCaretTracked(document.getElementById("plain"))).toBe(true)
    expect(isCaretTracked(document.getElementById("inside"))).toBe(false)
  })
})
