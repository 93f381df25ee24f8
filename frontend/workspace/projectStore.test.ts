import { afterEach, describe, expect, it, vi } from "vitest"
import { forgetStores } from "../shell/store"
import { installFakeStores, type FakeStores } from "../shell/testing/fakeStores"
import { readProjectMarker, resolveProjectMarker, writeProjectMarker } from "./projectMarker"
import {
  getProjectTabs,
  getRecentFolders,
  getRootPath,
  onProjectStateChange,
  onRootFolderRenamed,
  onRootPathChange,
  renameFolder,
  saveProjectTabs,
  setRootFolder,
} from "./projectStore"
import { fakeFiles, type FakeFiles } from "./testing/fakeFiles"

const explorer = "file-explorer.json"
const tabsFile = "project-tabs.json"
let stores: FakeStores | undefined
let disk: FakeFiles
const detach: (() => void)[] = []

function install(initial: Record<string, Record<string, unknown>> = {}, folders: string[] = [], files: Record<string, string> = {}) {
  disk = fakeFiles({ folders, files })
  stores = installFakeStores(initial, disk.commands)
  return stores
}

function listen() {
  const calls: unknown[][] = []
  detach.push(
    onRootPathChange((root) => calls.push(["root", root])),
    onProjectStateChange((state) => calls.push(["state", state.rootPath, [...state.recentFolders]])),
    onRootFolderRenamed((from, to) => calls.push(["renamed", from, to])),
  )
  return calls
}

afterEach(() => {
  for (const remove of detach.splice(0)) remove()
  stores?.uninstall()
  stores = undefined
  forgetStores()
  vi.restoreAllMocks()
})

describe("recent folders and the open folder", () => {
  it("keeps the last eight of nine folders newest first, and reopening one moves it to the front once", async () => {
    const folders = Array.from({ length: 9 }, (_, index) => `/p/f${index + 1}`)
    const fake = install({}, folders)
    for (const folder of folders) expect(await setRootFolder(folder)).toBe(true)
    expect(await getRecentFolders()).toEqual(folders.slice(1).reverse())
    expect(await setRootFolder("/p/f7/./")).toBe(true)
    expect(fake.value(explorer, "recent-folders")).toEqual(["/p/f7", "/p/f9", "/p/f8", "/p/f6", "/p/f5", "/p/f4", "/p/f3", "/p/f2"])
    expect(await getRootPath()).toBe("/p/f7")
  })

  it("closing the project deletes the root and keeps the list; a folder that is gone is forgotten and refused", async () => {
    const fake = install({ [explorer]: { "root-path": "/p/a", "recent-folders": ["/p/a", "/p/gone"] } }, ["/p/a"])
    const calls = listen()
    expect(await setRootFolder(null)).toBe(true)
    expect(fake.files.get(explorer)!.has("root-path")).toBe(false)
    expect(await setRootFolder("/p/gone")).toBe(false)
    expect(await getRecentFolders()).toEqual(["/p/a"])
    expect(calls).toEqual([
      ["root", null],
      ["state", null, ["/p/a", "/p/gone"]],
      ["state", null, ["/p/a"]],
    ])
  })

  it("tells root listeners only when the root really changes, state listeners always", async () => {
    install({}, ["/p/a", "/p/b"])
    const calls = listen()
    await setRootFolder("/p/a")
    await setRootFolder("/p/a/")
    await setRootFolder("/p/b")
    expect(calls).toEqual([
      ["root", "/p/a"],
      ["state", "/p/a", ["/p/a"]],
      ["state", "/p/a", ["/p/a"]],
      ["root", "/p/b"],
      ["state", "/p/b", ["/p/b", "/p/a"]],
    ])
  })

  it("counts a failing existence check as existing", async () => {
    install()
    disk.fail("plugin:fs|exists")
    expect(await setRootFolder("/p/unknown")).toBe(true)
    expect(await getRootPath()).toBe("/p/unknown")
  })

  it.each([
    ["a root that is not a text", { "root-path": 42, "recent-folders": "nope" }, null, []],
    ["an empty root and a list with other values", { "root-path": "", "recent-folders": ["/p/a", 3, null, "/p/b"] }, null, ["/p/a", "/p/b"]],
    ["no keys at all", {}, null, []],
  ])("reads %s as defaults", async (_, stored, root, recent) => {
    install({ [explorer]: stored })
    expect(await getRootPath()).toBe(root)
    expect(await getRecentFolders()).toEqual(recent)
  })

  it("falls back when the store cannot be loaded or read, and opening a folder still works", async () => {
    const fake = install({ [explorer]: { "root-path": "/p/a" } }, ["/p/b"])
    vi.spyOn(console, "warn").mockImplementation(() => {})
    fake.fail(explorer, "get")
    expect(await getRootPath()).toBeNull()
    expect(await getRecentFolders()).toEqual([])
    fake.fail(explorer, "set")
    expect(await setRootFolder("/p/b")).toBe(true)
  })
})

