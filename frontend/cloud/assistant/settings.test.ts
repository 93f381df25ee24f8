import { afterEach, beforeEach, describe, expect, it, vi } from "vitest"
import { forgetStores } from "../../shell/store"
import { installFakeStores, type FakeStores } from "../../shell/testing/fakeStores"
import { installFakeFileSystem, type FakeFileSystem } from "../../workspace/testing/fakeFileSystem"
import { sendBlockedReason } from "./AiProvider"
import { loadAiSettings, readAiSettings, saveAiSettings, thinkingEffortOption } from "./aiSettings"
import { aiDocumentStatusMap, clearPendingReviews, reportPendingReviews } from "./documentStatus"
import { modelShortName } from "./models"
import { projectLayoutText, readProjectLayout } from "./projectLayout"
import { clearCreationRun, getCreationRun, getInlineRun, inlineRuns, onInlineRunsChange, removeInlineRun, setCreationRun, setInlineRun, stopInlineRun, type InlineRun } from "./runs"

const run = (): InlineRun & { stopped: number } => {
  const record = { stopped: 0, startedEmpty: false, stop: () => void (record.stopped += 1) }
  return record
}

describe("modelShortName", () => {
  it.each([
    ["openai", "GPT-5", "5"],
    ["openai", "gpt 4o", "4o"],
    ["openai", "GPT - 4.1 mini", "4.1 mini"],
    ["anthropic", "Claude Sonnet 4", "Sonnet 4"],
    ["anthropic", "claude-opus", "opus"],
    ["xai", "Grok", "Grok"],
    ["xai", "Grok-", "Grok-"],
    ["openai", "o3", "o3"],
    ["mistral", "Mistral Large", "Mistral Large"],
  ])("%s %j is %j", (provider, name, short) => {
    expect(modelShortName({ provider: provider as never, name })).toBe(short)
  })
})

describe("AI settings", () => {
  let stores: FakeStores
  beforeEach(() => {
    stores = installFakeStores()
  })
  afterEach(() => {
    stores.uninstall()
    forgetStores()
    vi.useRealTimers()
  })

  it.each([
    [{ version: 1, mode: "multi-agent", thinkingEffort: "high" }, { mode: "multi-agent", thinkingEffort: "high" }],
    [{ version: 2, mode: "multi-agent", thinkingEffort: "high" }, { mode: "agent", thinkingEffort: "medium" }],
    [{ version: 1, mode: "solo", thinkingEffort: "extreme" }, { mode: "agent", thinkingEffort: "medium" }],
    [{ version: 1 }, { mode: "agent", thinkingEffort: "medium" }],
    [["version", 1], { mode: "agent", thinkingEffort: "medium" }],
    [null, { mode: "agent", thinkingEffort: "medium" }],
  ])("%j reads as %j", (stored, settings) => {
    expect(readAiSettings(stored)).toEqual(settings)
  })

  it("labels efforts, medium for anything else", () => {
    expect(["low", "max", "turbo"].map((id) => thinkingEffortOption(id).label)).toEqual(["Low", "Max", "Medium"])
  })

  it("loads from ai.json without automatic saving, and gives the defaults when the read fails", async () => {
    stores.files.set("ai.json", new Map([["ai-settings", { version: 1, mode: "agent", thinkingEffort: "max" }]]))
    expect(await loadAiSettings()).toEqual({ mode: "agent", thinkingEffort: "max" })
    expect(stores.loads).toEqual([{ name: "ai.json", autoSave: false }])
    forgetStores()
    stores.fail("ai.json", "get")
    expect(await loadAiSettings()).toEqual({ mode: "agent", thinkingEffort: "medium" })
  })

  it("writes only the last of a burst, 300 ms after it, with version 1", async () => {
    vi.useFakeTimers()
    saveAiSettings({ mode: "agent", thinkingEffort: "low" })
    await vi.advanceTimersByTimeAsync(200)
    saveAiSettings({ mode: "agent", thinkingEffort: "high" })
    await vi.advanceTimersByTimeAsync(299)
    expect(stores.value("ai.json", "ai-settings")).toBeUndefined()
    await vi.advanceTimersByTimeAsync(1)
    expect(stores.value("ai.json", "ai-settings")).toEqual({ version: 1, mode: "agent", thinkingEffort: "high" })
    expect(stores.operations.filter(([operation]) => operation === "set")).toHaveLength(1)
    expect(stores.operations.at(-1)?.[0]).toBe("save")
  })
})

