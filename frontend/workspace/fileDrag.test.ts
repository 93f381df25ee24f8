import { afterEach, beforeEach, describe, expect, it, vi } from "vitest"
import { acceptedFolder, createRepeatedDropGuard, draggedNodesFor, importDroppedPaths, moveNodesInto, passedThreshold, repeatedDropMs, type MovedNode } from "./fileDrag"
import { setFileOperationsHost, type FileOperationsHost } from "./fileOperations"
import type { TreeNode } from "./fileTree"
import { installFakeFileSystem, type FakeFileSystem } from "./testing/fakeFileSystem"

const root = "/home/writer/Book"
const at = (relative: string) => `${root}/${relative}`
const file = (relative: string): TreeNode => ({ name: relative.split("/").pop()!, path: at(relative), isDirectory: false })
const folder = (relative: string): TreeNode => ({ ...file(relative), isDirectory: true })

describe("which folder may receive a drag", () => {
  it.each([
    { desc: "a sibling folder", pressed: file("Drafts/a.vellor"), target: at("Notes"), accepted: at("Notes") },
    { desc: "the root from a subfolder", pressed: file("Drafts/a.vellor"), target: root, accepted: root },
    { desc: "the pressed node's own folder (a file row there)", pressed: file("Drafts/a.vellor"), target: at("Drafts"), accepted: null },
    { desc: "the root for a node that lies in it", pressed: file("a.vellor"), target: root, accepted: null },
    { desc: "a folder onto itself", pressed: folder("Drafts"), target: at("Drafts"), accepted: null },
    { desc: "a folder into its own subfolder", pressed: folder("Drafts"), target: at("Drafts/Old"), accepted: null },
    { desc: "a folder into a folder whose name starts the same", pressed: folder("Drafts"), target: at("Drafts 2"), accepted: at("Drafts 2") },
    { desc: "a file into a folder named like it", pressed: file("Drafts"), target: at("Drafts/Old"), accepted: at("Drafts/Old") },
    { desc: "nothing under the pointer", pressed: file("a.vellor"), target: null, accepted: null },
  ])("$desc", ({ pressed, target, accepted }) => {
    const parent = pressed.path.slice(0, pressed.path.lastIndexOf("/"))
    expect(acceptedFolder(target, pressed, parent)).toBe(accepted)
  })

  it("starts a drag at 4 px from the press, measured in a straight line", () => {
    const press = { x: 10, y: 10 }
    expect([passedThreshold(press, 13, 10), passedThreshold(press, 14, 10), passedThreshold(press, 12, 13), passedThreshold(press, 13, 13), passedThreshold(press, 10, 6)]).toEqual([false, true, false, true, true])
  })
})

describe("which nodes a press drags", () => {
  const parts = folder("Parts")
  const one = file("Parts/one.vellor")
  const two = file("two.vellor")
  const three = file("three.vellor")
  it.each([
    { desc: "an unselected node alone", pressed: three, selected: [parts, two], dragged: [three] },
    { desc: "a selected node with the rest of the selection", pressed: two, selected: [two, three], dragged: [two, three] },
    { desc: "the selection without what lies in a selected folder", pressed: two, selected: [parts, one, two], dragged: [parts, two] },
  ])("$desc", ({ pressed, selected, dragged }) => {
    expect(draggedNodesFor(pressed, selected, new Set(selected.map((node) => node.path)))).toEqual(dragged)
  })
})

describe("the same system drop reported twice", () => {
  it("counts once within 500 ms onto the same folder", () => {
    let now = 1000
    const fresh = createRepeatedDropGuard(() => now)
    expect(fresh(at("Notes"), ["/tmp/a.png", "/tmp/b.md"])).toBe(true)
    now += repeatedDropMs - 1
    expect(fresh(at("Notes"), ["/tmp/a.png", "/tmp/b.md"])).toBe(false)
    expect(fresh(at("Drafts"), ["/tmp/a.png", "/tmp/b.md"])).toBe(true)
    expect(fresh(at("Notes"), ["/tmp/b.md", "/tmp/a.png"])).toBe(true)
    expect(fresh(at("Notes"), ["/tmp/a.png"])).toBe(true)
    now += 1
    expect(fresh(at("Notes"), ["/tmp/a.png", "/tmp/b.md"])).toBe(true)
  })
})

