import { afterEach, beforeEach, describe, expect, it, vi } from "vitest"
import {
  copyEntry,
  copyIntoFolder,
  createEntry,
  moveEntry,
  newEntryPath,
  renameEntry,
  requestCreateEntry,
  resolveWorkspaceFolder,
  resolveWorkspacePath,
  restoreEntry,
  setFileOperationsHost,
  statEntry,
  trashEntry,
  withNativeExtension,
  type FileOperationsHost,
} from "./fileOperations"
import { answerTrashCommands, installFakeFileSystem, type FakeFileSystem } from "./testing/fakeFileSystem"

const root = "/home/writer/Essay"
const at = (relative: string) => `${root}/${relative}`
const outside = "That path is outside the open project."
const marker = "That file is Vellora' own project marker and can't be changed."

let disk: FakeFileSystem
let previousHost: FileOperationsHost
let rootPath: string | null
let flushed: { path: string; stillThere: boolean }[]
let openPaths: string[]

beforeEach(() => {
  disk = installFakeFileSystem()
  disk.folder(root)
  disk.folder("/home/writer/Other")
  rootPath = root
  flushed = []
  openPaths = []
  previousHost = setFileOperationsHost({
    getRootPath: async () => rootPath,
    openDocumentPaths: () => openPaths,
    flushOpenDocument: async (path) => void flushed.push({ path, stillThere: disk.has(path) }),
  })
  vi.spyOn(console, "warn").mockImplementation(() => {})
})

afterEach(() => {
  setFileOperationsHost(previousHost)
  disk.uninstall()
  vi.restoreAllMocks()
})

describe("resolveWorkspacePath", () => {
  it.each([
    ["", "No file path was given."],
    ["   ", "No file path was given."],
    ["../Other/Notes.vellor", outside],
    ["sub/../../Other", outside],
    [root, outside],
    [`${root}/`, outside],
    [`${root}/.`, outside],
    ["/home/writer/Other/Notes.vellor", outside],
    ["/home/writer/Essay 2/Notes.vellor", outside],
    ["/home/writer/EssayNotes.vellor", outside],
    [".vellor_project", marker],
    [at("Chapters/.vellor_project"), marker],
  ])("refuses %j", async (text, reason) => {
    expect(await resolveWorkspacePath(text)).toEqual({ ok: false, reason })
  })

  it.each([
    ["Notes.vellor", at("Notes.vellor")],
    ["  Notes.vellor  ", at("Notes.vellor")],
    ["./Chapters/../Notes.vellor", at("Notes.vellor")],
    [`${root}//Chapters/./One.vellor`, at("Chapters/One.vellor")],
    [at(".vellor_project.bak"), at(".vellor_project.bak")],
  ])("resolves %j inside the project", async (text, path) => {
    expect(await resolveWorkspacePath(text)).toEqual({ ok: true, path })
  })

  it("needs an open folder", async () => {
    rootPath = null
    expect(await resolveWorkspacePath("Notes.vellor")).toEqual({ ok: false, reason: "Open a folder first — there's nowhere to save it." })
  })

  it("refuses every path that a symbolic link inside the project leads through", async () => {
    disk.folder("/home/writer/Secrets")
    disk.link(at("shortcut"), "/home/writer/Secrets")
    disk.link(at("Chapters/dangling.vellor"), "/home/writer/Secrets/new.vellor")
    disk.link(at("mirror"), at("Chapters"))
    for (const text of ["shortcut", "shortcut/new.vellor", "shortcut/deep/new.vellor", "Chapters/dangling.vellor", "mirror/One.vellor"]) {
      expect(await resolveWorkspacePath(text), text).toEqual({ ok: false, reason: outside })
    }
    // Nothing reached through a link is created, and an open folder reached through one still works.
    expect(await createEntry({ path: "shortcut/new", kind: "file" })).toEqual({ ok: false, reason: outside })
    expect(await createEntry({ path: "Chapters/dangling.vellor", kind: "file" })).toEqual({ ok: false, reason: outside })
    expect(disk.tree("/home/writer/Secrets")).toEqual([])
    expect(await resolveWorkspacePath("Chapters/Two.vellor")).toEqual({ ok: true, path: at("Chapters/Two.vellor") })
  })

  it("takes the open folder itself only as a place to put entries", async () => {
    expect(await resolveWorkspaceFolder(root)).toEqual({ ok: true, path: root })
    expect(await resolveWorkspaceFolder(`${root}/Chapters/..`)).toEqual({ ok: true, path: root })
    expect(await resolveWorkspaceFolder("/home/writer/Other")).toEqual({ ok: false, reason: outside })
  })
})

