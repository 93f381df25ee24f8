import { act, cleanup, fireEvent, render, screen, within } from "@testing-library/react"
import { afterEach, describe, expect, it, vi } from "vitest"
import { forgetStores } from "../shell/store"
import { installFakeStores, type FakeStores } from "../shell/testing/fakeStores"
import { provideResizeObserver } from "../shell/testing/layout"
import { folderLocation, ProjectPicker, withHome } from "./ProjectPicker"
import { getRecentFolders, getRootPath } from "./projectStore"
import { createFakeDisk, type FakeDisk } from "./testing/fakeFileSystem"

provideResizeObserver()

let stores: FakeStores | undefined
let disk: FakeDisk
const messages: unknown[] = []
let saveAnswer: string | null = null

function start(recent: string[], root: string | null = recent[0] ?? null) {
  disk = createFakeDisk()
  for (const folder of recent) disk.folder(folder)
  messages.length = 0
  stores = installFakeStores(
    { "file-explorer.json": { ...(root ? { "root-path": root } : {}), "recent-folders": recent } },
    {
      ...disk.commands,
      "plugin:path|resolve_directory": (args) => ((args as { directory: string }).directory === "home" ? "/home/ann/" : "/home/ann/Desktop"),
      "plugin:dialog|message": (args) => void messages.push(args),
      "plugin:dialog|save": () => saveAnswer,
    },
  )
  render(<ProjectPicker />)
}

const openPicker = async (name: string) => {
  fireEvent.click(await screen.findByRole("button", { name }))
  return screen.findByText("Browse folder")
}

afterEach(() => {
  cleanup()
  stores?.uninstall()
  stores = undefined
  saveAnswer = null
  forgetStores()
})

describe("locations", () => {
  it.each([
    ["/home/ann/Documents/Essay", "/home/ann", "~/Documents"],
    ["/home/ann/Essay", "/home/ann", "~"],
    ["/home/annex/Essay", "/home/ann", "/home/annex"],
    ["/Essay", null, "/"],
    ["Essay", null, "/"],
    ["C:\\Users\\ann\\Essay", "C:\\Users\\ann", "~"],
  ])("%s with home %s shows %s", (path, home, location) => {
    expect(folderLocation(path, home)).toBe(location)
  })

  it("writes the home folder as ~ in messages", () => {
    expect(withHome("/home/ann/Gone", "/home/ann")).toBe("~/Gone")
  })
})

