import { afterEach, beforeEach, describe, expect, it, vi } from "vitest"
import { createDebouncedStoreWriter, createStoreRecord, forgetStores, getStore } from "./store"
import { installFakeStores, type FakeStores } from "./testing/fakeStores"

let stores: FakeStores | undefined

beforeEach(() => forgetStores())
afterEach(() => {
  stores?.uninstall()
  stores = undefined
  vi.useRealTimers()
  vi.restoreAllMocks()
})

describe("getStore", () => {
  it("is null outside the desktop shell", async () => {
    await expect(getStore("settings.json")).resolves.toBeNull()
  })

  it("loads a file once; the first request decides its automatic saving", async () => {
    stores = installFakeStores()
    const first = await getStore("layout.json", { autoSave: false })
    const second = await getStore("layout.json")
    await getStore("settings.json")
    expect(second).toBe(first)
    expect(stores.loads).toEqual([
      { name: "layout.json", autoSave: false },
      { name: "settings.json", autoSave: true },
    ])
  })

  it("keeps a failed load: later requests fail the same way without loading again", async () => {
    stores = installFakeStores()
    stores.fail("user.json", "load", "disk on fire")
    await expect(getStore("user.json")).rejects.toBe("disk on fire")
    await expect(getStore("user.json")).rejects.toBe("disk on fire")
    expect(stores.loads).toHaveLength(1)
  })
})

describe("createStoreRecord", () => {
  const tabs = () => createStoreRecord<string[]>("project-tabs.json", "tabs-by-root")

  it.each([
    ["outside the shell", () => undefined],
    ["with no map stored", () => installFakeStores()],
    ["with something other than a map stored", () => installFakeStores({ "project-tabs.json": { "tabs-by-root": ["a"] } })],
    ["when reading fails", () => {
      const fake = installFakeStores({ "project-tabs.json": { "tabs-by-root": { "/p": ["a"] } } })
      fake.fail("project-tabs.json", "get")
      return fake
    }],
    ["when loading fails", () => {
      const fake = installFakeStores()
      fake.fail("project-tabs.json", "load")
      return fake
    }],
  ])("get reads null %s", async (_, install) => {
    stores = install()
    await expect(tabs().get("/p")).resolves.toBeNull()
  })

  it("get reads a field of the stored map", async () => {
    stores = installFakeStores({ "project-tabs.json": { "tabs-by-root": { "/p": ["a.md"], "/q": [] } } })
    await expect(tabs().get("/p")).resolves.toEqual(["a.md"])
    await expect(tabs().get("toString")).resolves.toBeNull()
  })

  it("update changes one field and keeps the others, without saving explicitly", async () => {
    stores = installFakeStores({ "project-tabs.json": { "tabs-by-root": { "/p": ["a.md"], "/q": ["b.md"] } } })
    await tabs().update((map) => {
      map["/p"] = ["c.md"]
    })
    expect(stores.value("project-tabs.json", "tabs-by-root")).toEqual({ "/p": ["c.md"], "/q": ["b.md"] })
    expect(stores.operations.map(([operation]) => operation)).toEqual(["get", "set"])
  })

  it("update starts from an empty map when none is stored", async () => {
    stores = installFakeStores()
    await tabs().update((map) => {
      map["/p"] = ["a.md"]
    })
    expect(stores.value("project-tabs.json", "tabs-by-root")).toEqual({ "/p": ["a.md"] })
  })

  it("update writes nothing when reading the map fails, so other projects' records survive", async () => {
    stores = installFakeStores({ "project-tabs.json": { "tabs-by-root": { "/p": ["a.md"], "/q": ["b.md"] } } })
    stores.fail("project-tabs.json", "get")
    vi.spyOn(console, "warn").mockImplementation(() => {})
    const mutate = vi.fn()
    await tabs().update(mutate)
    expect(mutate).not.toHaveBeenCalled()
    expect(stores.operations.some(([operation]) => operation === "set")).toBe(false)
    expect(stores.value("project-tabs.json", "tabs-by-root")).toEqual({ "/p": ["a.md"], "/q": ["b.md"] })
  })

  it("update passes failures to load the store or to set the value to its caller", async () => {
    stores = installFakeStores()
    stores.fail("project-tabs.json", "set", "read-only")
    await expect(tabs().update(() => {})).rejects.toBe("read-only")
    forgetStores()
    stores.fail("project-tabs.json", "load", "no store")
    await expect(tabs().update(() => {})).rejects.toBe("no store")
  })

  it("update does nothing outside the shell", async () => {
    const mutate = vi.fn()
    await tabs().update(mutate)
    expect(mutate).not.toHaveBeenCalled()
  })
})

describe("createDebouncedStoreWriter", () => {
  it("stores only the last of a burst, once, and saves the file", async () => {
    vi.useFakeTimers()
    stores = installFakeStores()
    const write = createDebouncedStoreWriter<number>("layout.json", "workspace-layout", 300)
    write(1)
    await vi.advanceTimersByTimeAsync(50)
    write(2)
    await vi.advanceTimersByTimeAsync(50)
    write(3)
    await vi.advanceTimersByTimeAsync(299)
    expect(stores.operations).toEqual([])
    await vi.advanceTimersByTimeAsync(1)
    expect(stores.value("layout.json", "workspace-layout")).toBe(3)
    expect(stores.operations).toEqual([
      ["set", "layout.json", "workspace-layout"],
      ["save", "layout.json"],
    ])
  })

  it("opens its file without automatic saving, for every later user of the file too", async () => {
    vi.useFakeTimers()
    stores = installFakeStores()
    createDebouncedStoreWriter("ai.json", "ai-settings", 300)({ model: "x" })
    await vi.advanceTimersByTimeAsync(300)
    await getStore("ai.json")
    expect(stores.loads).toEqual([{ name: "ai.json", autoSave: false }])
  })

  it("drops a failed write silently", async () => {
    vi.useFakeTimers()
    stores = installFakeStores()
    stores.fail("layout.json", "save")
    const rejections = vi.fn()
    process.on("unhandledRejection", rejections)
    createDebouncedStoreWriter("layout.json", "workspace-layout", 300)("v")
    await vi.advanceTimersByTimeAsync(300)
    process.off("unhandledRejection", rejections)
    expect(rejections).not.toHaveBeenCalled()
  })
})
