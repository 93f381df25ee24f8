import { afterEach, beforeEach, describe, expect, it, vi } from "vitest"
import { installFakeFileSystem, type FakeFileSystem } from "../../workspace/testing/fakeFileSystem"
import { contextForPath, currentFileContext } from "./contexts"
import { contextOptionGroups, filesGroupLimit } from "./contextOptions"
import { forgetProjectOutline, outlineFileLimit, projectOutline, type AttachableFile } from "./projectOutline"

const root = "/home/writer/Book"

describe("projectOutline", () => {
  let disk: FakeFileSystem
  beforeEach(() => {
    forgetProjectOutline()
    disk = installFakeFileSystem()
    disk.folder(root)
  })
  afterEach(() => {
    disk.uninstall()
    vi.useRealTimers()
  })

  const relativePaths = async () => (await projectOutline(root)).map((file) => file.relativePath)

  it("keeps documents and images, sorted, and leaves out other files, the marker, dot and skipped folders and linked folders", async () => {
    disk.file(`${root}/b.md`)
    disk.file(`${root}/a.vellor`)
    disk.file(`${root}/notes/c.markdown`)
    disk.file(`${root}/notes/cover.PNG`)
    disk.file(`${root}/notes/table.xlsx`)
    disk.file(`${root}/notes/readme.txt`)
    disk.file(`${root}/.vellor_project`)
    disk.file(`${root}/.git/x.md`)
    disk.file(`${root}/notes/node_modules/pkg/y.md`)
    disk.file(`${root}/build/z.md`)
    disk.file("/home/writer/Other/w.md")
    disk.link(`${root}/other`, "/home/writer/Other")
    expect(await projectOutline(root)).toEqual([
      { path: `${root}/a.vellor`, name: "a.vellor", relativePath: "a.vellor" },
      { path: `${root}/b.md`, name: "b.md", relativePath: "b.md" },
      { path: `${root}/notes/c.markdown`, name: "c.markdown", relativePath: "notes/c.markdown" },
      { path: `${root}/notes/cover.PNG`, name: "cover.PNG", relativePath: "notes/cover.PNG" },
    ])
  })

  it("lists files down to eight levels below the open folder and no deeper", async () => {
    const levels = ["l1", "l2", "l3", "l4", "l5", "l6", "l7", "l8", "l9"]
    let folder = root
    disk.file(`${root}/top.md`)
    for (const [index, name] of levels.entries()) {
      folder = `${folder}/${name}`
      disk.file(`${folder}/at-level-${index + 1}.md`)
    }
    const paths = await relativePaths()
    expect(paths).toContain("top.md")
    expect(paths).toContain("l1/l2/l3/l4/l5/l6/l7/l8/at-level-8.md")
    expect(paths).not.toContain("l1/l2/l3/l4/l5/l6/l7/l8/l9/at-level-9.md")
    expect(paths).toHaveLength(9)
  })

  it.each([outlineFileLimit - 1, outlineFileLimit, outlineFileLimit + 1])("stops the walk at %i files", async (count) => {
    for (let i = 0; i < count; i++) disk.file(`${root}/f${String(i).padStart(4, "0")}.md`)
    const paths = await relativePaths()
    expect(paths).toHaveLength(Math.min(count, outlineFileLimit))
  })

  it("passes over a folder that cannot be listed", async () => {
    disk.file(`${root}/locked/secret.md`)
    disk.file(`${root}/open/plan.md`)
    const readDir = disk.commands["plugin:fs|read_dir"]!
    disk.shell.on("plugin:fs|read_dir", (args, options) => {
      if ((args as { path: string }).path.endsWith("/locked")) throw new Error("Permission denied")
      return readDir(args, options)
    })
    expect(await relativePaths()).toEqual(["open/plan.md"])
  })

  it("reuses the list of the same folder for 15 s and reads another folder at once", async () => {
    vi.useFakeTimers({ toFake: ["Date"] })
    disk.file(`${root}/a.md`)
    disk.file("/home/writer/Other/o.md")
    expect(await relativePaths()).toEqual(["a.md"])
    disk.file(`${root}/b.md`)
    vi.advanceTimersByTime(14_999)
    expect(await relativePaths()).toEqual(["a.md"])
    expect((await projectOutline("/home/writer/Other")).map((file) => file.name)).toEqual(["o.md"])
    // The other folder's read replaced the remembered list.
    expect(await relativePaths()).toEqual(["a.md", "b.md"])
    disk.file(`${root}/c.md`)
    vi.advanceTimersByTime(15_000)
    expect(await relativePaths()).toEqual(["a.md", "b.md", "c.md"])
  })

  it("is empty without an open folder", async () => {
    expect(await projectOutline(null)).toEqual([])
  })
})

