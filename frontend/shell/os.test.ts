import { describe, expect, it } from "vitest"
import { detectOs, fileManagerNameFor, osDisplayNameFor } from "./os"

describe("detectOs", () => {
  it.each([
    ["Mozilla/5.0 (Macintosh; Intel Mac OS X 14_5) AppleWebKit/605.1.15", "macos"],
    ["Mozilla/5.0 (iPad; CPU OS 17_0 like Mac OS X)", "macos"],
    ["Mozilla/5.0 (iPhone; CPU iPhone OS 17_0)", "macos"],
    ["something MACINTOSH", "macos"],
    ["Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 Edg/126.0", "windows"],
    ["Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/605.1.15 (KHTML, like Gecko)", "linux"],
    ["Darwin-ish agent without the word", "linux"],
    ["", "linux"],
  ])("%s is %s", (agent, os) => {
    expect(detectOs(agent)).toBe(os)
  })

  it.each([
    ["macos", "Finder", "macOS"],
    ["windows", "File Explorer", "Windows"],
    ["linux", "file manager", "Linux"],
  ] as const)("%s names its file manager %s and itself %s", (os, manager, name) => {
    expect(fileManagerNameFor(os)).toBe(manager)
    expect(osDisplayNameFor(os)).toBe(name)
  })
})
