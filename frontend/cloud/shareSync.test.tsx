import { act, cleanup, renderHook } from "@testing-library/react"
import { getFunctionName } from "convex/server"
import { ConvexError } from "convex/values"
import { createHash } from "node:crypto"
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest"
import { assetUrl, registerOpenDocument, unregisterOpenDocument, type OpenDocumentHandle } from "../document"
import type { Share } from "../document/share"
import { createShareSyncQueue, normalizePageStyle, uploadLocalImages, type ShareSyncJob } from "./shareSync"
import { forgetUploadMemo } from "./upload"

// The seam: the backend's mutations and actions, answered by scripted handlers.
const backend = vi.hoisted(() => ({
  calls: [] as [string, Record<string, unknown>][],
  handlers: {} as Record<string, (args: Record<string, unknown>) => Promise<unknown>>,
  notifications: [] as [string, string, unknown][],
  signedIn: true,
}))
vi.mock("./backend", async (original) => {
  const call = (reference: unknown) => (args: Record<string, unknown>) => {
    const name = getFunctionName(reference as never)
    backend.calls.push([name, args])
    return backend.handlers[name]?.(args) ?? Promise.resolve(null)
  }
  return {
    ...(await original<typeof import("./backend")>()),
    useBackendMutation: call,
    useBackendAction: call,
    useBackendAuth: () => ({ isAuthenticated: backend.signedIn, isLoading: false }),
  }
})
vi.mock("../shell/notification", () => ({
  useNotification: () => ({ showNotification: (type: string, title: string, options: unknown) => backend.notifications.push([type, title, options]) }),
}))
const { useShareSync } = await import("./useShareSync")

// Stored images are named by the SHA-256 of their bytes.
const png = new Uint8Array([0x89, 0x50, 0x4e, 0x47, 1, 2, 3])
const pngName = `${createHash("sha256").update(png).digest("hex")}.png`
const pngAddress = assetUrl({ key: "k1", name: pngName })
const svgAddress = assetUrl({ key: "k1", name: `${"a".repeat(64)}.svg` })
const gifDataUrl = "data:image/gif;base64,R0lGODlhAQABAAAAACw="

/** A document.json text whose images have the given sources, after a paragraph of `text`. */
const content = (text: string, ...sources: (string | null)[]) =>
  JSON.stringify({ type: "doc", content: [{ type: "paragraph", content: [{ type: "text", text }] }, ...sources.map((src) => ({ type: "image", attrs: { src } }))] })
const sourcesOf = (text: string) => (JSON.parse(text) as { content: { type: string; attrs?: { src: unknown } }[] }).content.filter((node) => node.type === "image").map((node) => node.attrs!.src)

let puts: { url: string; type: string; size: number }[]
beforeEach(() => {
  vi.useFakeTimers()
  backend.calls = []
  backend.notifications = []
  backend.signedIn = true
  let counter = 0
  backend.handlers = {
    "publicDocs:publishDoc": async (args) => ({ docId: (args.docId as string | undefined) ?? `doc-${++counter}` }),
    "publicDocs:getImageUploadUrl": async () => {
      counter += 1
      return { uploadUrl: `http://127.0.0.1:9/upload/${counter}`, publicUrl: `https://files.test/${counter}` }
    },
  }
  puts = []
  vi.stubGlobal(
    "fetch",
    vi.fn(async (url: string, init?: RequestInit) => {
      if (init?.method === "PUT") {
        puts.push({ url, type: (init.headers as Record<string, string>)["Content-Type"], size: (init.body as Uint8Array).byteLength })
        return new Response(null, { status: 200 })
      }
      if (url === pngAddress) return new Response(png, { status: 200 })
      return new Response(null, { status: 404 })
    }),
  )
  vi.spyOn(console, "warn").mockImplementation(() => {})
  vi.spyOn(console, "error").mockImplementation(() => {})
})
afterEach(() => {
  cleanup()
  for (const path of opened.splice(0)) unregisterOpenDocument(path)
  for (const docId of ["doc-1", "doc-2", "doc-3", "d-1", "doc"]) forgetUploadMemo(docId)
  vi.useRealTimers()
  vi.unstubAllGlobals()
  vi.restoreAllMocks()
})

const callsOf = (name: string) => backend.calls.filter(([called]) => called === `publicDocs:${name}`).map(([, args]) => args)

