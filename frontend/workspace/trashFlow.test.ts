import { afterEach, beforeEach, describe, expect, it, vi } from "vitest"
import { setFileOperationsHost, type FileOperationsHost } from "./fileOperations"
import { answerTrashCommands, installFakeFileSystem, type FakeFileSystem } from "./testing/fakeFileSystem"
import { confirmMoveToTrash, createTrashController, installUndoDeleteKeys, trashConfirmationText, type TrashController, type TrashNode } from "./trashFlow"

const root = "/home/writer/Essay"
const at = (relative: string) => `${root}/${relative}`
const file = (relative: string): TrashNode => ({ path: at(relative), isDirectory: false })
const folder = (relative: string): TrashNode => ({ path: at(relative), isDirectory: true })

let disk: FakeFileSystem
let previousHost: FileOperationsHost
let controller: TrashController
let removeKeys: () => void
let answers: boolean[]
let asked: string[]
let closed: string[]
let log: string[]

// Mod+Z as the user presses it, on whatever has the focus.
function pressModZ(): KeyboardEvent {
  const event = new KeyboardEvent("keydown", { key: "z", ctrlKey: true, bubbles: true, cancelable: true })
  ;(document.activeElement ?? document.body).dispatchEvent(event)
  return event
}

beforeEach(() => {
  disk = installFakeFileSystem()
  answerTrashCommands(disk)
  disk.file(at("Notes.vellor"), "notes")
  disk.file(at("notes.md"), "md")
  disk.file(at("Chapters/One.vellor"), "one")
  previousHost = setFileOperationsHost({ getRootPath: async () => root })
  answers = []
  asked = []
  closed = []
  log = []
  controller = createTrashController({
    confirm: async (nodes) => {
      asked.push(trashConfirmationText(nodes))
      return answers.shift() ?? true
    },
    closeDeletedPath: (path) => void closed.push(path),
    deleted: (trashed, parents) => void log.push(`deleted ${trashed.join(",")} from ${parents.join(",")}`),
    restored: (restored, parents) => void log.push(`restored ${restored.join(",")} into ${parents.join(",")}`),
  })
  removeKeys = installUndoDeleteKeys(controller)
  vi.spyOn(console, "warn").mockImplementation(() => {})
})

afterEach(() => {
  removeKeys()
  setFileOperationsHost(previousHost)
  disk.uninstall()
  document.body.innerHTML = ""
  vi.restoreAllMocks()
})

it.each([
  [[folder("Chapters")], 'Move "Chapters" to the Trash?'],
  [[file("Notes.vellor")], 'Move "Notes" to the Trash?'],
  [[file("notes.md")], 'Move "notes.md" to the Trash?'],
  [[folder("Archive.vellor")], 'Move "Archive.vellor" to the Trash?'],
  [[file("a.md"), file("b.md"), folder("c")], "Move 3 items to the Trash?"],
])("the confirmation for %j reads %j", (nodes, text) => {
  expect(trashConfirmationText(nodes)).toBe(text)
})

it("asks through the framework's warning dialog with Ok and Cancel", async () => {
  disk.on("plugin:dialog|message", () => true)
  expect(await confirmMoveToTrash([file("Notes.vellor")])).toBe(true)
  const call = disk.shell.calls.find((entry) => entry.command === "plugin:dialog|message")
  expect(call?.args).toEqual({ message: 'Move "Notes" to the Trash?', title: "Move to Trash", kind: "warning", buttons: "OkCancel" })
})