describe("renameFolder", () => {
  it.each([
    ["../Other", "A name can't contain a path separator — use a move."],
    ["a/b", "A name can't contain a path separator — use a move."],
    ["a\\b", "A name can't contain a path separator — use a move."],
    [".", `"." can't be used as a name.`],
    ["..", `".." can't be used as a name.`],
    ["   ", "No new name was given."],
  ])("refuses %j and leaves the disk and the stores alone", async (name, message) => {
    const fake = install({ [explorer]: { "root-path": "/p/Essay", "recent-folders": ["/p/Essay"] } }, ["/p/Essay", "/p"])
    await expect(renameFolder("/p/Essay", name)).rejects.toThrow(message)
    expect([...disk.folders].sort()).toEqual(["/p", "/p/Essay"])
    expect(fake.value(explorer, "recent-folders")).toEqual(["/p/Essay"])
  })

  it("refuses a name taken by a sibling, and answers the same path for the same name", async () => {
    install({}, ["/p/Essay", "/p/Taken"])
    await expect(renameFolder("/p/Essay", "Taken")).rejects.toThrow('"Taken" already exists in /p')
    expect(await renameFolder("/p/Essay", "Essay")).toBe("/p/Essay")
  })

  it("keeps the open folder open under its new name and tells rename listeners, not root listeners", async () => {
    const fake = install(
      {
        [explorer]: { "root-path": "/p/Essay", "recent-folders": ["/p/Other", "/p/Essay"] },
        [tabsFile]: { "tabs-by-root": { "/p/Essay": { tabs: [{ path: "/p/Essay/a.vellor", title: "a" }], activePath: "/p/Essay/a.vellor" } } },
      },
      ["/p/Essay", "/p/Other"],
    )
    const calls = listen()
    expect(await renameFolder("/p/Essay", " Thesis ")).toBe("/p/Thesis")
    expect(disk.folders.has("/p/Thesis")).toBe(true)
    expect(fake.value(explorer, "root-path")).toBe("/p/Thesis")
    expect(fake.value(explorer, "recent-folders")).toEqual(["/p/Other", "/p/Thesis"])
    expect(fake.value(tabsFile, "tabs-by-root")).toEqual({
      "/p/Thesis": { tabs: [{ path: "/p/Thesis/a.vellor", title: "a" }], activePath: "/p/Thesis/a.vellor" },
    })
    expect(calls).toEqual([
      ["renamed", "/p/Essay", "/p/Thesis"],
      ["state", "/p/Thesis", ["/p/Other", "/p/Thesis"]],
    ])
  })

  it("renaming a recent folder that is not open moves its stored tabs and tells no rename listener", async () => {
    const fake = install(
      {
        [explorer]: { "root-path": "C:\\Work\\Open", "recent-folders": ["C:\\Work\\Open", "C:\\Work\\Old"] },
        [tabsFile]: { "tabs-by-root": { "C:\\Work\\Old": { tabs: [{ path: "C:\\Work\\Old\\notes.md", title: "notes.md" }], activePath: null } } },
      },
      ["C:\\Work\\Open", "C:\\Work\\Old"],
    )
    const calls = listen()
    expect(await renameFolder("C:\\Work\\Old", "New")).toBe("C:\\Work\\New")
    expect(await getProjectTabs("C:\\Work\\New")).toEqual({ tabs: [{ path: "C:\\Work\\New\\notes.md", title: "notes.md" }], activePath: null })
    expect(fake.value(explorer, "root-path")).toBe("C:\\Work\\Open")
    expect(calls).toEqual([["state", "C:\\Work\\Open", ["C:\\Work\\Open", "C:\\Work\\New"]]])
  })
})

