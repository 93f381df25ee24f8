import { afterEach, beforeEach, describe, expect, it, vi } from "vitest"
import { readAppInfo, recordInstalledVersion } from "./installedVersion"
import { forgetStores } from "./store"
import { installFakeStores, type FakeStores } from "./testing/fakeStores"

let stores: FakeStores | undefined
const appCommands = { "plugin:app|name": () => "Vellora", "plugin:app|version": () => "1.0.3" }

beforeEach(() => forgetStores())
afterEach(() => {
  stores?.uninstall()
  stores = undefined
  vi.restoreAllMocks()
})

describe("recordInstalledVersion", () => {
  it.each([
    ["the first run of a version stores now", {}, 5000, { version: "1.0.3", installedAt: 5000 }],
    ["a later start of the same version keeps its time", { installed: { version: "1.0.3", installedAt: 1000 } }, 1000, { version: "1.0.3", installedAt: 1000 }],
    ["the first run of a newer version replaces the record", { installed: { version: "1.0.2", installedAt: 1000 } }, 5000, { version: "1.0.3", installedAt: 5000 }],
    ["a damaged record is replaced", { installed: { version: "1.0.3", installedAt: "yesterday" } }, 5000, { version: "1.0.3", installedAt: 5000 }],
  ])("%s", async (_, file, answer, stored) => {
    stores = installFakeStores({ "app-version.json": file })
    await expect(recordInstalledVersion("1.0.3", () => 5000)).resolves.toBe(answer)
    expect(stores.value("app-version.json", "installed")).toEqual(stored)
  })

  it("gives null outside the shell", async () => {
    await expect(recordInstalledVersion("1.0.3")).resolves.toBeNull()
  })

  it("logs a failure and gives null", async () => {
    stores = installFakeStores()
    stores.fail("app-version.json", "set", "read-only")
    const error = vi.spyOn(console, "error").mockImplementation(() => {})
    await expect(recordInstalledVersion("1.0.3")).resolves.toBeNull()
    expect(error).toHaveBeenCalledWith("Couldn't record when this version was installed:", "read-only")
  })
})

describe("readAppInfo", () => {
  it("gives the name, the version and the installation time", async () => {
    stores = installFakeStores({ "app-version.json": { installed: { version: "1.0.3", installedAt: 42 } } }, appCommands)
    await expect(readAppInfo()).resolves.toEqual({ name: "Vellora", version: "1.0.3", installedAt: 42 })
  })

  it("gives null outside the shell", async () => {
    await expect(readAppInfo()).resolves.toBeNull()
  })

  it("logs a failing framework call and gives null", async () => {
    stores = installFakeStores({}, { ...appCommands, "plugin:app|version": () => { throw new Error("no version") } })
    const error = vi.spyOn(console, "error").mockImplementation(() => {})
    await expect(readAppInfo()).resolves.toBeNull()
    expect(error).toHaveBeenCalledWith("Couldn't read the app version:", "no version")
  })
})