it.each([
  ["notes", "notes.vellor"],
  ["notes.txt", "notes.vellor"],
  ["Notes.VELLOR", "Notes.VELLOR"],
  ["release 1.2", "release 1.2.vellor"],
  [".env", ".env.vellor"],
])("withNativeExtension(%j) is %j", (path, expected) => {
  expect(withNativeExtension(path)).toBe(expected)
})

describe("createEntry", () => {
  it("makes an empty document, refuses its name again, or takes the next free one", async () => {
    expect(await createEntry({ path: "Plan", kind: "file" })).toEqual({ ok: true, path: at("Plan.vellor"), name: "Plan.vellor", isDirectory: false, alreadyThere: false })
    expect(disk.read(at("Plan.vellor"))).toBe("")
    expect(await createEntry({ path: "Plan.txt", kind: "file" })).toEqual({ ok: false, reason: "A file of that name is already there." })
    expect(await createEntry({ path: "Plan", kind: "file", ifTaken: "next-free-name" })).toMatchObject({ ok: true, path: at("Plan 2.vellor") })
    expect(await createEntry({ path: "Plan", kind: "file", ifTaken: "next-free-name" })).toMatchObject({ ok: true, path: at("Plan 3.vellor") })
  })

  it("makes folders with their parents, and finds an existing one there", async () => {
    expect(await createEntry({ path: "Parts/One/Notes", kind: "file" })).toMatchObject({ ok: true, path: at("Parts/One/Notes.vellor") })
    expect(await createEntry({ path: "Parts", kind: "folder" })).toEqual({ ok: false, reason: "A folder of that name is already there." })
    const before = disk.tree(root)
    expect(await createEntry({ path: "Parts", kind: "folder", ifTaken: "next-free-name" })).toEqual({ ok: true, path: at("Parts"), name: "Parts", isDirectory: true, alreadyThere: true })
    expect(disk.tree(root)).toEqual(before)
    disk.file(at("taken"), "x")
    expect(await createEntry({ path: "taken", kind: "folder", ifTaken: "next-free-name" })).toEqual({ ok: false, reason: "A file of that name is already there." })
  })

  it.each([
    ["", "No file path was given."],
    ["../Outside", outside],
    [".vellor_project", marker],
  ])("passes the refusal of %j through", async (path, reason) => {
    expect(await createEntry({ path, kind: "folder" })).toEqual({ ok: false, reason })
  })
})

