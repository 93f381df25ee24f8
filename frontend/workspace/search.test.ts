import { afterEach, beforeEach, describe, expect, it, vi } from "vitest"
import { encodeDocumentJson } from "../document"
import { b } from "../document/testing"
import { highlightParts, previewOfLine, searchProject, searchStatusText, type SearchMatch } from "./search"
import { installFakeFileSystem, type FakeFileSystem } from "./testing/fakeFileSystem"

const root = "/p"
let disk: FakeFileSystem
// The `document.json` texts that `peek_document` gives, by path; other `.vellor` files give null.
let documents: Map<string, string | Error>

beforeEach(() => {
  disk = installFakeFileSystem()
  documents = new Map()
  disk.folder(root)
  disk.on("peek_document", (args) => peekAnswer((args as { path: string }).path))
  // The native look keeps every document unless a test narrows it.
  disk.on("search_documents", (args) => (args as { paths: string[] }).paths)
})

afterEach(() => {
  disk.uninstall()
  vi.restoreAllMocks()
})

function peekAnswer(path: string) {
  const found = documents.get(path)
  if (found instanceof Error) throw found
  return found ?? null
}

function files(entries: Record<string, string>) {
  for (const [path, text] of Object.entries(entries)) disk.file(`${root}/${path}`, text)
}

function vellor(path: string, json: string | Error) {
  disk.file(`${root}/${path}`, "PK\u0003\u0004\0zip bytes")
  documents.set(`${root}/${path}`, json)
}

// Listing `folder` fails as it does without permission.
function refuseListing(folder: string) {
  const listing = disk.commands["plugin:fs|read_dir"]
  disk.on("plugin:fs|read_dir", (args, options) => {
    if ((args as { path: string }).path === folder) throw new Error("Permission denied")
    return listing(args, options)
  })
}

const found = (matches: readonly SearchMatch[]) => matches.map((match) => match.path.slice(root.length + 1))
const calls = (command: string) => disk.shell.calls.filter((call) => call.command === command).length