describe("the sync queue", () => {
  function makeQueue(push: (update: { docId: string; content: string }) => Promise<unknown> = async () => null) {
    const pushed: string[] = []
    const onUnpublished = vi.fn()
    const onFailed = vi.fn()
    const queue = createShareSyncQueue({
      push: (update) => {
        pushed.push(update.content)
        return push(update)
      },
      onUnpublished,
      onFailed,
    })
    let text = "v0"
    const job: ShareSyncJob = { path: "/w/a.vellor", docId: "d-1", name: "a", getContent: () => text }
    const edit = (next: string) => {
      text = next
      queue.schedule(job)
    }
    return { queue, pushed, onUnpublished, onFailed, edit, job }
  }

  it("pushes nothing while changes keep coming, then the newest content 700 ms after the last", async () => {
    const { pushed, edit } = makeQueue()
    for (let i = 1; i <= 5; i++) {
      edit(`v${i}`)
      await vi.advanceTimersByTimeAsync(600)
    }
    expect(pushed).toEqual([])
    await vi.advanceTimersByTimeAsync(99)
    expect(pushed).toEqual([])
    await vi.advanceTimersByTimeAsync(1)
    expect(pushed).toEqual(["v5"])
    // The same content again is not pushed twice; nothing either when there is no content.
    edit("v5")
    await vi.advanceTimersByTimeAsync(700)
    expect(pushed).toEqual(["v5"])
  })

  it("pushes a change made during a slow push once, right after it", async () => {
    let finish = () => {}
    const { pushed, edit } = makeQueue(() => new Promise((resolve) => (finish = () => resolve(null))))
    edit("first")
    await vi.advanceTimersByTimeAsync(700)
    edit("second")
    await vi.advanceTimersByTimeAsync(700)
    edit("third")
    await vi.advanceTimersByTimeAsync(700)
    expect(pushed).toEqual(["first"])
    finish()
    await vi.advanceTimersByTimeAsync(0)
    expect(pushed).toEqual(["first", "third"])
    finish()
    await vi.advanceTimersByTimeAsync(10_000)
    expect(pushed).toEqual(["first", "third"])
  })

  it("retries network failures after 4 and 8 s and gives up at the fourth failure in a row", async () => {
    const { pushed, onFailed, edit } = makeQueue(async () => {
      throw new TypeError("network down")
    })
    edit("v1")
    await vi.advanceTimersByTimeAsync(700)
    expect(pushed).toHaveLength(1)
    await vi.advanceTimersByTimeAsync(3999)
    expect(pushed).toHaveLength(1)
    await vi.advanceTimersByTimeAsync(1)
    expect(pushed).toHaveLength(2)
    await vi.advanceTimersByTimeAsync(7999)
    expect(pushed).toHaveLength(2)
    await vi.advanceTimersByTimeAsync(1)
    expect(pushed).toHaveLength(3)
    expect(onFailed).not.toHaveBeenCalled()
    await vi.advanceTimersByTimeAsync(16_000)
    expect(pushed).toHaveLength(4)
    expect(onFailed).toHaveBeenCalledTimes(1)
    expect(onFailed).toHaveBeenCalledWith("/w/a.vellor", expect.any(TypeError))
    await vi.advanceTimersByTimeAsync(60_000)
    expect(pushed).toHaveLength(4)
    // The next edit starts again with a fresh count.
    edit("v2")
    await vi.advanceTimersByTimeAsync(700 + 4000)
    expect(pushed).toHaveLength(6)
    expect(onFailed).toHaveBeenCalledTimes(1)
  })

  it("does not retry a push the backend refused", async () => {
    const { pushed, onFailed, edit } = makeQueue(async () => {
      throw new ConvexError("Too large")
    })
    edit("v1")
    await vi.advanceTimersByTimeAsync(700 + 60_000)
    expect(pushed).toHaveLength(1)
    expect(onFailed).toHaveBeenCalledWith("/w/a.vellor", expect.any(ConvexError))
  })

  it("forgets the path and reports it when the answer is that the copy is gone", async () => {
    const { pushed, onUnpublished, edit, queue } = makeQueue(async () => "unpublished")
    edit("v1")
    await vi.advanceTimersByTimeAsync(700)
    expect(onUnpublished).toHaveBeenCalledWith("/w/a.vellor")
    // Nothing counts as synced any more: the same content would go out again.
    queue.schedule({ path: "/w/a.vellor", docId: "d-2", name: "a", getContent: () => "v1" })
    await vi.advanceTimersByTimeAsync(700)
    expect(pushed).toEqual(["v1", "v1"])
  })

  it.each([
    ["succeeds", () => Promise.resolve(null)],
    ["fails", () => Promise.reject(new TypeError("network down"))],
    ["answers unpublished", () => Promise.resolve("unpublished")],
  ])("ignores a push that %s after the path was forgotten", async (_name, outcome) => {
    let finish: () => Promise<unknown> = () => Promise.resolve(null)
    const { pushed, onFailed, onUnpublished, edit, queue } = makeQueue(() => new Promise((resolve, reject) => (finish = () => outcome().then(resolve, reject))))
    edit("v1")
    await vi.advanceTimersByTimeAsync(700)
    queue.forget("/w/a.vellor")
    finish()
    await vi.advanceTimersByTimeAsync(60_000)
    expect(pushed).toEqual(["v1"])
    expect(onFailed).not.toHaveBeenCalled()
    expect(onUnpublished).not.toHaveBeenCalled()
    // Its content was not taken as synced.
    edit("v1")
    await vi.advanceTimersByTimeAsync(700)
    expect(pushed).toEqual(["v1", "v1"])
  })

  it("pushes a pending change at once on flush, and nothing after markSynced", async () => {
    const { pushed, edit, queue } = makeQueue()
    edit("v1")
    await queue.flush("/w/a.vellor")
    expect(pushed).toEqual(["v1"])
    edit("v2")
    queue.markSynced("/w/a.vellor", "v2")
    await vi.advanceTimersByTimeAsync(10_000)
    await queue.flush("/w/a.vellor")
    expect(pushed).toEqual(["v1"])
  })
})

