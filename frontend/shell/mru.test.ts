import { describe, expect, it } from "vitest"
import { moveToFront, nextActive, rebaseAll, removeItem } from "./mru"

describe("most-recently-used lists", () => {
  it.each([
    [["a", "b", "c"], "c", ["c", "a", "b"]],
    [["a", "b", "c"], "a", ["a", "b", "c"]],
    [["a", "b"], "z", ["z", "a", "b"]],
    [["a", "b"], "", ["a", "b"]],
  ])("moveToFront(%j, %j) is %j", (list, item, expected) => {
    expect(moveToFront(list, item)).toEqual(expected)
  })

  it("removeItem drops every copy and leaves the input alone", () => {
    const list = ["a", "b", "a"]
    expect(removeItem(list, "a")).toEqual(["b"])
    expect(list).toEqual(["a", "b", "a"])
  })

  it("rebaseAll moves only the entries inside the old folder", () => {
    expect(rebaseAll(["/p/old/a.md", "/p/older/b.md", "/p/old"], "/p/old", "/p/new")).toEqual(["/p/new/a.md", "/p/older/b.md", "/p/new"])
  })

  it.each([
    // mru, closing, active, remaining, next
    [["b", "c", "a"], "a", "b", ["b", "c"], "b"],
    [["a", "c", "b"], "a", "a", ["b", "c"], "c"],
    [["a", "gone", "b"], "a", "a", ["b", "c"], "b"],
    [["a"], "a", "a", ["c", "b"], "c"],
    [["a"], "a", "a", [], ""],
  ])("nextActive(%j, %s, %s, %j) is %j", (mru, closing, active, remaining, next) => {
    expect(nextActive(mru, closing, active, remaining)).toBe(next)
  })
})