describe("searchProject", () => {
  it("lists name matches before content matches, each group in the order found", async () => {
    files({ "a.md": "a plan for later", "Plan.md": "nothing", "sub/b.md": "no", "sub/plans.md": "", "sub/c.md": "the PLAN" })
    disk.folder(`${root}/sub/Planning`)
    const outcome = await searchProject(root, "plan")
    expect(found(outcome.matches)).toEqual(["Plan.md", "sub/plans.md", "sub/Planning", "a.md", "sub/c.md"])
    expect(outcome.truncated).toBe(false)
    expect(outcome.matches.find((match) => match.name === "Planning")).toMatchObject({ isDirectory: true, nameMatch: true, preview: null, line: null, contentMatches: 0 })
    expect(outcome.matches.find((match) => match.name === "a.md")).toMatchObject({ isDirectory: false, nameMatch: false, preview: "a plan for later", line: 1, contentMatches: 1 })
  })

  it.each([
    ["x", ["xy.md"], "names only"],
    ["xy", ["xy.md", "body.md"], "names and contents"],
    ["   ", [], "nothing"],
    [" XY ", ["xy.md", "body.md"], "the trimmed needle in any case"],
  ])("a query of %j finds %j (%s)", async (query, expected) => {
    files({ "xy.md": "", "body.md": "has xy inside" })
    expect(found((await searchProject(root, query)).matches)).toEqual(expected)
  })

  it("starts no walk for an empty needle", async () => {
    expect(await searchProject(root, " \t ")).toEqual({ matches: [], truncated: false })
    expect(calls("plugin:fs|read_dir")).toBe(0)
  })

  it("matches names and lines in NFC, whatever form the query is typed in", async () => {
    files({ "Caf\u00e9.md": "", "notes.md": "un caf\u0065\u0301 noir" })
    expect(found((await searchProject(root, "CAFE\u0301")).matches)).toEqual(["Café.md", "notes.md"])
  })

  it("counts matching lines, each line once, from a document's blocks and a text's lines", async () => {
    vellor("Draft.vellor", encodeDocumentJson(b.doc(b.h1("The Harbour"), b.p("quiet"), b.p("a harbour, and another harbour"))))
    files({ "notes.md": "first\r\nharbour harbour\r\nharbour\nlast" })
    const { matches } = await searchProject(root, "harbour")
    expect(matches.map(({ name, line, contentMatches, preview }) => ({ name, line, contentMatches, preview }))).toEqual([
      { name: "Draft.vellor", line: 1, contentMatches: 2, preview: "The Harbour" },
      { name: "notes.md", line: 2, contentMatches: 2, preview: "harbour harbour" },
    ])
  })

  it("searches the text of a .vellor file that holds Markdown, and no file of another kind", async () => {
    files({ "plain.vellor": "# Needle here", "data.txt": "needle", "page.markdown": "needle" })
    expect(found((await searchProject(root, "needle")).matches)).toEqual(["plain.vellor", "page.markdown"])
  })

  it("skips a damaged document without an error and goes on", async () => {
    const errors = vi.spyOn(console, "error").mockImplementation(() => {})
    vellor("a-broken.vellor", '{"n1": "needle", ')
    vellor("b-empty.vellor", "{}")
    vellor("c-good.vellor", encodeDocumentJson(b.doc(b.p("needle"))))
    expect(found((await searchProject(root, "needle")).matches)).toEqual(["c-good.vellor"])
    expect(errors).not.toHaveBeenCalled()
  })

  it("logs a file that cannot be read and a folder that cannot be listed, and goes on", async () => {
    const errors = vi.spyOn(console, "error").mockImplementation(() => {})
    vellor("locked.vellor", new Error("Permission denied"))
    files({ "open.md": "needle", "shut/inner.md": "needle" })
    refuseListing(`${root}/shut`)
    expect(found((await searchProject(root, "needle")).matches)).toEqual(["open.md"])
    expect(errors.mock.calls.map((call) => call[0])).toEqual([`Failed to search "${root}/locked.vellor":`, `Failed to read "${root}/shut":`])
  })

  it("neither shows nor enters skipped folders, never matches ignored names, and matches hidden files", async () => {
    files({ "node_modules/needle.md": "", "node_modules/x.md": "needle", ".DS_Store": "needle", ".git/needle": "", ".env.md": "needle", ".env": "" })
    disk.folder(`${root}/needle_modules`)
    expect(found((await searchProject(root, "needle")).matches)).toEqual(["needle_modules", ".env.md"])
    expect(found((await searchProject(root, "store")).matches)).toEqual([])
    expect(found((await searchProject(root, "env")).matches)).toEqual([".env.md", ".env"])
  })

  it.each([
    ["a NUL character", false, "needle\0"],
    ["524288 bytes", true, "needle".padEnd(524288, ".")],
    ["524289 bytes", false, "needle".padEnd(524289, ".")],
  ])("the content of a text of %s is searched: %s", async (_, searched, text) => {
    files({ "big.md": text, "needle big.md": text })
    expect(found((await searchProject(root, "needle")).matches)).toEqual(searched ? ["needle big.md", "big.md"] : ["needle big.md"])
  })

  it.each([
    [524288, true],
    [524289, false],
  ])("parses a document.json text of %i characters: %s", async (length, parsed) => {
    const json = encodeDocumentJson(b.doc(b.p("needle")))
    vellor("doc.vellor", json.slice(0, -1).padEnd(length - 1, " ") + "}")
    expect(found((await searchProject(root, "needle")).matches)).toEqual(parsed ? ["doc.vellor"] : [])
  })

  it.each([
    [5000, false],
    [5001, true],
  ])("with %i entries visited reports truncated %s", async (count, truncated) => {
    for (let i = 0; i < count - 1; i++) disk.file(`${root}/f${i}.txt`)
    disk.file(`${root}/.DS_Store`)
    disk.file(`${root}/last-q.md`)
    const outcome = await searchProject(root, "q")
    expect(outcome.truncated).toBe(truncated)
    expect(found(outcome.matches)).toEqual(truncated ? [] : ["last-q.md"])
  })

  it.each([
    [100, false],
    [101, true],
  ])("with %i matching entries reports truncated %s", async (count, truncated) => {
    for (let i = 0; i < count; i++) disk.file(`${root}/m${String(i).padStart(3, "0")}.md`)
    const outcome = await searchProject(root, "m")
    expect(outcome.matches).toHaveLength(100)
    expect(outcome.truncated).toBe(truncated)
  })

  it("reports progress after each folder, and a cancelled walk returns its matches untruncated", async () => {
    files({ "one/needle.md": "", "two/needle.md": "", "three/needle.md": "" })
    const controller = new AbortController()
    const reports: string[][] = []
    const outcome = await searchProject(root, "needle", {
      signal: controller.signal,
      onProgress: (matches) => {
        reports.push(found(matches))
        if (reports.length === 2) controller.abort()
      },
    })
    expect(reports).toEqual([[], ["one/needle.md"]])
    expect(outcome).toEqual({ matches: [expect.objectContaining({ name: "needle.md" })], truncated: false })
    expect(calls("plugin:fs|read_dir")).toBe(2)
  })
})