describe("the picker", () => {
  it("renders nothing without an open folder, and only the footer without recent folders", async () => {
    start([], null)
    await act(() => new Promise((resolve) => setTimeout(resolve, 20)))
    expect(screen.queryByRole("button")).toBeNull()
    cleanup()
    stores!.uninstall()
    forgetStores()
    start([], "/home/ann/Essay")
    await openPicker("Essay")
    expect(screen.queryByText("Open recent")).toBeNull()
    expect(screen.getByText("New project")).toBeDefined()
  })

  it("lists recent folders with their locations and opens one", async () => {
    start(["/home/ann/Documents/Essay", "/home/ann/Novel"])
    await openPicker("Essay")
    expect(screen.getByText("Open recent")).toBeDefined()
    const items = [...document.querySelectorAll("[data-recent-folder]")]
    expect(items.map((item) => item.textContent)).toEqual(["Essay~/Documents", "Novel~"])
    fireEvent.click(screen.getByText("Novel"))
    await vi.waitFor(async () => expect(await getRootPath()).toBe("/home/ann/Novel"))
  })

  it("tells when a recent folder is gone and forgets it", async () => {
    start(["/home/ann/Essay", "/home/ann/Gone"])
    disk.move("/home/ann/Gone", "/elsewhere")
    await openPicker("Essay")
    fireEvent.click(screen.getByText("Gone"))
    await vi.waitFor(() => expect(messages).toHaveLength(1))
    expect(messages[0]).toMatchObject({ title: "Path does not exist", message: "The path '~/Gone' does not exist on this computer." })
    expect(await getRecentFolders()).toEqual(["/home/ann/Essay"])
  })

  it.each([
    ["a taken name keeps the input open with a red ring until the text changes", "Novel", true],
    ["a separator is refused the same way", "a/b", true],
    ["an unchanged name just ends the rename", "Essay", false],
  ])("%s", async (_, typed, fails) => {
    start(["/home/ann/Essay", "/home/ann/Novel"])
    await openPicker("Essay")
    const item = document.querySelector<HTMLElement>('[data-recent-folder="/home/ann/Essay"]')!
    fireEvent.pointerEnter(item)
    fireEvent.click(within(item).getByRole("button", { name: "Rename" }))
    const input = screen.getByDisplayValue("Essay")
    fireEvent.change(input, { target: { value: typed } })
    fireEvent.keyDown(input, { key: "Enter" })
    if (fails) {
      await vi.waitFor(() => expect(document.querySelector("[data-rename-failed]")).not.toBeNull())
      fireEvent.change(screen.getByDisplayValue(typed), { target: { value: `${typed}x` } })
      expect(document.querySelector("[data-rename-failed]")).toBeNull()
    } else await vi.waitFor(() => expect(screen.queryByDisplayValue("Essay")).toBeNull())
    expect(disk.has("/home/ann/Essay")).toBe(true)
  })

  it("renames a recent folder on disk, and forgets one without closing it", async () => {
    start(["/home/ann/Essay", "/home/ann/Novel"])
    await openPicker("Essay")
    const item = document.querySelector<HTMLElement>('[data-recent-folder="/home/ann/Novel"]')!
    fireEvent.pointerEnter(item)
    fireEvent.click(within(item).getByRole("button", { name: "Rename" }))
    const input = screen.getByDisplayValue("Novel")
    fireEvent.change(input, { target: { value: "Saga" } })
    fireEvent.keyDown(input, { key: "Enter" })
    await vi.waitFor(() => expect(disk.has("/home/ann/Saga")).toBe(true))
    await vi.waitFor(async () => expect(await getRecentFolders()).toEqual(["/home/ann/Essay", "/home/ann/Saga"]))
    const open = document.querySelector<HTMLElement>('[data-recent-folder="/home/ann/Essay"]')!
    fireEvent.pointerEnter(open)
    fireEvent.click(within(open).getByRole("button", { name: "Remove from recents" }))
    await vi.waitFor(async () => expect(await getRecentFolders()).toEqual(["/home/ann/Saga"]))
    expect(await getRootPath()).toBe("/home/ann/Essay")
  })

  it("makes a new project folder, or opens the folder of that name when it exists", async () => {
    start(["/home/ann/Essay"])
    disk.folder("/home/ann/Desktop")
    saveAnswer = "/home/ann/Desktop/Untitled Project"
    await openPicker("Essay")
    fireEvent.click(screen.getByText("New project"))
    await vi.waitFor(async () => expect(await getRootPath()).toBe("/home/ann/Desktop/Untitled Project"))
    expect(disk.has("/home/ann/Desktop/Untitled Project")).toBe(true)
    const save = stores!.shell.calls.find((call) => call.command === "plugin:dialog|save")
    expect(save?.args).toMatchObject({ options: { title: "New Project", defaultPath: "/home/ann/Desktop/Untitled Project" } })
    saveAnswer = "/home/ann/Essay"
    await openPicker("Untitled Project")
    fireEvent.click(screen.getByText("New project"))
    await vi.waitFor(async () => expect(await getRootPath()).toBe("/home/ann/Essay"))
  })

  it("proposes the new project in the home folder when there is no Desktop folder", async () => {
    start(["/home/ann/Essay"])
    saveAnswer = null
    await openPicker("Essay")
    fireEvent.click(screen.getByText("New project"))
    await vi.waitFor(() => expect(stores!.shell.calls.some((call) => call.command === "plugin:dialog|save")).toBe(true))
    const save = stores!.shell.calls.find((call) => call.command === "plugin:dialog|save")
    expect(save?.args).toMatchObject({ options: { title: "New Project", defaultPath: "/home/ann/Untitled Project" } })
  })
})
