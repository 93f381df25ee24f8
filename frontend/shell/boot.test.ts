import { afterEach, beforeEach, describe, expect, it } from "vitest"
import { readBootState } from "./boot"
import { forgetStores } from "./store"
import { installFakeStores, type FakeStores } from "./testing/fakeStores"

let stores: FakeStores | undefined

beforeEach(() => forgetStores())
afterEach(() => {
  stores?.uninstall()
  stores = undefined
})

describe("readBootState", () => {
  it("reads the store values in boot order", async () => {
    stores = installFakeStores({
      "settings.json": { theme: "dark", "first-launch-completed": true },
      "user.json": { "cached-user": { name: "Ann" } },
      "models.json": { "cached-models": { models: [{ id: "m" }] } },
      "file-explorer.json": { "root-path": "/home/ann/notes", "expanded-paths": ["/home/ann/notes/a", 7] },
    })
    await expect(readBootState()).resolves.toEqual({
      theme: "dark",
      cachedUser: { name: "Ann" },
      cachedModels: [{ id: "m" }],
      firstLaunchDue: false,
      rootPath: "/home/ann/notes",
      expandedPaths: ["/home/ann/notes/a"],
    })
    expect(stores.operations.filter(([operation]) => operation === "get").map(([, file, key]) => `${file} ${key}`)).toEqual([
      "settings.json theme",
      "user.json cached-user",
      "models.json cached-models",
      "settings.json first-launch-completed",
      "file-explorer.json root-path",
      "file-explorer.json expanded-paths",
    ])
  })

  it("gives the defaults for absent values", async () => {
    stores = installFakeStores()
    await expect(readBootState()).resolves.toMatchObject({ cachedUser: null, cachedModels: [], firstLaunchDue: true, rootPath: null, expandedPaths: [] })
  })

  it("reads nothing outside the shell", async () => {
    await expect(readBootState()).resolves.toMatchObject({ cachedUser: null, cachedModels: [], firstLaunchDue: false, rootPath: null, expandedPaths: [] })
  })

  it("stops at a failing read, except the first-launch test, which then counts as not due", async () => {
    stores = installFakeStores()
    stores.fail("user.json", "get", "unreadable")
    await expect(readBootState()).rejects.toBe("unreadable")

    forgetStores()
    stores.uninstall()
    stores = installFakeStores({ "settings.json": { theme: "light" } })
    let reads = 0
    stores.shell.on("plugin:store|get", (args) => {
      const { key } = args as { key: string }
      reads += 1
      if (key === "first-launch-completed") throw new Error("unreadable")
      return key === "theme" ? ["light", true] : [null, false]
    })
    await expect(readBootState()).resolves.toMatchObject({ theme: "light", firstLaunchDue: false })
    expect(reads).toBe(6)
  })
})