describe("the native look ahead of the walk", () => {
  const peeked = () => disk.shell.calls.filter((call) => call.command === "peek_document").map((call) => (call.args as { path: string }).path.slice(root.length + 1))
  const looks = () => disk.shell.calls.filter((call) => call.command === "search_documents").map((call) => call.args as { paths: string[]; needle: string })

  it("reads only the documents it keeps, asked a batch of 64 at a time in listing order", async () => {
    for (let i = 0; i < 70; i++) vellor(`d${i}.vellor`, encodeDocumentJson(b.doc(b.p(i % 30 === 0 ? "a Needle here" : "hay"))))
    files({ "needle d.vellor": "", "plain.md": "needle" })
    disk.on("search_documents", (args) => {
      const { paths, needle } = args as { paths: string[]; needle: string }
      return paths.filter((path) => String(documents.get(path)).toLowerCase().includes(needle))
    })
    const { matches } = await searchProject(root, "NEEDLE")
    expect(found(matches)).toEqual(["needle d.vellor", "d0.vellor", "d30.vellor", "d60.vellor", "plain.md"])
    expect(peeked()).toEqual(["d0.vellor", "d30.vellor", "d60.vellor"])
    expect(looks().map((look) => [look.paths.length, look.paths[0].slice(root.length + 1), look.needle])).toEqual([
      [64, "d0.vellor", "needle"],
      [6, "d64.vellor", "needle"],
    ])
  })

  it("reads every document when the look fails, and is not asked for a needle beyond ASCII", async () => {
    const errors = vi.spyOn(console, "error").mockImplementation(() => {})
    vellor("a.vellor", encodeDocumentJson(b.doc(b.p("un café noir"))))
    vellor("b.vellor", encodeDocumentJson(b.doc(b.p("needle"))))
    disk.on("search_documents", () => {
      throw new Error("The document task failed: out of threads")
    })
    expect(found((await searchProject(root, "needle")).matches)).toEqual(["b.vellor"])
    expect(errors.mock.calls.map((call) => call[0])).toEqual([`Failed to search "${root}":`])
    expect(found((await searchProject(root, "café")).matches)).toEqual(["a.vellor"])
    expect(looks()).toHaveLength(1)
    expect(peeked()).toEqual(["a.vellor", "b.vellor", "a.vellor", "b.vellor"])
  })
})