describe("images of the published copy", () => {
  const sign = vi.fn(async ({ fileType }: { docId: string; fileType: string }) => ({ uploadUrl: `http://127.0.0.1:9/upload/${fileType}`, publicUrl: `https://files.test/${fileType}` }))
  beforeEach(() => {
    sign.mockClear()
  })

  it("uploads a PNG used twice once, a data URL too, keeps remote images and leaves out an SVG", async () => {
    const text = content("x", pngAddress, "https://example.com/a.png", pngAddress, svgAddress, gifDataUrl)
    const published = await uploadLocalImages(text, "doc", sign)
    expect(sourcesOf(published)).toEqual(["https://files.test/image/png", "https://example.com/a.png", "https://files.test/image/png", null, "https://files.test/image/gif"])
    expect(sign.mock.calls.map(([args]) => args)).toEqual(expect.arrayContaining([{ docId: "doc", fileType: "image/png" }, { docId: "doc", fileType: "image/gif" }]))
    expect(puts.map(({ type, size }) => [type, size]).sort()).toEqual([["image/gif", 14], ["image/png", png.length]])
    // A later push of the same copy uploads nothing again.
    await uploadLocalImages(text, "doc", sign)
    expect(sign).toHaveBeenCalledTimes(2)
    expect(puts).toHaveLength(2)
  })

  it("fails as a whole when an upload fails", async () => {
    vi.stubGlobal("fetch", async (_url: string, init?: RequestInit) => (init?.method === "PUT" ? new Response(null, { status: 500 }) : new Response(png)))
    await expect(uploadLocalImages(content("x", pngAddress), "doc", sign)).rejects.toThrow("Upload failed (500)")
  })

  it.each([
    ["document", "document"],
    ["note", "note"],
    ["article", "article"],
    ["Article", "document"],
    [undefined, "document"],
    [null, "document"],
  ])("reads the page style %s as %s", (value, expected) => {
    expect(normalizePageStyle(value)).toBe(expected)
  })
})

const opened: string[] = []

/** An open document of the registry whose share marker is `marker` (undefined: still loading). */
function openDocument(path: string, marker: Share | null | undefined) {
  const state = { marker, written: [] as (Share | null)[] }
  const handle: OpenDocumentHandle = {
    getDoc: () => null,
    getShareMarker: () => state.marker,
    setShareMarker: (next) => {
      state.marker = next
      state.written.push(next)
      // As the save hook does: writes, packs, then tells the listeners.
      registerOpenDocument(path, handle)
    },
    getViewMode: () => "pageless",
    setViewMode: () => {},
  }
  registerOpenDocument(path, handle)
  opened.push(path)
  return state
}

