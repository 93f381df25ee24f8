import { afterEach, describe, expect, it, vi } from "vitest"
import { installBridge } from "./bridge"
import { app, convertFileSrc, dialog, emit, fs, getCurrentWindow, invoke, isDesktopShell, listen, once, opener, path, process, store, updater } from "./index"
import { installFakeShell, type FakeShell } from "./testing"

let fake: FakeShell | undefined
afterEach(() => {
  fake?.uninstall()
  fake = undefined
  delete window.__VELLORA__
})

describe("outside the desktop shell", () => {
  it.each([
    ["invoke", () => invoke("open_document", { path: "/a" }), undefined],
    ["fs.readDir", () => fs.readDir("/a"), []],
    ["fs.readTextFile", () => fs.readTextFile("/a"), ""],
    ["fs.readFile", () => fs.readFile("/a"), new Uint8Array()],
    ["fs.exists", () => fs.exists("/a"), false],
    ["fs.writeFile", () => fs.writeFile("/a", new Uint8Array([1])), undefined],
    ["fs.stat", async () => (await fs.stat("/a")).size, 0],
    ["dialog.open", () => dialog.open({ directory: true }), null],
    ["dialog.save", () => dialog.save(), null],
    ["dialog.ask", () => dialog.ask("Sure?", { okLabel: "Convert again", cancelLabel: "Open existing" }), false],
    ["dialog.confirm", () => dialog.confirm("Sure?"), false],
    ["path.join", () => path.join("/a", "b"), ""],
    ["path.isAbsolute", () => path.isAbsolute("/a"), false],
    ["path.homeDir", () => path.homeDir(), ""],
    ["app.getName", () => app.getName(), ""],
    ["app.getVersion", () => app.getVersion(), ""],
    ["updater.check", () => updater.check(), null],
    ["opener.openUrl", () => opener.openUrl("https://example.com"), undefined],
    ["process.relaunch", () => process.relaunch(), undefined],
    ["store get", async () => (await store.load("settings.json", { autoSave: false })).get("theme"), undefined],
    ["window title", () => getCurrentWindow().title(), ""],
  ])("%s yields its default without a call", async (_name, call, expected) => {
    installBridge(null)
    expect(isDesktopShell()).toBe(false)
    await expect(call()).resolves.toEqual(expected)
  })

  it("listen resolves to an unlisten that does nothing", async () => {
    installBridge(null)
    const unlisten = await listen("menu:about", () => {})
    expect(() => unlisten()).not.toThrow()
  })
})

describe("in a fake shell", () => {
  it("invoke passes the command and its arguments and rejects with the message text", async () => {
    fake = installFakeShell({ document_key: (args) => `key of ${(args as { path: string }).path}` })
    expect(isDesktopShell()).toBe(true)
    await expect(invoke("document_key", { path: "/a" })).resolves.toBe("key of /a")
    await expect(invoke("nope")).rejects.toBe("Command nope not found")
    fake.on("failing", () => {
      throw new Error("The file is not a document.")
    })
    await expect(invoke("failing")).rejects.toBe("The file is not a document.")
  })

  it("delivers events to listeners in order until they unlisten", async () => {
    fake = installFakeShell()
    const seen: string[] = []
    const first = await listen<number>("menu:find", (event) => seen.push(`first ${event.payload}`))
    await listen<number>("menu:find", (event) => seen.push(`second ${event.payload}`))
    await once<number>("menu:find", (event) => seen.push(`once ${event.payload}`))
    fake.emit("menu:find", 1)
    first()
    first()
    fake.emit("menu:find", 2)
    fake.emit("menu:other", 3)
    expect(seen).toEqual(["first 1", "second 1", "once 1", "second 2"])
    expect(fake.calls.filter((call) => call.command === "plugin:event|unlisten")).toHaveLength(2)
  })

  it("an event emitted by the page reaches its own listeners", async () => {
    fake = installFakeShell()
    const handler = vi.fn()
    await listen("vellor:ping", handler)
    await emit("vellor:ping", { n: 1 })
    expect(handler).toHaveBeenCalledWith(expect.objectContaining({ event: "vellor:ping", payload: { n: 1 } }))
  })

  it("a store reads what the shell answers and tells an absent key from null", async () => {
    fake = installFakeShell({
      "plugin:store|load": () => 7,
      "plugin:store|get": (args) => ((args as { key: string }).key === "theme" ? ["dark", true] : [null, false]),
    })
    const settings = await store.load("settings.json", { autoSave: true })
    await expect(settings.get("theme")).resolves.toBe("dark")
    await expect(settings.get("missing")).resolves.toBeUndefined()
    expect(fake.calls[0].args).toEqual({ path: "settings.json", autoSave: true })
    expect(fake.calls[1].args).toEqual({ rid: 7, key: "theme" })
  })
})

