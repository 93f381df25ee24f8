import { act, cleanup, renderHook, screen } from "@testing-library/react"
import type { ReactNode } from "react"
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest"
import { NotificationProvider } from "../shell/notification"
import { documentKeyCache } from "./documentCommands"
import { encodeDocumentJson } from "./documentJson"
import { draftIdleTimeoutMs, flushOpenDocument, forgetOpenDocument, openFailedMessage, recoveryQuestion } from "./documentSession"
import { installFakeDocumentShell, type FakeDocumentShell } from "./fakeDocumentShell"
import { onShareMarkerChange, onViewModeChange } from "./registries"
import { b } from "./testing"
import { useDocumentFile } from "./useDocumentFile"

const { doc, p } = b
const native = "/w/Plan.vellor"
const markdown = "/w/notes.md"

let fake: FakeDocumentShell
let holdIdle = false
let idleCallbacks: IdleRequestCallback[] = []
let errors: ReturnType<typeof vi.spyOn>
beforeEach(() => {
  documentKeyCache.clear()
  // Real set-immediate lets `settle` run every pending step while the clock stands still.
  vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout", "Date"] })
  // The page is idle as soon as the queued steps have run (a change's write waits for an idle moment).
  idleCallbacks = []
  vi.stubGlobal("requestIdleCallback", (callback: IdleRequestCallback) => {
    if (holdIdle) idleCallbacks.push(callback)
    else setImmediate(() => callback({ didTimeout: false, timeRemaining: () => 50 }))
    return 0
  })
  holdIdle = false
  fake = installFakeDocumentShell()
  fake.existing.add(native)
  errors = vi.spyOn(console, "error").mockImplementation(() => {})
})
afterEach(async () => {
  cleanup()
  // The closes of the unmounted tabs finish against this test's shell, not the next one's.
  await settle()
  fake.shell.uninstall()
  vi.useRealTimers()
  vi.restoreAllMocks()
  vi.unstubAllGlobals()
})

/** Lets every queued step run, without moving the clock. */
async function settle() {
  await act(async () => {
    for (let round = 0; round < 20; round++) await new Promise((resolve) => setImmediate(resolve))
  })
}

async function advance(ms: number) {
  await act(() => vi.advanceTimersByTimeAsync(ms))
  await settle()
}

const wrapper = ({ children }: { children: ReactNode }) => <NotificationProvider>{children}</NotificationProvider>

async function openHook(path: string) {
  const hook = renderHook(({ path }) => useDocumentFile(path), { wrapper, initialProps: { path } })
  await settle()
  return hook
}

const draftOf = (text: string) =>
  `save_document_draft {"path":"${native}","document":${JSON.stringify(encodeDocumentJson(doc(p(text))))},"share":null,"source":null,"view":null}`
const pack = `pack_document {"path":"${native}"}`
const close = `close_document {"path":"${native}"}`
/** The document commands after the open, in order. */
const saves = () => fake.log().filter((entry) => !entry.startsWith("open_document") && !entry.startsWith("document_key"))