describe("useShareSync", () => {
  const published = new Map<string, string | null>()
  const getPublishedDoc = (path: string) => published.get(path) ?? null
  const mount = (activePath: string | null) =>
    renderHook(({ activePath }) => useShareSync({ activePath, getPublishedDoc }), { initialProps: { activePath } })
  const settle = () => act(() => vi.advanceTimersByTimeAsync(0))
  beforeEach(() => published.clear())

  it("publishes the content without local images first, then with them uploaded, and records the copy", async () => {
    const path = "/w/Essay.vellor"
    const file = openDocument(path, null)
    published.set(path, content("hello", pngAddress, svgAddress))
    const { result } = mount(path)
    expect(result.current).toMatchObject({ isShared: false, isShareBusy: false, shareDocId: null, sharePageStyle: "document" })

    act(() => result.current.setShared(true))
    expect(result.current.isShareBusy).toBe(true)
    await settle()
    const [first, second] = callsOf("publishDoc")
    expect(first).toEqual({ name: "Essay", content: content("hello", null, null) })
    expect(second.docId).toBe("doc-1")
    expect(sourcesOf(second.content as string)).toEqual(["https://files.test/2", null])
    expect(file.written).toEqual([{ docId: "doc-1", path }])
    expect(result.current).toMatchObject({ isShared: true, isShareBusy: false, shareDocId: "doc-1", sharePageStyle: "document" })

    // What was published counts as synced: no push follows until the document changes.
    await act(() => vi.advanceTimersByTimeAsync(5000))
    expect(callsOf("syncDoc")).toEqual([])
    published.set(path, content("hello world", pngAddress))
    for (let i = 0; i < 3; i++) {
      act(() => result.current.notifyDocumentChanged(path))
      await act(() => vi.advanceTimersByTimeAsync(300))
    }
    expect(callsOf("syncDoc")).toEqual([])
    await act(() => vi.advanceTimersByTimeAsync(400))
    const syncs = callsOf("syncDoc")
    expect(syncs).toHaveLength(1)
    expect(syncs[0]).toMatchObject({ docId: "doc-1", name: "Essay" })
    expect(sourcesOf(syncs[0].content as string)).toEqual(["https://files.test/2"])
    // The image went up once, with the publish.
    expect(callsOf("getImageUploadUrl")).toEqual([{ docId: "doc-1", fileType: "image/png" }])
    expect(puts).toHaveLength(1)
  })

  it("uploads an image once when a push starts while the publish is still uploading it", async () => {
    const path = "/w/Essay.vellor"
    openDocument(path, null)
    published.set(path, content("hello", pngAddress))
    // The upload takes longer than the pause after the record's change.
    const slowPut = vi.fn(() => new Promise<Response>((resolve) => setTimeout(() => resolve(new Response(null, { status: 200 })), 2000)))
    vi.stubGlobal("fetch", async (url: string, init?: RequestInit) => (init?.method === "PUT" ? slowPut() : new Response(url === pngAddress ? png : null)))
    const { result } = mount(path)
    act(() => result.current.setShared(true))
    await act(() => vi.advanceTimersByTimeAsync(5000))
    expect(callsOf("getImageUploadUrl")).toHaveLength(1)
    expect(slowPut).toHaveBeenCalledTimes(1)
    expect(result.current).toMatchObject({ isShared: true, isShareBusy: false })
  })

  it("publishes the content {} when the document has no editor view", async () => {
    openDocument("/w/Empty.vellor", null)
    const { result } = mount("/w/Empty.vellor")
    act(() => result.current.setShared(true))
    await settle()
    expect(callsOf("publishDoc").map(({ content }) => content)).toEqual(["{}", "{}"])
  })

  it("pushes a shared document's first change after a restart, and clears the record when the copy is gone", async () => {
    const path = "/w/Notes.md"
    const file = openDocument(path, { docId: "d-1", path, pageStyle: "article" })
    published.set(path, content("notes"))
    backend.handlers["publicDocs:syncDoc"] = async () => "unpublished"
    const { result } = mount(path)
    expect(result.current).toMatchObject({ isShared: true, shareDocId: "d-1", sharePageStyle: "article" })
    await act(() => vi.advanceTimersByTimeAsync(700))
    // Only the ".vellor" ending leaves the name.
    expect(callsOf("syncDoc")).toEqual([{ docId: "d-1", name: "Notes.md", content: content("notes") }])
    expect(file.written).toEqual([null])
    expect(result.current).toMatchObject({ isShared: false, shareDocId: null })
    expect(backend.notifications).toEqual([])
  })

  it("pushes nothing and reports nothing while signed out, and catches up once signed in", async () => {
    const path = "/w/Essay.vellor"
    openDocument(path, { docId: "d-1", path })
    published.set(path, content("offline"))
    // Signed out, the backend refuses every push.
    backend.handlers["publicDocs:syncDoc"] = async () => {
      if (!backend.signedIn) throw new ConvexError("Not signed in")
      return null
    }
    backend.signedIn = false
    const { result, rerender } = mount(path)
    expect(result.current).toMatchObject({ isShared: true, shareDocId: "d-1" })
    act(() => result.current.notifyDocumentChanged(path))
    await act(() => vi.advanceTimersByTimeAsync(5000))
    expect(callsOf("syncDoc")).toEqual([])
    expect(backend.notifications).toEqual([])
    backend.signedIn = true
    rerender({ activePath: path })
    await act(() => vi.advanceTimersByTimeAsync(700))
    expect(callsOf("syncDoc")).toEqual([{ docId: "d-1", name: "Essay", content: content("offline") }])
    expect(backend.notifications).toEqual([])
  })

  it("is busy while the document's share is still loading, and ignores publishing then", async () => {
    const path = "/w/Slow.vellor"
    const file = openDocument(path, undefined)
    const { result } = mount(path)
    expect(result.current.isShareBusy).toBe(true)
    act(() => result.current.setShared(true))
    await settle()
    expect(callsOf("publishDoc")).toEqual([])
    act(() => {
      file.marker = null
      registerOpenDocument(path, { getDoc: () => null, getShareMarker: () => file.marker, setShareMarker: () => {}, getViewMode: () => "pageless", setViewMode: () => {} })
    })
    expect(result.current.isShareBusy).toBe(false)
  })

  it("unpublishes: the backend copy, the upload memo and the record go", async () => {
    const path = "/w/Essay.vellor"
    const file = openDocument(path, null)
    published.set(path, content("hello", pngAddress))
    const { result } = mount(path)
    act(() => result.current.setShared(true))
    await settle()
    act(() => result.current.setShared(false))
    await settle()
    expect(callsOf("unpublishDoc")).toEqual([{ docId: "doc-1" }])
    expect(file.written).toEqual([{ docId: "doc-1", path }, null])
    expect(result.current).toMatchObject({ isShared: false, shareDocId: null })
    // Published again, the image is uploaded again for the new copy.
    act(() => result.current.setShared(true))
    await settle()
    expect(callsOf("getImageUploadUrl").map(({ docId }) => docId)).toEqual(["doc-1", "doc-3"])
  })

  it("keeps the record and tells the user when unpublishing fails", async () => {
    const path = "/w/Essay.vellor"
    const file = openDocument(path, { docId: "d-1", path })
    backend.handlers["publicDocs:unpublishDoc"] = async () => {
      throw new Error("offline")
    }
    const { result } = mount(path)
    act(() => result.current.setShared(false))
    await settle()
    expect(file.written).toEqual([])
    expect(result.current).toMatchObject({ isShared: true, isShareBusy: false })
    expect(backend.notifications).toEqual([["error", "Couldn't share this document", { subtitle: "offline" }]])
    expect(console.error).toHaveBeenCalledWith("Share to Web failed:", expect.any(Error))
  })

  it("gives a duplicate of a published file, opened second, a copy of its own", async () => {
    const original = "/w/Essay.vellor"
    const duplicate = "/w/Essay copy.vellor"
    openDocument(original, { docId: "d-1", path: original })
    const copy = openDocument(duplicate, { docId: "d-1", path: duplicate })
    published.set(duplicate, content("copy"))
    const { result, rerender } = mount(original)
    expect(result.current.shareDocId).toBe("d-1")
    rerender({ activePath: duplicate })
    expect(result.current).toMatchObject({ isShared: false, shareDocId: null })
    // Edits of the duplicate never reach the original's copy.
    act(() => result.current.notifyDocumentChanged(duplicate))
    await act(() => vi.advanceTimersByTimeAsync(5000))
    expect(callsOf("syncDoc")).toEqual([])

    act(() => result.current.setShared(true))
    await settle()
    expect(callsOf("publishDoc")[0]).not.toHaveProperty("docId")
    expect(copy.written).toEqual([{ docId: "doc-1", path: duplicate }])
    expect(result.current.shareDocId).toBe("doc-1")
    rerender({ activePath: original })
    expect(result.current.shareDocId).toBe("d-1")
  })

  it("changes the page style at once, sends nothing for the current one, and restores it when the backend fails", async () => {
    const path = "/w/Essay.vellor"
    const file = openDocument(path, { docId: "d-1", path })
    const { result } = mount(path)
    act(() => result.current.setSharePageStyle("document"))
    expect(callsOf("setPageStyle")).toEqual([])

    act(() => result.current.setSharePageStyle("note"))
    expect(result.current.sharePageStyle).toBe("note")
    await settle()
    expect(callsOf("setPageStyle")).toEqual([{ docId: "d-1", pageStyle: "note" }])

    backend.handlers["publicDocs:setPageStyle"] = async () => {
      throw new Error("offline")
    }
    act(() => result.current.setSharePageStyle("article"))
    expect(result.current.sharePageStyle).toBe("article")
    await settle()
    expect(result.current.sharePageStyle).toBe("note")
    expect(file.written.map((share) => share?.pageStyle)).toEqual(["note", "article", "note"])
    expect(backend.notifications).toEqual([["error", "Couldn't change the page style", { subtitle: "Check your connection." }]])
  })

  it("shows that a push gave up", async () => {
    const path = "/w/Essay.vellor"
    openDocument(path, { docId: "d-1", path })
    published.set(path, content("x"))
    backend.handlers["publicDocs:syncDoc"] = async () => {
      throw new ConvexError("Document too large")
    }
    mount(path)
    await act(() => vi.advanceTimersByTimeAsync(700))
    expect(backend.notifications).toEqual([["error", "Couldn't update the shared copy", { subtitle: "It will try again with your next edit." }]])
  })

  it("drops the record locally without asking the backend", async () => {
    const path = "/w/Essay.vellor"
    const file = openDocument(path, { docId: "d-1", path })
    const { result } = mount(path)
    act(() => result.current.dropShare())
    await act(() => vi.advanceTimersByTimeAsync(5000))
    expect(file.written).toEqual([null])
    expect(result.current.isShared).toBe(false)
    expect(backend.calls).toEqual([])
  })
})

