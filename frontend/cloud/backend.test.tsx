import { act, render, screen } from "@testing-library/react"
import { getFunctionName } from "convex/server"
import { Blob as NodeBlob } from "node:buffer"
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest"
import { forgetStores } from "../shell/store"
import { installFakeStores, type FakeStores } from "../shell/testing/fakeStores"
import { projectMarkerName } from "../workspace/names"
import { fakeFiles } from "../workspace/testing/fakeFiles"
import { backendApi, wireName } from "./backendApi"
import { createProjectOpener } from "./project"
import { forgetUploadMemo, uploadFile, UploadTooLargeError } from "./upload"

// The seam: the backend hooks, answered from memory.
const fakeBackend = vi.hoisted(() => ({
  auth: { isAuthenticated: false, isLoading: true },
  viewer: undefined as unknown,
  mutations: [] as [string, unknown][],
}))
vi.mock("./backend", () => ({
  useBackendAuth: () => fakeBackend.auth,
  useBackendQuery: (_ref: unknown, args: unknown) => (args === "skip" ? undefined : fakeBackend.viewer),
  useBackendMutation: (ref: unknown) => (args: unknown) => {
    fakeBackend.mutations.push([getFunctionName(ref as never), args])
    return Promise.resolve(null)
  },
}))
const { UserProvider, useUserRole, cachedUserWritten } = await import("./user")

let stores: FakeStores | undefined
afterEach(() => {
  stores?.uninstall()
  stores = undefined
  forgetStores()
  vi.useRealTimers()
  vi.unstubAllGlobals()
})

describe("backendApi", () => {
  it.each([
    [backendApi.users.viewer, "users:viewer"],
    [backendApi.helpers.r2.getUploadUrl, "helpers/r2:getUploadUrl"],
    [backendApi.ai.inlineMode.mutations.startInline, "ai/inlineMode/mutations:startInline"],
  ])("names %# on the wire", (reference, name) => {
    expect(getFunctionName(reference as never)).toBe(name)
  })

  it("refuses a reference of one segment", () => {
    expect(() => getFunctionName((backendApi as unknown as Record<string, never>).viewer)).toThrow(/module and its name/)
    expect(() => wireName([])).toThrow()
  })
})