describe("saving an open document", () => {
  it("writes a burst of changes once, with the newest document", async () => {
    const { result } = await openHook(native)
    act(() => {
      for (const text of ["a", "ab", "abc"]) result.current.saveDocument(doc(p(text)))
    })
    await settle()
    expect(saves()).toEqual([draftOf("abc")])
    expect(result.current.getDoc()?.eq(doc(p("abc")))).toBe(true)
  })

  it("writes a change when the page is next idle, at the latest after the idle time-out, not in the change's task", async () => {
    const { result } = await openHook(native)
    holdIdle = true
    act(() => result.current.saveDocument(doc(p("a"))))
    await settle()
    expect(saves()).toEqual([])
    act(() => result.current.saveDocument(doc(p("ab"))))
    await settle()
    expect(idleCallbacks.length).toBe(1)
    idleCallbacks.shift()!({ didTimeout: false, timeRemaining: () => 50 })
    await settle()
    expect(saves()).toEqual([draftOf("ab")])

    // An idle moment that never comes (a busy or hidden page): the time-out writes it.
    act(() => result.current.saveDocument(doc(p("abc"))))
    await advance(draftIdleTimeoutMs - 1)
    expect(saves()).toEqual([draftOf("ab")])
    await advance(1)
    expect(saves()).toEqual([draftOf("ab"), draftOf("abc")])

    // A blur before the idle moment writes the change and packs it; the idle moment adds nothing.
    act(() => result.current.saveDocument(doc(p("abcd"))))
    window.dispatchEvent(new Event("blur"))
    await settle()
    for (const callback of idleCallbacks.splice(0)) callback({ didTimeout: false, timeRemaining: () => 50 })
    await advance(draftIdleTimeoutMs)
    expect(saves()).toEqual([draftOf("ab"), draftOf("abc"), draftOf("abcd"), pack])
  })

  it("packs once, 1.5 s after the last of ten seconds of changes with pauses under 1.5 s", async () => {
    const { result } = await openHook(native)
    for (let at = 0; at <= 10_000; at += 1_400) {
      act(() => result.current.saveDocument(doc(p(`t${at}`))))
      await advance(at === 9_800 ? 0 : 1_400)
    }
    expect(fake.logOf("save_document_draft").length).toBe(8)
    expect(fake.logOf("pack_document")).toEqual([])
    await advance(1_499)
    expect(fake.logOf("pack_document")).toEqual([])
    await advance(1)
    expect(saves().slice(-2)).toEqual([draftOf("t9800"), pack])
  })

  it.each<[string, (hook: ReturnType<typeof useDocumentFile>) => void, string[]]>([
    [
      "a view-mode switch writes the view and packs at once",
      (hook) => hook.setViewMode("page"),
      [
        draftOf("typed"),
        `save_document_draft {"path":"${native}","document":${JSON.stringify(encodeDocumentJson(doc(p("typed"))))},"share":null,"source":null,"view":"page"}`,
        pack,
      ],
    ],
    [
      "a share change writes the record and packs at once",
      (hook) => hook.setShareMarker({ docId: "d-9", path: native }),
      [
        draftOf("typed"),
        `save_document_draft {"path":"${native}","document":${JSON.stringify(encodeDocumentJson(doc(p("typed"))))},"share":{"docId":"d-9","path":"${native}"},"source":null,"view":null}`,
        pack,
      ],
    ],
    ["a blur of the window packs at once", () => window.dispatchEvent(new Event("blur")), [draftOf("typed"), pack]],
    ["setting the view mode it already has does nothing more", (hook) => hook.setViewMode("pageless"), [draftOf("typed")]],
  ])("%s", async (_name, act_, expected) => {
    const { result } = await openHook(native)
    act(() => result.current.saveDocument(doc(p("typed"))))
    await settle()
    act(() => act_(result.current))
    await settle()
    expect(saves()).toEqual(expected)
  })

  it("tells the listeners of a view-mode or share change", async () => {
    const { result } = await openHook(native)
    const heard: string[] = []
    const stop = [onViewModeChange((path) => heard.push(`view ${path}`)), onShareMarkerChange((path) => heard.push(`share ${path}`))]
    act(() => result.current.setViewMode("page"))
    act(() => result.current.setShareMarker(null))
    stop.forEach((unsubscribe) => unsubscribe())
    expect(heard).toEqual([`view ${native}`, `share ${native}`])
    expect([result.current.getViewMode(), result.current.getShareMarker()]).toEqual(["page", null])
  })

  it("packs nothing on a blur when nothing was written since the last pack", async () => {
    const { result } = await openHook(native)
    window.dispatchEvent(new Event("blur"))
    await settle()
    act(() => result.current.saveDocument(doc(p("x"))))
    await advance(1_500)
    window.dispatchEvent(new Event("blur"))
    await settle()
    expect(saves()).toEqual([draftOf("x"), pack])
  })

  it("writes, packs and then closes when the tab closes right after a change", async () => {
    const { result, unmount } = await openHook(native)
    act(() => result.current.saveDocument(doc(p("last"))))
    unmount()
    await settle()
    expect(saves()).toEqual([draftOf("last"), pack, close])
  })

  it("closes the old path and opens the new one when the path changes", async () => {
    const other = "/w/Other.vellor"
    fake.existing.add(other)
    const { result, rerender } = await openHook(native)
    act(() => result.current.saveDocument(doc(p("old"))))
    rerender({ path: other })
    expect(result.current.initialDoc).toBeNull()
    await settle()
    expect(result.current.initialDoc?.eq(doc(p()))).toBe(true)
    expect(fake.log().filter((entry) => entry.includes(native))).toEqual([`open_document {"path":"${native}"}`, draftOf("old"), pack, close])
    expect(fake.logOf("open_document")).toContain(`open_document {"path":"${other}"}`)
  })
})