describe("renameEntry", () => {
  beforeEach(() => {
    disk.file(at("Outline.vellor"), "outline")
    disk.file(at("notes.md"), "notes")
    disk.file(at("todo"), "todo")
    disk.file(at("b.md"), "b")
    disk.folder(at("Chapters"))
  })

  it.each([
    ["Outline.vellor", "Outline.txt", "Outline.vellor"],
    ["Outline.vellor", "Plan", "Plan.vellor"],
    ["notes.md", "Summary", "Summary.md"],
    ["notes.md", "Summary.txt", "Summary.txt"],
    ["todo", "done", "done"],
    ["Chapters", "Parts.md", "Parts.md"],
  ])("%s renamed to %j becomes %s", async (from, name, to) => {
    const result = await renameEntry({ path: at(from), name })
    expect(result).toMatchObject({ ok: true, path: at(to), name: to, from: at(from) })
  })

  it("keeps the disk as it was when the name stays", async () => {
    const before = disk.tree(root)
    expect(await renameEntry({ path: at("Outline.vellor"), name: " Outline.txt " })).toEqual({ ok: true, path: at("Outline.vellor"), name: "Outline.vellor", isDirectory: false, from: at("Outline.vellor") })
    expect(disk.tree(root)).toEqual(before)
  })

  it.each([
    ["notes.md", "", "No new name was given."],
    ["notes.md", "  ", "No new name was given."],
    ["notes.md", "a/b", "A name can't contain a path separator — use a move."],
    ["notes.md", "a\\b", "A name can't contain a path separator — use a move."],
    ["notes.md", "../Other", "A name can't contain a path separator — use a move."],
    ["Chapters", ".", 'A name can\'t be ".".'],
    ["Chapters", "..", 'A name can\'t be "..".'],
    ["Chapters", ".vellor_project", marker],
    ["todo", ".vellor_project", marker],
    [".vellor_project", "marker", marker],
    ["notes.md", "b", '"b.md" already exists in that folder.'],
  ])("%s renamed to %j is refused", async (from, name, reason) => {
    disk.file(at(".vellor_project"), "{}")
    const before = disk.tree(root)
    expect(await renameEntry({ path: at(from), name })).toEqual({ ok: false, reason })
    expect(disk.tree(root)).toEqual(before)
  })

  it("replaces a colliding entry only when the question allows it", async () => {
    const asked: string[] = []
    expect(await renameEntry({ path: at("notes.md"), name: "b", onConflict: async (name) => (asked.push(name), false) })).toEqual({ ok: false, reason: '"b.md" already exists in that folder.' })
    expect(await renameEntry({ path: at("notes.md"), name: "b", onConflict: async (name) => (asked.push(name), true) })).toMatchObject({ ok: true, path: at("b.md") })
    expect(asked).toEqual(["b.md", "b.md"])
    expect(disk.read(at("b.md"))).toBe("notes")
  })

  it("lets the open documents below the path finish their writes first, and stops when one cannot", async () => {
    disk.file(at("Chapters/One.vellor"), "one")
    disk.file(at("Chapters Two/Two.vellor"), "two")
    openPaths = [at("Chapters/One.vellor"), at("Chapters Two/Two.vellor"), at("notes.md")]
    expect(await renameEntry({ path: at("Chapters"), name: "Parts" })).toMatchObject({ ok: true, path: at("Parts") })
    expect(flushed).toEqual([
      { path: at("Chapters"), stillThere: true },
      { path: at("Chapters/One.vellor"), stillThere: true },
    ])
    expect(disk.read(at("Parts/One.vellor"))).toBe("one")
    setFileOperationsHost({
      flushOpenDocument: async (path) => {
        if (path === at("notes.md")) throw "Disk quota exceeded"
      },
    })
    expect(await renameEntry({ path: at("notes.md"), name: "Summary" })).toEqual({ ok: false, reason: "The rename failed." })
    expect(disk.read(at("notes.md"))).toBe("notes")
  })
})