describe("uploadFile", () => {
  const MiB = 1024 * 1024
  const signature = { uploadUrl: "http://127.0.0.1:9/upload/a", publicUrl: "https://files.example/a", cacheControl: "max-age=60" }

  beforeEach(() => forgetUploadMemo("doc"))

  it("refuses a file over its cap before any request and sends one of exactly the cap", async () => {
    const fetch = vi.fn(async () => new Response(null, { status: 200 }))
    vi.stubGlobal("fetch", fetch)
    const sign = vi.fn(async () => signature)
    const over = uploadFile({ source: new Uint8Array(20 * MiB + 1), mediaType: "image/png", maxBytes: 20 * MiB, fileName: "photo.png", sign })
    await expect(over).rejects.toThrow(UploadTooLargeError)
    await expect(over).rejects.toThrow("photo.png is larger than 20MB.")
    await expect(
      uploadFile({ source: new NodeBlob([new Uint8Array(21 * MiB)]) as unknown as Blob, mediaType: "image/png", maxBytes: 20 * MiB, sign }),
    ).rejects.toThrow("The file is larger than 20MB.")
    expect(sign).not.toHaveBeenCalled()
    expect(fetch).not.toHaveBeenCalled()

    await expect(uploadFile({ source: new Uint8Array(20 * MiB), mediaType: "image/png", maxBytes: 20 * MiB, sign })).resolves.toBe(signature.publicUrl)
    const [url, init] = fetch.mock.calls[0] as unknown as [string, RequestInit]
    expect(url).toBe(signature.uploadUrl)
    expect(init.method).toBe("PUT")
    expect(init.headers).toEqual({ "Content-Type": "image/png", "Cache-Control": "max-age=60" })
    expect((init.body as Uint8Array).byteLength).toBe(20 * MiB)
  })

  it("returns the remembered address for the same bytes in the same scope without signing again", async () => {
    vi.stubGlobal(
      "fetch",
      vi.fn(async () => new Response(null, { status: 200 })),
    )
    const sign = vi.fn(async () => signature)
    const bytes = new TextEncoder().encode("picture")
    expect(await uploadFile({ source: bytes, mediaType: "image/png", sign, memo: { scope: "doc" } })).toBe(signature.publicUrl)
    expect(await uploadFile({ source: bytes.slice(), mediaType: "image/png", sign, memo: { scope: "doc" } })).toBe(signature.publicUrl)
    expect(sign).toHaveBeenCalledTimes(1)
    await uploadFile({ source: bytes, mediaType: "image/png", sign, memo: { scope: "other" } })
    forgetUploadMemo("doc")
    await uploadFile({ source: bytes, mediaType: "image/png", sign, memo: { scope: "doc" } })
    expect(sign).toHaveBeenCalledTimes(3)
  })

  it("fails at once on an HTTP refusal and remembers nothing", async () => {
    const fetch = vi.fn(async () => new Response(null, { status: 403 }))
    vi.stubGlobal("fetch", fetch)
    const sign = async () => signature
    await expect(uploadFile({ source: new Uint8Array(4), mediaType: "image/png", sign, memo: { scope: "doc" } })).rejects.toThrow("Upload failed (403)")
    expect(fetch).toHaveBeenCalledTimes(1)
    await expect(uploadFile({ source: new Uint8Array(4), mediaType: "image/png", sign, memo: { scope: "doc" } })).rejects.toThrow()
    expect(fetch).toHaveBeenCalledTimes(2)
  })

  it("retries network failures after 500 and 1000 ms, then gives up with the last error", async () => {
    vi.useFakeTimers()
    let failures = 0
    const fetch = vi.fn(async () => {
      failures += 1
      throw new TypeError(`network down ${failures}`)
    })
    vi.stubGlobal("fetch", fetch)
    const upload = uploadFile({ source: new Uint8Array(4), mediaType: "image/png", sign: async () => signature })
    const outcome = upload.catch((error: Error) => error)
    await vi.advanceTimersByTimeAsync(0)
    expect(fetch).toHaveBeenCalledTimes(1)
    await vi.advanceTimersByTimeAsync(499)
    expect(fetch).toHaveBeenCalledTimes(1)
    await vi.advanceTimersByTimeAsync(1)
    expect(fetch).toHaveBeenCalledTimes(2)
    await vi.advanceTimersByTimeAsync(999)
    expect(fetch).toHaveBeenCalledTimes(2)
    await vi.advanceTimersByTimeAsync(1)
    expect(fetch).toHaveBeenCalledTimes(3)
    expect(((await outcome) as Error).message).toBe("network down 3")
  })

  it("succeeds when a retry gets through", async () => {
    vi.useFakeTimers()
    const fetch = vi
      .fn()
      .mockRejectedValueOnce(new TypeError("offline"))
      .mockResolvedValueOnce(new Response(null, { status: 200 }))
    vi.stubGlobal("fetch", fetch)
    const upload = uploadFile({ source: new Uint8Array(4), mediaType: "image/png", sign: async () => signature })
    await vi.advanceTimersByTimeAsync(500)
    await expect(upload).resolves.toBe(signature.publicUrl)
  })
})

function deferred<T>() {
  let resolve!: (value: T) => void
  let reject!: (error: unknown) => void
  const promise = new Promise<T>((ok, fail) => {
    resolve = ok
    reject = fail
  })
  return { promise, resolve, reject }
}