describe("deleting", () => {
  it("does nothing on Cancel", async () => {
    answers = [false]
    expect(await controller.deleteNode(file("Notes.vellor"))).toBe(false)
    expect(disk.read(at("Notes.vellor"))).toBe("notes")
    expect(closed).toEqual([])
    expect(pressModZ().defaultPrevented).toBe(false)
  })

  it("trashes, closes the tabs, and Mod+Z brings the item back instead of undoing text", async () => {
    const editor = document.createElement("div")
    editor.contentEditable = "true"
    editor.tabIndex = 0
    document.body.append(editor)
    editor.focus()
    const reachedEditor = vi.fn()
    editor.addEventListener("keydown", reachedEditor)

    expect(await controller.deleteNode(file("Notes.vellor"))).toBe(true)
    expect(disk.has(at("Notes.vellor"))).toBe(false)
    expect(closed).toEqual([at("Notes.vellor")])
    expect(log).toEqual([`deleted ${at("Notes.vellor")} from ${root}`])

    expect(pressModZ().defaultPrevented).toBe(true)
    expect(reachedEditor).not.toHaveBeenCalled()
    await controller.settled()
    expect(disk.read(at("Notes.vellor"))).toBe("notes")
    expect(log.at(-1)).toBe(`restored ${at("Notes.vellor")} into ${root}`)
    // Nothing left to undo: the key reaches the editor.
    expect(pressModZ().defaultPrevented).toBe(false)
    expect(reachedEditor).toHaveBeenCalledTimes(1)
  })

  it("after typing in a text field undoes text there until the next deletion", async () => {
    const input = document.createElement("input")
    document.body.append(input)
    await controller.deleteNode(file("Notes.vellor"))
    input.focus()
    input.dispatchEvent(new KeyboardEvent("keydown", { key: "a", bubbles: true }))
    expect(pressModZ().defaultPrevented).toBe(false)
    // Outside a text field the deletion is still there to undo.
    input.blur()
    await controller.deleteNode(file("notes.md"))
    input.focus()
    expect(pressModZ().defaultPrevented).toBe(true)
    await controller.settled()
    expect(disk.read(at("notes.md"))).toBe("md")
  })

  it("leaves keys alone while a modal dialog is open or an entry is being named", async () => {
    await controller.deleteNode(file("Notes.vellor"))
    const modal = document.createElement("div")
    modal.setAttribute("aria-modal", "true")
    document.body.append(modal)
    expect(pressModZ().defaultPrevented).toBe(false)
    modal.remove()
    removeKeys()
    removeKeys = installUndoDeleteKeys(controller, () => true)
    expect(pressModZ().defaultPrevented).toBe(false)
    expect(controller.entries()).toHaveLength(1)
  })

  it("keeps the newest 20 deletions and forgets them all when the folder changes", async () => {
    for (let i = 1; i <= 21; i++) {
      disk.file(at(`Draft ${i}.md`), `${i}`)
      await controller.deleteNode(file(`Draft ${i}.md`))
    }
    expect(controller.entries()).toHaveLength(20)
    expect(controller.entries()[0]).toEqual([{ path: at("Draft 2.md"), receipt: at("Draft 2.md") }])
    for (let i = 0; i < 20; i++) expect(controller.undoDelete(false)).toBe(true)
    expect(controller.undoDelete(false)).toBe(false)
    await controller.settled()
    expect(disk.has(at("Draft 1.md"))).toBe(false)
    expect(disk.read(at("Draft 2.md"))).toBe("2")

    await controller.deleteNode(file("Notes.vellor"))
    controller.clear()
    expect(pressModZ().defaultPrevented).toBe(false)
  })

  it("trashes a folder and a file inside it as the folder alone, asked once", async () => {
    await controller.deleteSelectedNodes([file("Chapters/One.vellor"), folder("Chapters")])
    expect(asked).toEqual(['Move "Chapters" to the Trash?'])
    expect(closed).toEqual([at("Chapters")])
    expect(disk.has(at("Chapters"))).toBe(false)
    expect(pressModZ().defaultPrevented).toBe(true)
    await controller.settled()
    expect(disk.read(at("Chapters/One.vellor"))).toBe("one")
  })

  it("undoes several items as one action and skips those that are gone from the bin", async () => {
    await controller.deleteSelectedNodes([file("Notes.vellor"), file("notes.md"), folder("Chapters")])
    expect(asked).toEqual(["Move 3 items to the Trash?"])
    expect(log).toEqual([`deleted ${at("Notes.vellor")},${at("notes.md")},${at("Chapters")} from ${root}`])
    // Emptied from the bin by another program meanwhile.
    disk.move(`/.bin/${encodeURIComponent(at("notes.md"))}`, "/emptied")
    expect(controller.undoDelete(false)).toBe(true)
    await controller.settled()
    expect(log.at(-1)).toBe(`restored ${at("Notes.vellor")},${at("Chapters")} into ${root}`)
    expect(disk.read(at("Chapters/One.vellor"))).toBe("one")
    // The entry is off the stack: the failed element is not offered again.
    expect(controller.undoDelete(false)).toBe(false)
  })

  it("asks one question at a time: deletions asked for while it is up are dropped, the next one after it asks again", async () => {
    let answer: (yes: boolean) => void = () => {}
    const questions: string[] = []
    const waiting = createTrashController({
      confirm: (nodes) => {
        questions.push(trashConfirmationText(nodes))
        return new Promise<boolean>((resolve) => (answer = resolve))
      },
      closeDeletedPath: () => {},
    })
    const first = waiting.deleteNode(file("Notes.vellor"))
    expect(await waiting.deleteNode(file("Notes.vellor"))).toBe(false)
    await waiting.deleteSelectedNodes([file("Notes.vellor"), file("notes.md")])
    expect(questions).toEqual(['Move "Notes" to the Trash?'])
    answer(false)
    expect(await first).toBe(false)
    const second = waiting.deleteNode(file("notes.md"))
    expect(questions).toEqual(['Move "Notes" to the Trash?', 'Move "notes.md" to the Trash?'])
    answer(true)
    expect(await second).toBe(true)
    expect(disk.has(at("notes.md"))).toBe(false)
    expect(disk.read(at("Notes.vellor"))).toBe("notes")
  })

  it("pushes nothing when every trashing fails", async () => {
    disk.on("move_to_trash", () => {
      throw "Trashing on system internal mounts is not supported"
    })
    await controller.deleteSelectedNodes([file("Notes.vellor"), file("notes.md")])
    expect(controller.entries()).toEqual([])
    expect(closed).toEqual([])
    expect(disk.read(at("Notes.vellor"))).toBe("notes")
  })
})
