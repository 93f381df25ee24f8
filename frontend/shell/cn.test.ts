import { describe, expect, it } from "vitest"
import { cn } from "./cn"

describe("cn", () => {
  it.each([
    [["px-2", "px-3"], "px-3"],
    [["text-main", "text-secondary"], "text-secondary"],
    [["text-secondary", "text-primary"], "text-primary"],
    [["text-xsm", "text-sm"], "text-sm"],
    [["text-xsm", "text-main"], "text-xsm text-main"],
    [["bg-secondary", "bg-primary"], "bg-primary"],
    [["bg-interactive", "hover:bg-interactive-active"], "bg-interactive hover:bg-interactive-active"],
    [["border-main", "border-primary"], "border-primary"],
    [["border-main", "border-2"], "border-main border-2"],
    [["shadow-m", "shadow-sm"], "shadow-sm"],
  ])("%j gives %s", (classes, expected) => {
    expect(cn(...classes)).toBe(expected)
  })

  it("drops falsy values and reads arrays and flag objects", () => {
    expect(cn("a", false, null, undefined, ["b", ["c"]], { d: true, e: false }, 0, "")).toBe("a b c d")
  })
})