describe("opening a document", () => {
  it("asks nothing when the recovery equals the file", async () => {
    const json = encodeDocumentJson(doc(p("same")))
    fake.containers.set(native, { document: json, recovery: json.replace("same", "same") })
    const { result } = await openHook(native)
    expect(result.current.initialDoc?.eq(doc(p("same")))).toBe(true)
    expect(fake.logOf("plugin:dialog|message")).toEqual([])
  })

  it.each<[string, boolean | null, string, string[]]>([
    ["Restore keeps the unsaved changes and packs them 1.5 s later", true, "unsaved", [pack]],
    ["a question closed without a choice keeps them as Restore does", null, "unsaved", [pack]],
    ["Discard writes the file's document over them and packs it", false, "filed", [draftOf("filed"), pack]],
  ])("%s", async (_name, answer, shown, expected) => {
    fake.containers.set(native, { document: encodeDocumentJson(doc(p("filed"))), recovery: encodeDocumentJson(doc(p("unsaved"))) })
    fake.dialogAnswers.push(answer)
    const { result } = await openHook(native)
    expect(fake.logOf("plugin:dialog|message")).toEqual([
      `plugin:dialog|message {"message":"${recoveryQuestion}","title":"Plan","kind":"warning","okLabel":"Restore","cancelLabel":"Discard","buttons":"OkCancel"}`,
    ])
    expect(result.current.initialDoc?.eq(doc(p(shown)))).toBe(true)
    await advance(1_499)
    expect(fake.logOf("pack_document")).toEqual([])
    await advance(1)
    expect(saves().filter((entry) => !entry.startsWith("plugin:dialog"))).toEqual(expected)
  })

  it("keeps the working copy when the tab closes before the recovery question is answered", async () => {
    fake.containers.set(native, { document: encodeDocumentJson(doc(p("filed"))), recovery: encodeDocumentJson(doc(p("unsaved"))) })
    let answer: (value: boolean) => void = () => {}
    fake.shell.on("plugin:dialog|message", () => new Promise<boolean>((resolve) => (answer = resolve)))
    const { unmount } = await openHook(native)
    unmount()
    answer(false)
    await settle()
    expect(saves().filter((entry) => !entry.startsWith("plugin:dialog"))).toEqual([])
  })

  it.each<[string, string, string | null, unknown[]]>([
    ["a copy drops the marker and is rewritten without it at once", "/w/orig.md", "# Notes", [`plugin:fs|write_text_file {"path":"${markdown}","data":"# Notes","options":{}}`]],
    [
      "a moved file keeps the marker with its new path",
      "/w/gone.md",
      `<!-- vellor:share id="d-1" path="%2Fw%2Fnotes.md" -->\n# Notes`,
      [`plugin:fs|write_text_file {"path":"${markdown}","data":${JSON.stringify(`<!-- vellor:share id="d-1" path="%2Fw%2Fnotes.md" -->\n# Notes`)},"options":{}}`],
    ],
    ["a marker of this very path changes nothing", markdown, null, []],
  ])("%s", async (_name, original, written, expected) => {
    fake.existing.add("/w/orig.md")
    fake.files.set(markdown, `<!-- vellor:share id="d-1" path="${encodeURIComponent(original)}" -->\n# Notes\n`)
    const { result } = await openHook(markdown)
    expect(fake.log().filter((entry) => entry.startsWith("plugin:fs|write_text_file"))).toEqual(expected)
    if (written !== null) expect(fake.files.get(markdown)).toBe(written)
    expect(result.current.getShareMarker()).toEqual(original === "/w/orig.md" ? null : { docId: "d-1", path: markdown })
  })

  it.each<[string, () => void, { error: string | null; isUnsupported: boolean }]>([
    ["an unreadable file shows the open error", () => fake.failing.set("open_document", "The document is damaged: x"), { error: openFailedMessage, isUnsupported: false }],
    [
      "a damaged document.json is unsupported, never an empty page",
      () => fake.containers.set(native, { document: '{"n1":{"type":"nope"}}' }),
      { error: null, isUnsupported: true },
    ],
  ])("%s, and queues nothing but leaves the working copy", async (_name, prepare, expected) => {
    prepare()
    const { result, unmount } = await openHook(native)
    expect({ error: result.current.error, isUnsupported: result.current.isUnsupported }).toEqual(expected)
    expect(result.current.initialDoc).toBeNull()
    expect(result.current.getShareMarker()).toBeUndefined()
    unmount()
    await settle()
    expect(saves()).toEqual([])
  })
})

const shown = () => screen.queryAllByRole("status").map((toast) => toast.textContent)

describe("when saving fails", () => {
  it("packs again at the next blur after a failed pack, and says so once", async () => {
    const { result } = await openHook(native)
    fake.failing.set("pack_document", "No space left on device")
    act(() => result.current.saveDocument(doc(p("x"))))
    await advance(1_500)
    window.dispatchEvent(new Event("blur"))
    await settle()
    expect(shown()).toEqual(["Couldn't save Plan.vellorNo space left on device"])
    fake.failing.delete("pack_document")
    window.dispatchEvent(new Event("blur"))
    await settle()
    expect(saves()).toEqual([draftOf("x"), pack, pack, pack])
    expect(errors).toHaveBeenCalledWith(`Failed to save "${native}":`, "No space left on device")
  })

  it("keeps the working copy when the pack before the close fails", async () => {
    const { result, unmount } = await openHook(native)
    fake.failing.set("pack_document", "Permission denied")
    act(() => result.current.saveDocument(doc(p("x"))))
    await advance(1_500)
    unmount()
    await settle()
    expect(saves()).toEqual([draftOf("x"), pack, pack])
  })

  it("tries a failed write again and tells the user once a failure, not once a change", async () => {
    fake.files.set(markdown, "old")
    const { result } = await openHook(markdown)
    fake.failing.set("plugin:fs|write_text_file", `Failed to write "${markdown}": No space left on device`)
    for (const text of ["a", "ab", "abc"]) {
      act(() => result.current.saveDocument(doc(p(text))))
      await settle()
    }
    expect(shown()).toEqual([`Couldn't save notes.mdFailed to write "${markdown}": No space left on device`])
    fake.failing.delete("plugin:fs|write_text_file")
    window.dispatchEvent(new Event("blur"))
    await settle()
    expect(fake.files.get(markdown)).toBe("abc")
    expect(errors).toHaveBeenCalledWith(`Failed to write "${markdown}":`, `Failed to write "${markdown}": No space left on device`)
  })

  it("never packs to a path that no longer exists, and keeps the working copy at the close", async () => {
    const { result, unmount } = await openHook(native)
    act(() => result.current.saveDocument(doc(p("x"))))
    await settle()
    fake.existing.delete(native)
    await advance(1_500)
    expect(shown()).toEqual(["Couldn't save Plan.vellorThe file was moved or deleted."])
    unmount()
    await settle()
    expect(saves()).toEqual([draftOf("x")])
  })
})

describe("when the working copy cannot be written", () => {
  const full = "Failed to write the document's working copy: No space left on device"
  const packText = (text: string) =>
    `pack_document_text {"path":"${native}","document":${JSON.stringify(encodeDocumentJson(doc(p(text))))},"share":null,"view":null}`
  const unsavedReport = (...paths: string[]) => `set_unsaved_documents {"paths":${JSON.stringify(paths)}}`

  it("packs the newest document straight into the file, and nothing is left unsaved", async () => {
    const { result } = await openHook(native)
    fake.failing.set("save_document_draft", full)
    act(() => result.current.saveDocument(doc(p("typed while full"))))
    await settle()
    expect(saves()).toEqual([draftOf("typed while full"), packText("typed while full")])
    // Packed already: the timer and a blur add nothing, and nobody is told of a failure.
    await advance(1_500)
    window.dispatchEvent(new Event("blur"))
    await settle()
    expect(saves()).toHaveLength(2)
    expect(shown()).toEqual([])
  })

  it.each<[string, string, () => void, () => void]>([
    [
      "a document whose file refuses the pack too",
      native,
      () => {
        fake.failing.set("save_document_draft", full)
        fake.failing.set("pack_document_text", "Failed to save the file: Permission denied")
      },
      () => fake.failing.clear(),
    ],
    [
      "a document whose file is gone is not packed there",
      native,
      () => {
        fake.failing.set("save_document_draft", full)
        fake.existing.delete(native)
      },
      () => {
        fake.failing.clear()
        fake.existing.add(native)
      },
    ],
    [
      "a Markdown file that cannot be written",
      markdown,
      () => fake.failing.set("plugin:fs|write_text_file", `Failed to write "${markdown}": No space left on device`),
      () => fake.failing.clear(),
    ],
  ])("names %s as unsaved until a write succeeds", async (_name, path, fail, recover) => {
    fake.files.set(markdown, "old")
    const { result } = await openHook(path)
    fail()
    for (const text of ["a", "ab"]) {
      act(() => result.current.saveDocument(doc(p(text))))
      await settle()
    }
    // Named once, however often the write fails.
    expect(fake.logOf("set_unsaved_documents")).toEqual([unsavedReport(path)])
    expect(shown()).toHaveLength(1)
    recover()
    act(() => result.current.saveDocument(doc(p("abc"))))
    await settle()
    expect(fake.logOf("set_unsaved_documents")).toEqual([unsavedReport(path), unsavedReport()])
    if (path === native) expect(fake.logOf("pack_document_text").every((entry) => !entry.includes("abc"))).toBe(true)
  })

  it("drops the name when the tab closes, since nothing retries its changes after that", async () => {
    const { result, unmount } = await openHook(native)
    fake.failing.set("save_document_draft", full)
    fake.failing.set("pack_document_text", "Failed to save the file: Permission denied")
    act(() => result.current.saveDocument(doc(p("lost"))))
    await settle()
    unmount()
    await settle()
    expect(fake.logOf("set_unsaved_documents")).toEqual([unsavedReport(native), unsavedReport()])
  })
})

describe("the workspace's hold on an open document", () => {
  it("flushes the pending change into the file before a move", async () => {
    const { result } = await openHook(native)
    act(() => result.current.saveDocument(doc(p("x"))))
    let flushed = false
    const flushing = flushOpenDocument(native).then(() => (flushed = true))
    expect(flushed).toBe(false)
    await act(() => flushing)
    expect(saves()).toEqual([draftOf("x"), pack])
    await advance(1_500)
    expect(fake.logOf("pack_document")).toHaveLength(1)
    await expect(flushOpenDocument("/w/not-open.vellor")).resolves.toBeUndefined()
  })

  it("rejects a flush whose pack failed, so that the file is not moved without its changes", async () => {
    const { result } = await openHook(native)
    fake.failing.set("pack_document", "Disk quota exceeded")
    act(() => result.current.saveDocument(doc(p("x"))))
    await act(() => expect(flushOpenDocument(native)).rejects.toBe("Disk quota exceeded"))
  })

  it("after a rename, the close of the old path neither packs nor closes it", async () => {
    const { result, rerender } = await openHook(native)
    act(() => result.current.saveDocument(doc(p("x"))))
    await act(() => flushOpenDocument(native))
    act(() => result.current.saveDocument(doc(p("xy"))))
    fake.existing.delete(native)
    fake.existing.add("/w/Renamed.vellor")
    rerender({ path: "/w/Renamed.vellor" })
    await settle()
    expect(saves()).toEqual([draftOf("x"), pack, draftOf("xy")])
  })

  it("keeps the working copy of a document whose file was deleted outside the program", async () => {
    const { result, unmount } = await openHook(native)
    act(() => result.current.saveDocument(doc(p("x"))))
    forgetOpenDocument(native)
    unmount()
    await advance(1_500)
    // The change never reached the file: the writer is asked whether to save it elsewhere (the fake says no).
    const asked = (entry: string) => entry.startsWith("plugin:dialog|message")
    expect(saves().filter((entry) => !asked(entry))).toEqual([draftOf("x")])
    expect(saves().filter(asked)).toHaveLength(1)
    expect(shown()).toEqual([])
  })

  it("writes nothing more to a deleted Markdown file", async () => {
    fake.files.set(markdown, "old")
    const { result, unmount } = await openHook(markdown)
    forgetOpenDocument(markdown)
    act(() => result.current.saveDocument(doc(p("x"))))
    unmount()
    await settle()
    expect(fake.files.get(markdown)).toBe("old")
  })
})