describe("moveEntry", () => {
  beforeEach(() => {
    disk.file(at("Notes.vellor"), "notes")
    disk.file(at("Chapters/One.vellor"), "one")
    disk.file(at("Archive/Notes.vellor"), "archived")
  })

  it("moves into another folder and into the open folder itself", async () => {
    expect(await moveEntry({ path: at("Chapters/One.vellor"), targetFolder: at("Archive") })).toEqual({ ok: true, path: at("Archive/One.vellor"), name: "One.vellor", isDirectory: false, from: at("Chapters/One.vellor") })
    expect(await moveEntry({ path: at("Archive/One.vellor"), targetFolder: root })).toMatchObject({ ok: true, path: at("One.vellor") })
    expect(flushed.map((entry) => entry.path)).toEqual([at("Chapters/One.vellor"), at("Archive/One.vellor")])
    expect(flushed.every((entry) => entry.stillThere)).toBe(true)
  })

  it("succeeds without touching the disk when the entry is already there", async () => {
    const before = disk.tree(root)
    expect(await moveEntry({ path: at("Chapters/One.vellor"), targetFolder: `${at("Chapters")}/` })).toMatchObject({ ok: true, path: at("Chapters/One.vellor"), from: at("Chapters/One.vellor") })
    expect(disk.tree(root)).toEqual(before)
    expect(flushed).toEqual([])
  })

  it.each([
    ["Chapters", "Chapters", "A folder can't be moved inside itself."],
    ["Chapters", "Chapters/Inner", "A folder can't be moved inside itself."],
    ["Notes.vellor", "Archive", '"Notes.vellor" already exists in the destination folder.'],
    ["Notes.vellor", "../Other", outside],
    ["Notes.vellor", "/home/writer/Other", outside],
    [".vellor_project", "Archive", marker],
  ])("%s into %s is refused", async (path, folder, reason) => {
    disk.folder(at("Chapters/Inner"))
    disk.file(at(".vellor_project"), "{}")
    const before = disk.tree("/home/writer")
    expect(await moveEntry({ path: at(path), targetFolder: folder.startsWith("/") ? folder : at(folder) })).toEqual({ ok: false, reason })
    expect(disk.tree("/home/writer")).toEqual(before)
  })

  it("replaces on a yes, and a failed rename gives the fallback reason", async () => {
    expect(await moveEntry({ path: at("Notes.vellor"), targetFolder: at("Archive"), onConflict: async () => true })).toMatchObject({ ok: true, path: at("Archive/Notes.vellor") })
    expect(disk.read(at("Archive/Notes.vellor"))).toBe("notes")
    disk.on("plugin:fs|rename", () => {
      throw "Failed to rename: Permission denied"
    })
    expect(await moveEntry({ path: at("Chapters/One.vellor"), targetFolder: at("Archive") })).toEqual({ ok: false, reason: "The move failed." })
    expect(console.warn).toHaveBeenCalledWith(`Failed to move "${at("Chapters/One.vellor")}":`, "Failed to rename: Permission denied")
  })
})

describe("copies", () => {
  let cleared: string[]
  beforeEach(() => {
    cleared = []
    disk.on("clear_document_share", (args) => void cleared.push((args as { path: string }).path))
    disk.file(at("Notes.vellor"), "notes")
    disk.file(at(".env"), "secret")
    disk.file(at("Book/Part.md"), "part")
    disk.folder(at("Other"))
  })

  it("names duplicates with copy numbers and keeps the name elsewhere", async () => {
    const paths = []
    for (let i = 0; i < 3; i++) paths.push(((await copyEntry({ path: at("Notes.vellor") })) as { path: string }).path)
    expect(paths).toEqual([at("Notes copy.vellor"), at("Notes copy 2.vellor"), at("Notes copy 3.vellor")])
    expect(await copyEntry({ path: at("Notes.vellor"), targetFolder: at("Other") })).toEqual({ ok: true, path: at("Other/Notes.vellor"), name: "Notes.vellor", isDirectory: false })
    expect(await copyEntry({ path: at(".env") })).toMatchObject({ ok: true, path: at(".env copy") })
    expect(await copyEntry({ path: at("Book") })).toMatchObject({ ok: true, path: at("Book copy"), isDirectory: true })
    expect(disk.read(at("Book copy/Part.md"))).toBe("part")
    // A copied document is cleared of its share; documents inside a copied folder are not.
    expect(cleared).toEqual([...paths, at("Other/Notes.vellor")])
  })

  it("refuses a folder into itself and a path outside", async () => {
    expect(await copyEntry({ path: at("Book"), targetFolder: at("Book") })).toEqual({ ok: false, reason: "A folder can't be copied inside itself." })
    expect(await copyEntry({ path: at("Notes.vellor"), targetFolder: "/home/writer/Other" })).toEqual({ ok: false, reason: outside })
  })

  it("copies a folder holding a link to its parent once, without the link", async () => {
    disk.file(at("Book/Chapter/Text.md"), "text")
    disk.link(at("Book/Chapter/up"), at("Book"))
    disk.link(at("Book/loop"), at("Book"))
    expect(await copyEntry({ path: at("Book"), targetFolder: at("Other") })).toMatchObject({ ok: true, path: at("Other/Book") })
    expect(disk.tree(at("Other/Book"))).toEqual([at("Other/Book/Chapter/"), at("Other/Book/Chapter/Text.md"), at("Other/Book/Part.md")])
  })

  it("copies a folder into a folder of its own once, as it stood", async () => {
    // As when a link to the project's folder is dropped on one of its folders: the page sees two paths.
    disk.file(at("Book/Chapter/Text.md"), "text")
    const copy = await copyIntoFolder(at("Book"), at("Book/Chapter"))
    expect(copy).toBe(at("Book/Chapter/Book"))
    expect(disk.tree(copy)).toEqual([`${copy}/Chapter/`, `${copy}/Chapter/Text.md`, `${copy}/Part.md`])
  })

  it("keeps what a copy failing half-way made, with the fallback reason", async () => {
    disk.file(at("Book/Second.md"), "second")
    let copies = 0
    disk.on("plugin:fs|copy_file", () => {
      if (++copies === 2) throw "Failed to copy: No space left on device"
    })
    expect(await copyEntry({ path: at("Book") })).toEqual({ ok: false, reason: "The copy failed." })
    expect(disk.tree(root)).toContain(at("Book copy/"))
  })
})