describe("the host transport", () => {
  function installHost(answer: (command: string) => Promise<unknown>) {
    const calls: { command: string; args: unknown; headers: unknown }[] = []
    window.__VELLORA__ = {
      label: "main",
      plugins: ["event", "store"],
      invoke: (command, args, headers) => {
        calls.push({ command, args, headers })
        return answer(command)
      },
    }
    const restore = installBridge(undefined)
    return { calls, restore }
  }

  it("hands the command, its arguments and no headers to the host's channel", async () => {
    const { calls, restore } = installHost(async () => ({ kind: "text" }))
    await expect(invoke("plugin:store|get", { rid: 1, key: "a" })).resolves.toEqual({ kind: "text" })
    expect(calls).toEqual([{ command: "plugin:store|get", args: { rid: 1, key: "a" }, headers: {} }])
    restore()
  })

  it.each([
    { desc: "a lone high surrogate", sent: { data: "a\uD800b" }, received: { data: "a\uFFFDb" } },
    { desc: "a lone low surrogate", sent: { data: "\uDC00" }, received: { data: "\uFFFD" } },
    { desc: "a high surrogate at the end", sent: { data: "end\uDBFF" }, received: { data: "end\uFFFD" } },
    { desc: "a pair reversed", sent: { data: "\uDE00\uD83D" }, received: { data: "\uFFFD\uFFFD" } },
    { desc: "two highs before a low", sent: { data: "\uD83D\uD83D\uDE00" }, received: { data: "\uFFFD\uD83D\uDE00" } },
    { desc: "deep in arrays and objects", sent: { doc: { n1: ["x", { text: "\uD800" }] }, n: 1 }, received: { doc: { n1: ["x", { text: "\uFFFD" }] }, n: 1 } },
    { desc: "in a member name", sent: { cells: { "\uDC01": true } }, received: { cells: { "\uFFFD": true } } },
    { desc: "whole pairs and other text untouched", sent: { data: "😀 é \uFFFD", list: [1, null, false] }, received: { data: "😀 é \uFFFD", list: [1, null, false] } },
  ])("sends text that leaves the page as well-formed UTF-16: $desc", async ({ sent, received }) => {
    const { calls, restore } = installHost(async () => null)
    await invoke("plugin:fs|write_text_file", sent)
    expect(calls[0].args).toEqual(received)
    // What the page's channel then writes is JSON that a strict reader (and UTF-8) accepts.
    expect(JSON.stringify(calls[0].args)).not.toMatch(/\\ud[89a-f][0-9a-f]{2}/i)
    restore()
  })

  it("yields the defaults of a plugin family the shell does not serve yet, without a call", async () => {
    const { calls, restore } = installHost(async () => [])
    await expect(fs.readDir("/a")).resolves.toEqual([])
    await expect(path.join("/a", "b")).resolves.toBe("")
    await expect(dialog.open()).resolves.toBeNull()
    expect(calls).toEqual([])
    restore()
  })

  it("sends raw bytes with their headers and rejects with the message text", async () => {
    const { calls, restore } = installHost(async (command) => {
      throw command === "a" ? "The image must be sent as raw bytes." : new Error("The command channel is closed.")
    })
    const bytes = new Uint8Array([1, 2, 3])
    await expect(invoke("a", bytes, { headers: { "vellor-extension": "png" } })).rejects.toBe("The image must be sent as raw bytes.")
    await expect(invoke("b")).rejects.toBe("The command channel is closed.")
    expect(calls[0]).toEqual({ command: "a", args: bytes, headers: { "vellor-extension": "png" } })
    restore()
  })
})

it.each([
  ["0123abcd/ff.png", "vellora-asset", "vellora-asset://localhost/0123abcd%2Fff.png"],
  ["/home/a b/c.pdf", "asset", "asset://localhost/%2Fhome%2Fa%20b%2Fc.pdf"],
])("convertFileSrc(%j, %j)", (file, scheme, expected) => {
  expect(convertFileSrc(file, scheme)).toBe(expected)
})