describe("contextOptionGroups", () => {
  const file = (relativePath: string): AttachableFile => ({ path: `${root}/${relativePath}`, name: relativePath.split("/").pop()!, relativePath })
  const current = currentFileContext({ path: `${root}/Chapter.vellor`, title: "Chapter" })
  const selection = { id: `selection:${root}/Chapter.vellor:3-5`, kind: "selection" as const, label: "Chapter.vellor", detail: "3-5", path: `${root}/Chapter.vellor` }
  const tabs = [
    { path: `${root}/Chapter.vellor`, title: "Chapter" },
    { path: `${root}/notes/Plan.vellor`, title: "Plan" },
  ]
  const files = [file("Chapter.vellor"), file("notes/Plan.vellor"), file("notes/Ideas.md"), file("art/cover.png")]
  const groups = (search: string, attached: string[] = []) =>
    contextOptionGroups({ search, currentFileContext: current, selectionContext: selection, tabs, files, attachedIds: new Set(attached) }).map((group) => [
      group.label,
      group.options.map((option) => `${option.item.id}${option.attached ? " (attached)" : ""}`),
    ])

  it("puts each file in one group: the current file suggested, open tabs apart, the rest under Files", () => {
    expect(groups("")).toEqual([
      ["Suggested", [`file:${root}/Chapter.vellor`, `selection:${root}/Chapter.vellor:3-5`]],
      ["Open tabs", [`file:${root}/notes/Plan.vellor`]],
      ["Files", [`file:${root}/notes/Ideas.md`, `image:${root}/art/cover.png`]],
    ])
  })

  it.each([
    ["  IDEAS ", [["Files", [`file:${root}/notes/Ideas.md`]]]],
    ["notes/", [["Open tabs", [`file:${root}/notes/Plan.vellor`]], ["Files", [`file:${root}/notes/Ideas.md`]]]],
    ["plan", [["Open tabs", [`file:${root}/notes/Plan.vellor`]]]],
    ["chapter", [["Suggested", [`file:${root}/Chapter.vellor`, `selection:${root}/Chapter.vellor:3-5`]]]],
    ["nothing like it", []],
  ])("search %j keeps the matching options and drops empty groups", (search, expected) => {
    expect(groups(search)).toEqual(expected)
  })

  it("marks the options whose ids are among the chips", () => {
    expect(groups("", [`file:${root}/Chapter.vellor`, `image:${root}/art/cover.png`])).toEqual([
      ["Suggested", [`file:${root}/Chapter.vellor (attached)`, `selection:${root}/Chapter.vellor:3-5`]],
      ["Open tabs", [`file:${root}/notes/Plan.vellor`]],
      ["Files", [`file:${root}/notes/Ideas.md`, `image:${root}/art/cover.png (attached)`]],
    ])
  })

  it(`shows at most ${filesGroupLimit} files, counted after the open tabs are taken out`, () => {
    const many = Array.from({ length: filesGroupLimit + 5 }, (_, i) => file(`f${String(i).padStart(2, "0")}.md`))
    const openTabs = many.slice(0, 3).map((item) => ({ path: item.path, title: item.name }))
    const result = contextOptionGroups({ search: "", currentFileContext: null, selectionContext: null, tabs: openTabs, files: many, attachedIds: new Set() })
    const listed = result.find((group) => group.label === "Files")!.options.map((option) => option.item)
    expect(listed).toHaveLength(filesGroupLimit)
    expect(listed[0]).toEqual(contextForPath(many[3]!.path))
    expect(listed.some((item) => openTabs.some((tab) => tab.path === item.path))).toBe(false)
  })
})