describe("looking up and naming", () => {
  it("finds entries and says when one is missing", async () => {
    disk.file(at("Chapters/One.vellor"))
    expect(await statEntry("Chapters")).toEqual({ ok: true, path: at("Chapters"), name: "Chapters", isDirectory: true })
    expect(await statEntry("Missing.vellor")).toEqual({ ok: false, reason: "That path isn't there." })
    expect(await statEntry(".vellor_project")).toEqual({ ok: false, reason: marker })
  })

  it("proposes the first free new name", async () => {
    expect(await newEntryPath(root, "file")).toBe("New file")
    disk.file(at("New file.vellor"))
    disk.folder(at("New file 2"))
    expect(await newEntryPath(root, "file")).toBe("New file 2")
    expect(await newEntryPath(root, "folder")).toBe("New folder")
    disk.folder(at("New folder"))
    expect(await newEntryPath(root, "folder")).toBe("New folder 2")
  })

  it("asks the explorer for a new entry through a window event", () => {
    const details: unknown[] = []
    const listener = (event: Event) => details.push((event as CustomEvent).detail)
    window.addEventListener("vellor:create-entry-request", listener)
    requestCreateEntry("file")
    requestCreateEntry("folder")
    window.removeEventListener("vellor:create-entry-request", listener)
    expect(details).toEqual(["file", "folder"])
  })
})

describe("trash and restore", () => {
  beforeEach(() => {
    answerTrashCommands(disk)
    disk.file(at("Chapters/One.vellor"), "one")
  })

  it("trashes after the open documents finished, and restores by the receipt", async () => {
    const trashed = await trashEntry({ path: "Chapters" })
    expect(trashed).toEqual({ ok: true, path: at("Chapters"), name: "Chapters", isDirectory: true, receipt: at("Chapters") })
    expect(flushed).toEqual([{ path: at("Chapters"), stillThere: true }])
    expect(disk.has(at("Chapters"))).toBe(false)
    expect(await restoreEntry({ path: at("Chapters"), receipt: at("Chapters") })).toEqual({ ok: true, path: at("Chapters"), name: "Chapters", isDirectory: true })
    expect(disk.read(at("Chapters/One.vellor"))).toBe("one")
  })

  it("turns command failures into the fixed reasons and refusals pass through", async () => {
    expect(await restoreEntry({ path: at("Chapters"), receipt: at("Gone") })).toEqual({ ok: false, reason: "The restore from the Trash failed." })
    expect(console.warn).toHaveBeenCalledWith(`Failed to restore "${at("Chapters")}" from the Trash:`, "That item is no longer in the trash.")
    disk.on("move_to_trash", () => {
      throw "Trashing on system internal mounts is not supported"
    })
    expect(await trashEntry({ path: at("Chapters/One.vellor") })).toEqual({ ok: false, reason: "The move to the Trash failed." })
    expect(console.warn).toHaveBeenCalledWith(`Failed to move "${at("Chapters/One.vellor")}" to the Trash:`, "Trashing on system internal mounts is not supported")
    expect(await trashEntry({ path: root })).toEqual({ ok: false, reason: outside })
    expect(await trashEntry({ path: at(".vellor_project") })).toEqual({ ok: false, reason: marker })
    expect(disk.read(at("Chapters/One.vellor"))).toBe("one")
  })
})