describe("createProjectOpener", () => {
  function setUp(folders: string[], files: Record<string, string> = {}) {
    const disk = fakeFiles({ folders, files })
    stores = installFakeStores({}, { ...disk.commands, hide_file: () => null })
    const answers: { args: { projectId?: string; name: string }; answer: ReturnType<typeof deferred<unknown>> }[] = []
    const ids: (string | null)[] = []
    const opener = createProjectOpener({
      openProject: (args) => {
        const answer = deferred<unknown>()
        answers.push({ args, answer })
        return answer.promise
      },
      setProjectId: (id) => ids.push(id),
    })
    return { disk, answers, ids, opener }
  }
  const markerOf = (folder: string) => `${folder}/${projectMarkerName}`
  vi.spyOn(console, "warn").mockImplementation(() => {})

  it("lets only the latest folder set its identifier and write its marker", async () => {
    const { disk, answers, ids, opener } = setUp(["/home/a", "/home/b"])
    const first = opener.open("/home/a")
    await vi.waitFor(() => expect(answers).toHaveLength(1))
    const second = opener.open("/home/b")
    await vi.waitFor(() => expect(answers).toHaveLength(2))
    expect(answers.map(({ args }) => args)).toEqual([{ name: "a" }, { name: "b" }])
    answers[1].answer.resolve("project-b")
    await second
    answers[0].answer.resolve("project-a")
    await first
    expect(ids).toEqual(["project-b"])
    expect(disk.files.has(markerOf("/home/a"))).toBe(false)
    expect(JSON.parse(disk.files.get(markerOf("/home/b"))!)).toEqual({ projectId: "project-b", lastPath: "/home/b" })
  })

  it("a late failure of an older folder leaves the newer folder's identifier alone", async () => {
    const { answers, ids, opener } = setUp(["/home/a", "/home/b"])
    const first = opener.open("/home/a")
    await vi.waitFor(() => expect(answers).toHaveLength(1))
    const second = opener.open("/home/b")
    await vi.waitFor(() => expect(answers).toHaveLength(2))
    answers[1].answer.resolve("project-b")
    await second
    answers[0].answer.reject(new Error("refused"))
    await first
    expect(ids).toEqual(["project-b"])
  })

  it("reuses the marker's identifier, starts fresh for a copy, and clears for a missing folder or a refusal", async () => {
    const { disk, answers, ids, opener } = setUp(["/home/a", "/home/copy", "/home/orig"], {
      [markerOf("/home/a")]: JSON.stringify({ projectId: "p1", lastPath: "/home/a" }),
      [markerOf("/home/copy")]: JSON.stringify({ projectId: "p2", lastPath: "/home/orig" }),
    })
    const reuse = opener.open("/home/a")
    await vi.waitFor(() => expect(answers).toHaveLength(1))
    answers[0].answer.resolve("p1")
    await reuse
    const copy = opener.open("/home/copy")
    await vi.waitFor(() => expect(answers).toHaveLength(2))
    answers[1].answer.resolve("p3")
    await copy
    expect(answers.map(({ args }) => args)).toEqual([{ projectId: "p1", name: "a" }, { name: "copy" }])
    expect(JSON.parse(disk.files.get(markerOf("/home/copy"))!).projectId).toBe("p3")

    await opener.open("/home/gone")
    const refused = opener.open("/home/a")
    await vi.waitFor(() => expect(answers).toHaveLength(3))
    answers[2].answer.reject(new Error("refused"))
    await refused
    expect(ids).toEqual(["p1", "p3", null, null])
  })

  it("uses the identifier when the marker cannot be written", async () => {
    const { disk, answers, ids, opener } = setUp(["/home/a"])
    disk.fail("plugin:fs|write_text_file")
    const open = opener.open("/home/a")
    await vi.waitFor(() => expect(answers).toHaveLength(1))
    answers[0].answer.resolve("p1")
    await open
    expect(ids).toEqual(["p1"])
  })
})

describe("UserProvider", () => {
  const user = { _id: "u1", name: "Ada", email: "ada@example.com", avatar: null, avatarColorIndex: 3 }

  function Shown() {
    const { user, isUser } = useUserRole()
    return <p>{isUser ? user!.name : "visitor"}</p>
  }

  beforeEach(() => {
    fakeBackend.auth = { isAuthenticated: false, isLoading: true }
    fakeBackend.viewer = undefined
    fakeBackend.mutations = []
  })

  it("shows the cached user until an expired sign-in settles, then forgets it", async () => {
    stores = installFakeStores({ "user.json": { "cached-user": user } })
    const view = render(
      <UserProvider initialUser={user}>
        <Shown />
      </UserProvider>,
    )
    expect(screen.getByText("Ada")).toBeTruthy()
    await cachedUserWritten()
    expect(stores.value("user.json", "cached-user")).toEqual(user)
    fakeBackend.auth = { isAuthenticated: false, isLoading: false }
    view.rerender(
      <UserProvider initialUser={user}>
        <Shown />
      </UserProvider>,
    )
    expect(screen.getByText("visitor")).toBeTruthy()
    await act(() => cachedUserWritten())
    expect(stores.value("user.json", "cached-user")).toBeUndefined()
    expect(fakeBackend.mutations).toEqual([])
  })

  it("takes the viewer's record, caches it and reports the activity with the time zone", async () => {
    stores = installFakeStores()
    fakeBackend.auth = { isAuthenticated: true, isLoading: false }
    fakeBackend.viewer = { ...user, extra: "ignored" }
    render(
      <UserProvider initialUser={null}>
        <Shown />
      </UserProvider>,
    )
    expect(screen.getByText("Ada")).toBeTruthy()
    await act(() => cachedUserWritten())
    expect(stores.value("user.json", "cached-user")).toEqual(user)
    expect(fakeBackend.mutations).toEqual([["users:touchUserLastActivity", { timezone: Intl.DateTimeFormat().resolvedOptions().timeZone }]])
  })
})
