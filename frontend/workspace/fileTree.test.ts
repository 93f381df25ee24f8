import { describe, expect, it } from "vitest"
import { foldersBetween, listingOf, nameCollator, outermostNodes, rangeBetween, rebaseChildren, sameListing, stepTarget, visibleNodes, watchBatch, type TreeNode } from "./fileTree"

const file = (path: string): TreeNode => ({ name: path.split("/").pop()!, path, isDirectory: false })
const folder = (path: string): TreeNode => ({ name: path.split("/").pop()!, path, isDirectory: true })

describe("listing", () => {
  it.each([
    ["numbers by value", [["file 10", false], ["file 2", false], ["file 1", false]], ["file 1", "file 2", "file 10"]],
    ["folders before files", [["alpha.vellor", false], ["Zeta", true]], ["Zeta", "alpha.vellor"]],
    ["case and accents ignored", [["b.md", false], ["Á.md", false], ["a2.md", false]], ["Á.md", "a2.md", "b.md"]],
    ["ignored names dropped", [[".DS_Store", false], ["Thumbs.db", false], [".vellor_project", false], ["desktop.ini", false], ["ehthumbs.db", false], ["kept", false]], ["kept"]],
    // Ignored names are exact and case-sensitive; skipped folders are still listed.
    ["exact names only", [["thumbs.db", false], ["node_modules", true], [".git", true]], [".git", "node_modules", "thumbs.db"]],
  ] as const)("%s", (_, entries, names) => {
    const listing = listingOf("/p", entries.map(([name, isDirectory]) => ({ name, isDirectory })))
    expect(listing.map((node) => node.name)).toEqual(names)
    expect(listing.every((node) => node.path === `/p/${node.name}`)).toBe(true)
  })

  // A process under the C locale hands the page "C"; the POSIX collation ICU falls back to orders by code point.
  it.each([[["C"]], [["C.UTF-8", "POSIX"]], [["en-US-POSIX"]], [["en-US-u-va-posix"]], [[]], [["fr-FR", "en-US"]]])("names ignore case and accents with the languages %j", (preferred) => {
    expect(["Zeta", "alpha", "Échelle", "Beta", "file 10", "file 2"].sort(nameCollator(preferred).compare)).toEqual(["alpha", "Beta", "Échelle", "file 2", "file 10", "Zeta"])
  })

  it("joins Windows folders with a backslash and compares listings by path and kind", () => {
    const listing = listingOf("C:\\Work", [{ name: "a.md", isDirectory: false }])
    expect(listing[0].path).toBe("C:\\Work\\a.md")
    expect(sameListing(listing, listingOf("C:\\Work", [{ name: "a.md", isDirectory: false }]))).toBe(true)
    expect(sameListing(listing, listingOf("C:\\Work", [{ name: "a.md", isDirectory: true }]))).toBe(false)
  })
})

// /p: A/ (expanded, loaded: A/x, A/y), B/ (expanded, not loaded), c, d
const children = new Map<string, readonly TreeNode[]>([
  ["/p", [folder("/p/A"), folder("/p/B"), file("/p/c"), file("/p/d")]],
  ["/p/A", [file("/p/A/x"), file("/p/A/y")]],
])
const expanded = new Set(["/p/A", "/p/B"])
const visible = visibleNodes("/p", children, expanded)

describe("visible order and moves", () => {
  it("descends into expanded folders whose listing is loaded", () => {
    expect(visible.map((node) => node.path)).toEqual(["/p/A", "/p/A/x", "/p/A/y", "/p/B", "/p/c", "/p/d"])
    expect(visibleNodes("/p", children, new Set()).map((node) => node.path)).toEqual(["/p/A", "/p/B", "/p/c", "/p/d"])
    expect(visibleNodes(null, children, expanded)).toEqual([])
  })

  it.each([
    ["down from nothing selects the first", null, 1, "/p/A"],
    ["up from nothing does nothing", null, -1, null],
    ["down", "/p/A/y", 1, "/p/B"],
    ["up", "/p/B", -1, "/p/A/y"],
    ["down past the last does nothing", "/p/d", 1, null],
    ["up past the first does nothing", "/p/A", -1, null],
    ["a hidden active node counts as before the first going down", "/p/gone", 1, "/p/A"],
    ["and as after the last going up", "/p/gone", -1, "/p/d"],
  ] as const)("%s", (_, active, step, expected) => {
    expect(stepTarget(visible, active, step)?.path ?? null).toBe(expected)
  })

  it("gives ranges in visible order either way, and the target alone when the base is hidden", () => {
    expect([...rangeBetween(visible, "/p/A/x", "/p/B")]).toEqual(["/p/A/x", "/p/A/y", "/p/B"])
    expect([...rangeBetween(visible, "/p/d", "/p/A/y")]).toEqual(["/p/A/y", "/p/B", "/p/c", "/p/d"])
    expect([...rangeBetween(visible, "/p/hidden", "/p/c")]).toEqual(["/p/c"])
  })

  it("names the folders between the root and a path", () => {
    expect(foldersBetween("/p", "/p/A/B/c.md", false)).toEqual(["/p/A", "/p/A/B"])
    expect(foldersBetween("/p", "/p/A/B", true)).toEqual(["/p/A", "/p/A/B"])
    expect(foldersBetween("/p", "/p/c.md", false)).toEqual([])
    expect(foldersBetween("/p", "/q/c.md", false)).toEqual([])
  })
})

describe("renames and selections", () => {
  it("rebases keys and nodes below a renamed folder and keeps untouched listings as they were", () => {
    const rebased = rebaseChildren(children, "/p/A", "/p/Renamed")
    expect([...rebased.keys()]).toEqual(["/p", "/p/Renamed"])
    expect(rebased.get("/p")![0]).toEqual(folder("/p/Renamed"))
    expect(rebased.get("/p/Renamed")!.map((node) => node.path)).toEqual(["/p/Renamed/x", "/p/Renamed/y"])
    expect(rebaseChildren(children, "/p/B", "/p/C").get("/p/A")).toBe(children.get("/p/A"))
  })

  it("leaves out nodes inside another selected folder", () => {
    expect(outermostNodes([folder("/p/A"), file("/p/A/x"), file("/p/c"), folder("/p/AB")]).map((node) => node.path)).toEqual(["/p/A", "/p/c", "/p/AB"])
  })
})

describe("watcher batches", () => {
  it.each([
    ["a created file reloads its loaded folder", ["/p/A/new.md"], ["/p/A"]],
    ["a deletion at the root reloads the root", ["/p/c"], ["/p"]],
    ["a rename reloads both folders once", ["/p/A/x", "/p/c", "/p/A/x2"], ["/p/A", "/p"]],
    ["a folder not loaded is left alone", ["/p/B/inner.md"], []],
    ["ignored names and paths outside the root change nothing", ["/p/.DS_Store", "/q/a.md", "/p"], []],
  ] as const)("%s", (_, paths, reload) => {
    expect(watchBatch("/p", children, paths).reload).toEqual(reload)
  })

  it("applies a burst of 1 000 new files as one reload", () => {
    const paths = Array.from({ length: 1000 }, (_, index) => `/p/A/file ${index}.md`)
    const batch = watchBatch("/p", children, [...paths, ...paths])
    expect(batch.reload).toEqual(["/p/A"])
    expect(batch.changed).toHaveLength(1000)
  })
})