describe("project tabs", () => {
  const tabs = (...paths: string[]) => ({ tabs: paths.map((path) => ({ path, title: path.slice(path.lastIndexOf("/") + 1) })), activePath: paths[0] ?? null })

  it("stores a root's tabs, removes the entry when none are left, and prunes to the roots to keep", async () => {
    const fake = install({ [tabsFile]: { "tabs-by-root": { "/p/old": tabs("/p/old/x.pdf"), "/p/kept": tabs("/p/kept/y.vellor") } } })
    await saveProjectTabs("/p/a", tabs("/p/a/1.vellor", "/p/a/2.md"))
    expect(await getProjectTabs("/p/a")).toEqual(tabs("/p/a/1.vellor", "/p/a/2.md"))
    await saveProjectTabs("/p/a", tabs(), ["/p/kept"])
    expect(fake.value(tabsFile, "tabs-by-root")).toEqual({ "/p/kept": tabs("/p/kept/y.vellor") })
  })

  it.each([
    ["a map that is a text", "damaged"],
    ["a map that is a list", [1, 2]],
    ["an entry without a tab list", { "/p/a": { activePath: null } }],
    ["an entry with a tab that is not a record", { "/p/a": { tabs: ["/p/a/x.vellor"], activePath: null } }],
    ["an entry whose active path is a number", { "/p/a": { tabs: [], activePath: 3 } }],
  ])("reads %s as no tabs, and a save then writes a sound map", async (_, stored) => {
    const fake = install({ [tabsFile]: { "tabs-by-root": stored } })
    expect(await getProjectTabs("/p/a")).toBeNull()
    await saveProjectTabs("/p/a", tabs("/p/a/x.vellor"))
    expect((fake.value(tabsFile, "tabs-by-root") as Record<string, unknown>)["/p/a"]).toEqual(tabs("/p/a/x.vellor"))
  })

  it("reads no tabs and writes nothing when the store file is unreadable", async () => {
    const fake = install({ [tabsFile]: { "tabs-by-root": { "/p/a": tabs("/p/a/x.vellor") } } })
    vi.spyOn(console, "warn").mockImplementation(() => {})
    fake.fail(tabsFile, "get")
    expect(await getProjectTabs("/p/a")).toBeNull()
    await saveProjectTabs("/p/a", tabs())
    expect(fake.value(tabsFile, "tabs-by-root")).toEqual({ "/p/a": tabs("/p/a/x.vellor") })
  })
})

describe("project marker", () => {
  const marker = "/p/Essay/.vellor_project"

  it.each([
    ["no marker", undefined, [], "fresh"],
    ["a text that is not JSON", "{", [], "fresh"],
    ["a project id that is a number", '{"projectId":7,"lastPath":"/p/Essay"}', [], "fresh"],
    ["a list", '["id","/p/Essay"]', [], "fresh"],
    ["its own folder", '{"projectId":"id","lastPath":"/p/Essay"}', [], "reuse"],
    ["its own folder with a trailing separator", '{"projectId":"id","lastPath":"/p/Essay/"}', [], "reuse"],
    ["another folder that still exists", '{"projectId":"id","lastPath":"/p/Original"}', ["/p/Original"], "fresh"],
    ["another folder that is gone", '{"projectId":"id","lastPath":"/p/Original"}', [], "reuse"],
  ])("with %s resolves to %s", async (_, text, others, kind) => {
    install({}, ["/p/Essay", ...others], text === undefined ? {} : { [marker]: text })
    const resolved = await resolveProjectMarker("/p/Essay")
    expect(resolved).toEqual(kind === "reuse" ? { kind, projectId: "id" } : { kind })
  })

  it("is fresh and written nowhere outside the desktop shell", async () => {
    expect(await resolveProjectMarker("/p/Essay")).toEqual({ kind: "fresh" })
    await writeProjectMarker("/p/Essay", "id")
    expect(await readProjectMarker("/p/Essay")).toBeNull()
  })

  it("is written as compact JSON in key order, replacing an earlier one, then hidden", async () => {
    const fake = install({}, ["/p/Essay"], { [marker]: '{"projectId":"old","lastPath":"/elsewhere","extra":1}' })
    await writeProjectMarker("/p/Essay", "p-1")
    expect(disk.files.get(marker)).toBe('{"projectId":"p-1","lastPath":"/p/Essay"}')
    const hide = fake.shell.calls.filter((call) => call.command === "hide_file")
    expect(hide.map((call) => call.args)).toEqual([{ path: marker }])
    expect(await readProjectMarker("/p/Essay")).toEqual({ projectId: "p-1", lastPath: "/p/Essay" })
    expect(await resolveProjectMarker("/p/Essay")).toEqual({ kind: "reuse", projectId: "p-1" })
  })

  it("only logs a failed hide, and passes a failed write to the caller", async () => {
    install({}, ["/p/Essay"])
    const warn = vi.spyOn(console, "warn").mockImplementation(() => {})
    disk.fail("hide_file", "Access is denied")
    await writeProjectMarker("/p/Essay", "p-1")
    expect(warn).toHaveBeenCalledWith(`Couldn't hide "${marker}":`, "Access is denied")
    disk.fail("plugin:fs|write_text_file", "Disk full")
    await expect(writeProjectMarker("/p/Essay", "p-2")).rejects.toBe("Disk full")
  })
})
