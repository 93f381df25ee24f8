import { describe, expect, it, vi, afterEach } from "vitest"
import { installFakeShell, type FakeShell } from "../framework/testing"
import { aboutLines, versionInfoText } from "./AboutDialog"
import { formatDate, formatRelativeTime, pluralize } from "./dates"
import { normalizeLink, openExternalLink } from "./externalLinks"
import type { AppInfo } from "./installedVersion"

const minute = 60_000
const day = 24 * 60 * minute
const now = Date.UTC(2026, 11, 16, 12)
// 5 Jan 2026 at noon UTC: the same date in every time zone the tests may run in.
const installedAt = Date.UTC(2026, 0, 5, 12)

describe("dates and plurals", () => {
  it.each([
    [now - 30_000, "just now"],
    [now - 90_000, "1 min ago"],
    [now - 59 * minute, "59 min ago"],
    [now - 60 * minute, "1 hr ago"],
    [now - 23 * 60 * minute, "23 hr ago"],
    [now - day, "1 day ago"],
    [now - 3 * day, "3 days ago"],
    [now - 7 * day, "1 week ago"],
    [now - 14 * day, "2 weeks ago"],
    [now - 45 * day, "1 month ago"],
    [now - 330 * day, "11 months ago"],
    [now - 362 * day, "1 year ago"],
    [now - 800 * day, "2 years ago"],
    [now + 5 * minute, "just now"],
    [Number.NaN, "Unknown"],
  ])("formatRelativeTime(%s) is %s", (time, text) => {
    expect(formatRelativeTime(time, now)).toBe(text)
  })

  it.each([
    [installedAt, "Jan 5, 2026"],
    [Number.NaN, "Unknown"],
    [8.64e15 + 1, "Unknown"],
  ])("formatDate(%s) is %s", (time, text) => {
    expect(formatDate(time)).toBe(text)
  })

  it.each<[number, string, string | undefined, string]>([
    [1, "file", undefined, "file"],
    [1.5, "file", undefined, "file"],
    [-1, "file", undefined, "file"],
    [0, "file", undefined, "files"],
    [2, "file", undefined, "files"],
    [2, "child", "children", "children"],
  ])("pluralize(%s, %s, %s) is %s", (count, singular, plural, text) => {
    expect(pluralize(count, singular, plural)).toBe(text)
  })
})

describe("the About dialog's lines and version info", () => {
  const info: AppInfo = { name: "Vellora", version: "1.0.3", installedAt }
  it.each<{ desc: string; installed: AppInfo | null; upToDate: boolean; pending: { version: string } | null; lines: string[]; copied: string }>([
    {
      desc: "no update, no installation time",
      installed: { ...info, installedAt: null },
      upToDate: false,
      pending: null,
      lines: ["Vellora", "Version 1.0.3"],
      copied: "Vellora 1.0.3\nOS: Linux",
    },
    {
      desc: "up to date and installed",
      installed: info,
      upToDate: true,
      pending: null,
      lines: ["Vellora", "Version 1.0.3 (Latest)", "Installed Jan 5, 2026 (11 months ago)"],
      copied: "Vellora 1.0.3\nInstalled: Jan 5, 2026\nOS: Linux",
    },
    {
      desc: "an update pending",
      installed: info,
      upToDate: false,
      pending: { version: "1.1.0" },
      lines: ["Vellora", "Version 1.0.3", "Update to 1.1.0 ready to install"],
      copied: "Vellora 1.0.3\nInstalled: Jan 5, 2026\nUpdate available: 1.1.0\nOS: Linux",
    },
    {
      desc: "the application info unknown",
      installed: null,
      upToDate: false,
      pending: null,
      lines: ["Vellora", "Version unknown"],
      copied: "Vellora unknown\nOS: Linux",
    },
    {
      desc: "an empty name",
      installed: { name: "", version: "2.0.0", installedAt: null },
      upToDate: true,
      pending: null,
      lines: ["Vellora", "Version 2.0.0 (Latest)"],
      copied: "Vellora 2.0.0\nOS: Linux",
    },
  ])("$desc", ({ installed, upToDate, pending, lines, copied }) => {
    expect(aboutLines(installed, upToDate, pending, now)).toEqual(lines)
    expect(versionInfoText(installed, pending, "Linux")).toBe(copied)
  })
})

describe("links that leave the program", () => {
  it.each<[string, string | null]>([
    ["example.com/a", "https://example.com/a"],
    ["  https://example.com/page?q=1  ", "https://example.com/page?q=1"],
    ["HTTP://Example.com", "http://example.com/"],
    ["mailto:writer@example.com", "mailto:writer@example.com"],
    ["javascript:alert(1)", null],
    ["file:///etc/passwd", null],
    ["ftp://example.com/x", null],
    ["vellora://open", null],
    ["http://", null],
    ["https://exa mple.com", null],
    ["   ", null],
    ["", null],
  ])("normalizeLink(%j) is %j", (text, url) => {
    expect(normalizeLink(text)).toBe(url)
  })

  let shell: FakeShell | undefined
  afterEach(() => {
    shell?.uninstall()
    shell = undefined
  })

  it("openExternalLink hands an accepted address to the opener without waiting", () => {
    shell = installFakeShell({ "plugin:opener|open_url": () => new Promise(() => {}) })
    expect(openExternalLink("example.com")).toBe(true)
    expect(openExternalLink("javascript:void 0")).toBe(false)
    expect(shell.calls.map((call) => [call.command, call.args])).toEqual([["plugin:opener|open_url", { url: "https://example.com/" }]])
  })

  it("a refused open is logged, not thrown", async () => {
    shell = installFakeShell({
      "plugin:opener|open_url": () => {
        throw new Error("The address is not allowed.")
      },
    })
    const error = vi.spyOn(console, "error").mockImplementation(() => {})
    expect(openExternalLink("https://example.com")).toBe(true)
    await vi.waitFor(() => expect(error).toHaveBeenCalledWith("Couldn't open the link:", "The address is not allowed."))
    error.mockRestore()
  })
})