describe("a Markdown document's share marker", () => {
  it("is dropped from a copied file, so publishing the copy makes a copy of its own and writes its marker line", async () => {
    const { installFakeDocumentShell } = await import("../document/fakeDocumentShell")
    const { useDocumentFile } = await import("../document/useDocumentFile")
    const { useEffect } = await import("react")
    const fake = installFakeDocumentShell()
    try {
      const path = "/w/copy.md"
      // The original still exists beside the copy made outside the program.
      fake.existing.add("/w/notes.md")
      fake.files.set(path, `<!-- vellor:share id="d-1" path="%2Fw%2Fnotes.md" -->\n# Notes\n`)
      const { result } = renderHook(() => {
        const { getDoc, getShareMarker, setShareMarker, getViewMode, setViewMode } = useDocumentFile(path)
        useEffect(() => {
          registerOpenDocument(path, { getDoc, getShareMarker, setShareMarker, getViewMode, setViewMode })
          return () => unregisterOpenDocument(path)
        }, [getDoc, getShareMarker, setShareMarker, getViewMode, setViewMode])
        return useShareSync({ activePath: path, getPublishedDoc: () => content("Notes") })
      })
      const settleAll = async () => {
        for (let round = 0; round < 20; round++) await act(() => vi.advanceTimersByTimeAsync(0))
      }
      await settleAll()
      expect(result.current).toMatchObject({ isShared: false, isShareBusy: false })
      expect(fake.files.get(path)).toBe("# Notes")

      act(() => result.current.setShared(true))
      await settleAll()
      expect(callsOf("publishDoc")[0]).not.toHaveProperty("docId")
      expect(result.current.shareDocId).toBe("doc-1")
      expect(fake.files.get(path)).toBe(`<!-- vellor:share id="doc-1" path="%2Fw%2Fcopy.md" -->\n# Notes`)

      act(() => result.current.setShared(false))
      await settleAll()
      expect(fake.files.get(path)).toBe("# Notes")
    } finally {
      cleanup()
      fake.shell.uninstall()
    }
  })
})