describe("drops on disk", () => {
  let disk: FakeFileSystem
  let previousHost: FileOperationsHost
  let flushed: { path: string; stillThere: boolean }[]
  let shareCleared: string[]
  beforeEach(() => {
    disk = installFakeFileSystem()
    disk.folder(root)
    disk.file(at(".vellor_project"), '{"projectId":"p1"}')
    flushed = []
    shareCleared = []
    disk.on("clear_document_share", (args) => void shareCleared.push((args as { path: string }).path))
    previousHost = setFileOperationsHost({
      getRootPath: async () => root,
      openDocumentPaths: () => [at("Drafts/Open.vellor")],
      flushOpenDocument: async (path) => void flushed.push({ path, stillThere: disk.has(path) }),
    })
    vi.spyOn(console, "warn").mockImplementation(() => {})
  })
  afterEach(() => {
    setFileOperationsHost(previousHost)
    disk.uninstall()
    vi.restoreAllMocks()
  })

  it("copies system files in, never moving them, with copy names on clashes and shares cleared", async () => {
    disk.file("/home/writer/Desktop/Notes.vellor", "dropped")
    disk.file("/home/writer/Desktop/cover.png", "png")
    disk.file(at("Notes.vellor"), "mine")
    await importDroppedPaths(["/home/writer/Desktop/Notes.vellor", "/home/writer/Desktop/cover.png"], root)
    await importDroppedPaths(["/home/writer/Desktop/Notes.vellor"], root)
    expect(disk.read(at("Notes.vellor"))).toBe("mine")
    expect(disk.read(at("Notes copy.vellor"))).toBe("dropped")
    expect(disk.read(at("Notes copy 2.vellor"))).toBe("dropped")
    expect(disk.read(at("cover.png"))).toBe("png")
    expect(disk.has("/home/writer/Desktop/Notes.vellor")).toBe(true)
    expect(shareCleared).toEqual([at("Notes copy.vellor"), at("Notes copy 2.vellor")])
  })

  it("skips a folder dropped into itself or below itself, copies folders without entering their links, and leaves the marker alone", async () => {
    disk.file(at("Parts/One/a.vellor"), "a")
    disk.link(at("Parts/One/up"), root)
    disk.file("/home/writer/Desktop/.vellor_project", '{"projectId":"other"}')
    disk.file("/home/writer/Desktop/b.md", "b")
    await importDroppedPaths([at("Parts"), "/home/writer/Desktop/.vellor_project", "/home/writer/Desktop/b.md"], at("Parts/One"))
    await importDroppedPaths([at("Parts/One")], at("Parts/One"))
    expect(disk.tree(at("Parts/One"))).toEqual([at("Parts/One/a.vellor"), at("Parts/One/b.md"), `${at("Parts/One/up")} -> ${root}`])
    await importDroppedPaths([at("Parts/One")], root)
    expect(disk.tree(at("One"))).toEqual([at("One/a.vellor"), at("One/b.md")])
    await importDroppedPaths(["/home/writer/Desktop/.vellor_project"], root)
    expect(disk.read(at(".vellor_project"))).toBe('{"projectId":"p1"}')
    expect(disk.has(at(".vellor_project copy"))).toBe(false)
  })

  it("stops at the first failure of an import", async () => {
    disk.file("/home/writer/Desktop/b.md", "b")
    await expect(importDroppedPaths(["/home/writer/Desktop/gone.md", "/home/writer/Desktop/b.md"], root)).rejects.toBeDefined()
    expect(disk.has(at("b.md"))).toBe(false)
  })

  it("moves nodes one by one, asking once per clash, flushing an open document first, and skipping refusals", async () => {
    disk.file(at("Drafts/Open.vellor"), "open")
    disk.file(at("Drafts/Clash.vellor"), "new")
    disk.file(at("Drafts/Kept.vellor"), "draft")
    disk.file(at("Archive/Clash.vellor"), "old")
    disk.file(at("Archive/Kept.vellor"), "archived")
    disk.folder(at("Archive/Inner"))
    const asked: string[] = []
    const answers = new Map([["Clash.vellor", true], ["Kept.vellor", false]])
    const moved: MovedNode[] = []
    const nodes = [file("Drafts/Open.vellor"), file("Drafts/Clash.vellor"), file("Drafts/Kept.vellor"), folder("Archive"), file("Archive/Inner")]
    const folders = await moveNodesInto(nodes, at("Archive/Inner"), (node) => void moved.push(node), async (name) => (asked.push(name), answers.get(name) ?? false))
    expect(folders).toEqual([at("Drafts"), root, at("Archive"), at("Archive/Inner")])
    expect(asked).toEqual([])
    expect(moved.map((node) => node.to)).toEqual([at("Archive/Inner/Open.vellor"), at("Archive/Inner/Clash.vellor"), at("Archive/Inner/Kept.vellor")])
    expect(flushed).toEqual([{ path: at("Drafts/Open.vellor"), stillThere: true }, { path: at("Drafts/Clash.vellor"), stillThere: true }, { path: at("Drafts/Kept.vellor"), stillThere: true }])
    // Back out: two of the three names are taken now.
    disk.file(at("Drafts/Clash.vellor"), "newer")
    disk.file(at("Drafts/Kept.vellor"), "drafted again")
    moved.length = 0
    await moveNodesInto([file("Archive/Inner/Open.vellor"), file("Archive/Inner/Clash.vellor"), file("Archive/Inner/Kept.vellor")], at("Drafts"), (node) => void moved.push(node), async (name) => (asked.push(name), answers.get(name) ?? false))
    expect(asked).toEqual(["Clash.vellor", "Kept.vellor"])
    expect(moved).toEqual([
      { from: at("Archive/Inner/Open.vellor"), to: at("Drafts/Open.vellor"), name: "Open.vellor", isDirectory: false },
      { from: at("Archive/Inner/Clash.vellor"), to: at("Drafts/Clash.vellor"), name: "Clash.vellor", isDirectory: false },
    ])
    expect(disk.read(at("Drafts/Clash.vellor"))).toBe("new")
    expect(disk.read(at("Drafts/Kept.vellor"))).toBe("drafted again")
    expect(disk.read(at("Archive/Inner/Kept.vellor"))).toBe("draft")
  })

  it("logs a failure after a move and goes on with the next node", async () => {
    disk.file(at("a.vellor"), "a")
    disk.file(at("b.vellor"), "b")
    disk.folder(at("Box"))
    const logged = vi.spyOn(console, "error").mockImplementation(() => {})
    const moved: string[] = []
    const followed = async (node: MovedNode) => {
      if (node.name === "a.vellor") throw new Error("the tabs went away")
      moved.push(node.to)
    }
    await moveNodesInto([file("a.vellor"), file("b.vellor")], at("Box"), followed)
    expect(logged).toHaveBeenCalledWith(`Failed to move "${at("a.vellor")}" to "${at("Box")}":`, expect.any(Error))
    expect(moved).toEqual([at("Box/b.vellor")])
  })
})
