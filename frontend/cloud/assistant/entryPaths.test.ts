import { afterEach, beforeEach, describe, expect, it, vi } from "vitest"
import { createEntry, setFileOperationsHost, type FileOperationsHost } from "../../workspace/fileOperations"
import { installFakeFileSystem, type FakeFileSystem } from "../../workspace/testing/fakeFileSystem"
import { resolveAiEntryPath } from "./entryPaths"

const root = "/home/writer/Essay"
const outside = "That path is outside the open project."

let disk: FakeFileSystem
let previousHost: FileOperationsHost

beforeEach(() => {
  disk = installFakeFileSystem()
  disk.folder(root)
  disk.folder("/home/writer/Other")
  disk.link(`${root}/escape`, "/home/writer/Other")
  disk.link(`${root}/inner`, `${root}/notes`)
  disk.folder(`${root}/notes`)
  previousHost = setFileOperationsHost({ getRootPath: async () => root, openDocumentPaths: () => [], flushOpenDocument: async () => {} })
  vi.spyOn(console, "warn").mockImplementation(() => {})
})

afterEach(() => {
  setFileOperationsHost(previousHost)
  disk.uninstall()
  vi.restoreAllMocks()
})

describe("resolveAiEntryPath", () => {
  it.each([
    ["plan", "file", { ok: true, path: `${root}/plan.vellor` }],
    ["notes\\plan", "file", { ok: true, path: `${root}/notes/plan.vellor` }],
    ["notes\\drafts", "folder", { ok: true, path: `${root}/notes/drafts` }],
    ["/etc/passwd", "file", { ok: false, reason: "Path must be relative to the open folder, not absolute." }],
    ["\\etc\\passwd", "file", { ok: false, reason: "Path must be relative to the open folder, not absolute." }],
    ["C:\\Users\\x", "file", { ok: false, reason: "Path must be relative to the open folder, not absolute." }],
    ["notes/../../Other/x", "file", { ok: false, reason: 'Path must not contain "..".' }],
    ["escape/stolen", "file", { ok: false, reason: outside }],
    ["escape\\stolen", "folder", { ok: false, reason: outside }],
    ["escape", "folder", { ok: false, reason: outside }],
    ["inner/x", "file", { ok: false, reason: outside }],
  ] as const)("%s as a %s", async (path, kind, expected) => {
    expect(await resolveAiEntryPath(path, kind)).toEqual(expected)
  })

  it("creates a backslash path as nested folders, never a file named with a backslash", async () => {
    const resolved = await resolveAiEntryPath("notes\\week\\plan", "file")
    expect(resolved.ok).toBe(true)
    if (!resolved.ok) return
    expect(await createEntry({ path: resolved.path, kind: "file", ifTaken: "next-free-name" })).toMatchObject({ ok: true, path: `${root}/notes/week/plan.vellor` })
    expect(disk.tree(root)).toContain(`${root}/notes/week/plan.vellor`)
    expect(disk.tree(root).some((path) => path.includes("\\"))).toBe(false)
  })

  it("leaves the folder a link points to untouched", async () => {
    expect(await createEntry({ path: "escape/stolen", kind: "file" })).toEqual({ ok: false, reason: outside })
    expect(disk.tree("/home/writer/Other")).toEqual([])
  })
})