describe("reading ahead of the walk", () => {
  const delay = (ms: number) => new Promise((resolve) => setTimeout(resolve, ms))

  it("keeps the entry order, and each failure in its place, when later files are read first", async () => {
    const errors = vi.spyOn(console, "error").mockImplementation(() => {})
    for (let i = 0; i < 8; i++) vellor(`one/d${i}.vellor`, i % 2 === 1 && i < 5 ? new Error("Permission denied") : encodeDocumentJson(b.doc(b.p(`needle ${i}`))))
    files({ "one/notes.md": "needle", "two/x.md": "needle", "three/y.md": "needle" })
    refuseListing(`${root}/two`)
    const finished: string[] = []
    // Later documents answer sooner.
    disk.on("peek_document", async (args) => {
      const path = (args as { path: string }).path
      await delay(24 - 3 * Number(/d(\d)/.exec(path)![1]))
      finished.push(path.slice(root.length + 1))
      return peekAnswer(path)
    })
    const { matches } = await searchProject(root, "needle")
    expect(found(matches)).toEqual(["one/d0.vellor", "one/d2.vellor", "one/d4.vellor", "one/d5.vellor", "one/d6.vellor", "one/d7.vellor", "one/notes.md", "three/y.md"])
    expect(matches[3]).toMatchObject({ preview: "needle 5", line: 1 })
    expect(finished).not.toEqual([...finished].sort())
    expect(errors.mock.calls.map((call) => call[0])).toEqual([`Failed to search "${root}/one/d1.vellor":`, `Failed to search "${root}/one/d3.vellor":`, `Failed to read "${root}/two":`])
  })

  it("begins no read once the match limit stops the walk or it is cancelled", async () => {
    for (let i = 0; i < 150; i++) disk.file(`${root}/m${String(i).padStart(3, "0")}.md`, "needle")
    // Each file's search begins with its status.
    const begun = () => calls("plugin:fs|stat")
    const limited = await searchProject(root, "needle")
    await delay(10)
    expect(limited.matches).toHaveLength(100)
    expect(limited.truncated).toBe(true)
    expect(begun()).toBeLessThan(110)

    const before = begun()
    const controller = new AbortController()
    const status = disk.commands["plugin:fs|stat"]
    disk.on("plugin:fs|stat", (args, options) => {
      if (begun() - before === 20) controller.abort()
      return status(args, options)
    })
    const cancelled = await searchProject(root, "needle", { signal: controller.signal })
    await delay(10)
    expect(cancelled.truncated).toBe(false)
    expect(cancelled.matches.length).toBeLessThan(20)
    expect(begun() - before).toBe(20)
  })
})

describe("previewOfLine", () => {
  const long = "a".repeat(60) + "NEEDLE" + "b".repeat(100)
  it.each([
    ["  short line  ", 2, "short line"],
    [" " + "x".repeat(120) + " ", 50, "x".repeat(120)],
    ["needle" + "c".repeat(200), 0, "needle" + "c".repeat(114) + "…"],
    [long, 60, "…" + "a".repeat(40) + "NEEDLE" + "b".repeat(74) + "…"],
    [long, 150, "…" + "b".repeat(56) + ""],
    ["a".repeat(30) + "      " + "b".repeat(120), 73, "…" + "b".repeat(117) + "…"],
  ])("preview %#", (line, position, preview) => {
    expect(previewOfLine(line, position)).toBe(preview)
  })

  it("counts characters, not UTF-16 units, and never splits one", () => {
    const line = "😀".repeat(100) + " needle " + "😀".repeat(100)
    const preview = previewOfLine(line, line.indexOf("needle"))
    expect([...preview.slice(1, -1)]).toHaveLength(120)
    expect(preview).toBe("…" + "😀".repeat(39) + " needle " + "😀".repeat(73) + "…")
  })
})

describe("searchStatusText", () => {
  const match = (contentMatches: number): SearchMatch => ({ path: "/p/x", name: "x", isDirectory: false, nameMatch: contentMatches === 0, preview: null, line: null, contentMatches })
  it.each([
    ["Searching…", [], false, true],
    ["No matching results", [], false, false],
    ["1 match in 1 file", [match(0)], false, true],
    ["3 matches in 2 files", [match(2), match(1)], false, false],
    ["First 2 matches in 2 files — narrow the search", [match(0), match(0)], true, false],
    ["First 1 match in 1 file — narrow the search", [match(1)], true, true],
  ])("%#: %s", (text, matches, truncated, searching) => {
    expect(searchStatusText(matches, truncated, searching)).toBe(text)
  })
})

describe("highlightParts", () => {
  it.each([
    ["Ship the Harbour plan", " harbour ", [["Ship the ", false], ["Harbour", true], [" plan", false]]],
    ["a <b>bold</b> word", "<b>", [["a ", false], ["<b>", true], ["bold</b> word", false]]],
    ["costs $5 (maybe)", "$5 (", [["costs ", false], ["$5 (", true], ["maybe)", false]]],
    ["needle first, needle again", "NEEDLE", [["needle", true], [" first, needle again", false]]],
    ["absent", "zz", [["absent", false]]],
    ["text", "  ", [["text", false]]],
  ])("%j with %j", (text, query, parts) => {
    expect(highlightParts(text, query).map((part) => [part.text, part.bold])).toEqual(parts)
  })
})