describe("the run registries and the document status", () => {
  afterEach(() => {
    for (const path of [...inlineRuns().keys()]) removeInlineRun(path, getInlineRun(path)!)
    clearPendingReviews()
  })

  it("removes a run only while it is still the path's run", () => {
    const older = run()
    const newer = run()
    setInlineRun("/p/a.vellor", older)
    setInlineRun("/p/a.vellor", newer)
    removeInlineRun("/p/a.vellor", older)
    expect(getInlineRun("/p/a.vellor")).toBe(newer)
    stopInlineRun("/p/a.vellor")
    expect([older.stopped, newer.stopped]).toEqual([0, 1])
  })

  it("replaces the map on every change and tells every listener", () => {
    const seen: ReadonlyMap<string, InlineRun>[] = []
    const stop = onInlineRunsChange(() => seen.push(inlineRuns()))
    const first = run()
    setInlineRun("/p/a.vellor", first)
    removeInlineRun("/p/a.vellor", first)
    removeInlineRun("/p/a.vellor", first)
    stop()
    expect(seen.map((map) => [...map.keys()])).toEqual([["/p/a.vellor"], []])
    expect(seen[0]).not.toBe(seen[1])
  })

  it("keeps one creation run, cleared only by itself", () => {
    const older = run()
    const newer = run()
    setCreationRun(older)
    setCreationRun(newer)
    clearCreationRun(older)
    expect(getCreationRun()).toBe(newer)
    clearCreationRun(newer)
    expect(getCreationRun()).toBeNull()
  })

  it("says editing over reviewing, and reviewing again once the run ends", () => {
    const editing = run()
    reportPendingReviews("/p/a.vellor", true)
    reportPendingReviews("/p/b.vellor", true)
    setInlineRun("/p/a.vellor", editing)
    setInlineRun("/p/c.vellor", run())
    expect(Object.fromEntries(aiDocumentStatusMap())).toEqual({ "/p/a.vellor": "editing", "/p/b.vellor": "reviewing", "/p/c.vellor": "editing" })
    removeInlineRun("/p/a.vellor", editing)
    reportPendingReviews("/p/b.vellor", false)
    expect(aiDocumentStatusMap().get("/p/a.vellor")).toBe("reviewing")
    expect(aiDocumentStatusMap().has("/p/b.vellor")).toBe(false)
  })
})

describe("sendBlockedReason", () => {
  it.each([
    [{ online: true, token: "t" }, null],
    [{ online: true, token: null }, "signed-out"],
    [{ online: true, token: "" }, "signed-out"],
    [{ online: false, token: "t" }, "offline"],
    [{ online: false, token: null }, "offline"],
  ])("%j gives %j", (state, reason) => {
    expect(sendBlockedReason(state)).toBe(reason)
  })
})

describe("the project layout", () => {
  const root = "/home/writer/Book"
  let disk: FakeFileSystem
  beforeEach(() => {
    disk = installFakeFileSystem()
    disk.folder(root)
  })
  afterEach(() => disk.uninstall())

  const folders = (count: number) => {
    for (let i = 0; i < count; i++) disk.folder(`${root}/f${String(i).padStart(3, "0")}`)
  }

  it.each([
    [299, false],
    [300, false],
    [301, true],
  ])("%i folders: truncated %s", async (count, truncated) => {
    folders(count)
    const layout = await readProjectLayout(root)
    expect(layout?.folders).toHaveLength(Math.min(count, 300))
    expect(layout?.truncated).toBe(truncated)
    expect(projectLayoutText(layout)!.endsWith("  … (more folders not listed)")).toBe(truncated)
  })

  it("walks in listing order, leaves out dot folders and skipped folders at any depth, and stops at six levels", async () => {
    disk.folder(`${root}/node_modules/pkg`)
    disk.folder(`${root}/.git/objects`)
    disk.folder(`${root}/notes/node_modules/x`)
    disk.folder(`${root}/notes/.hidden`)
    disk.folder(`${root}/notes/build`)
    disk.folder(`${root}/a/b/c/d/e/f/g`)
    disk.file(`${root}/notes/plan.vellor`)
    disk.link(`${root}/elsewhere`, "/home/writer")
    const layout = await readProjectLayout(root)
    expect(layout).toEqual({ name: "Book", folders: ["notes", "a", "a/b", "a/b/c", "a/b/c/d", "a/b/c/d/e", "a/b/c/d/e/f"], truncated: false })
    expect(projectLayoutText(layout)).toBe(["Open folder: Book", "  notes/", "  a/", "  a/b/", "  a/b/c/", "  a/b/c/d/", "  a/b/c/d/e/", "  a/b/c/d/e/f/"].join("\n"))
  })

  it("gives none without an open folder", async () => {
    expect(await readProjectLayout(null)).toBeNull()
    expect(projectLayoutText(null)).toBeNull()
  })
})
