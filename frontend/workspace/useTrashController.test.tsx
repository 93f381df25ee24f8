import { act, cleanup, render } from "@testing-library/react"
import { afterEach, expect, it, vi } from "vitest"
import { forgetStores } from "../shell/store"
import { installFakeStores, type FakeStores } from "../shell/testing/fakeStores"
import { setRootFolder } from "./projectStore"
import { answerTrashCommands, createFakeDisk, type FakeDisk } from "./testing/fakeFileSystem"
import type { TrashController } from "./trashFlow"
import { useTrashController } from "./useTrashController"
import { useWindows, WindowsProvider, type WindowsValue } from "./WindowsProvider"

const root = "/p/Essay"
let stores: FakeStores | undefined
let windows: WindowsValue
let controller: TrashController

function Probe() {
  windows = useWindows()
  controller = useTrashController({ confirm: async () => true })
  return null
}

function start(): FakeDisk {
  const disk = createFakeDisk()
  answerTrashCommands(disk)
  disk.file(`${root}/Notes.vellor`, "notes")
  disk.file(`${root}/Chapters/One.vellor`, "one")
  disk.folder("/p/Other")
  stores = installFakeStores({ "file-explorer.json": { "root-path": root, "recent-folders": [root, "/p/Other"] }, "project-tabs.json": {} }, { ...disk.commands, take_opened_files: () => [] })
  render(
    <WindowsProvider>
      <Probe />
    </WindowsProvider>,
  )
  return disk
}

const pressModZ = () => {
  const event = new KeyboardEvent("keydown", { key: "z", ctrlKey: true, bubbles: true, cancelable: true })
  document.body.dispatchEvent(event)
  return event
}

afterEach(() => {
  cleanup()
  stores?.uninstall()
  stores = undefined
  forgetStores()
  vi.restoreAllMocks()
})

it("closes the trashed entries' tabs, brings them back with Ctrl+Z, and forgets the deletions when the folder changes", async () => {
  const disk = start()
  await vi.waitFor(() => expect(stores!.shell.calls.some((call) => call.command === "take_opened_files")).toBe(true))
  act(() => {
    windows.openFile(`${root}/Notes.vellor`, "Notes.vellor")
    windows.openFile(`${root}/Chapters/One.vellor`, "One.vellor")
  })
  await act(() => controller.deleteSelectedNodes([{ path: `${root}/Chapters`, isDirectory: true }, { path: `${root}/Chapters/One.vellor`, isDirectory: false }]))
  expect(windows.windows.map((window) => window.path)).toEqual([`${root}/Notes.vellor`])
  expect(disk.has(`${root}/Chapters`)).toBe(false)

  await act(async () => {
    expect(pressModZ().defaultPrevented).toBe(true)
    await controller.settled()
  })
  expect(disk.read(`${root}/Chapters/One.vellor`)).toBe("one")

  await act(() => controller.deleteNode({ path: `${root}/Notes.vellor`, isDirectory: false }))
  expect(windows.windows).toEqual([])
  await act(() => setRootFolder("/p/Other"))
  expect(pressModZ().defaultPrevented).toBe(false)
  expect(controller.entries()).toEqual([])
})
