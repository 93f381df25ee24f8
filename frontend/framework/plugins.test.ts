// The plugin clients: their defaults where no shell serves them, and the commands and arguments they
// send where one does (the names the native plugins read, framework/plugins/ and framework/gtk/plugins/).
import { afterEach, describe, expect, it, vi } from "vitest"
import { installBridge, type NativeBridge } from "./bridge"
import { app, dialog, fs, getCurrentWebview, getCurrentWindow, opener, path, process, store, updater } from "./index"
import { installFakeShell, type FakeShell } from "./testing"

let fake: FakeShell | undefined
let restore: (() => void) | undefined
afterEach(() => {
  fake?.uninstall()
  restore?.()
  fake = undefined
  restore = undefined
})

const defaults: [string, () => Promise<unknown>, unknown][] = [
  ["fs.writeTextFile", () => fs.writeTextFile("/a", "x"), undefined],
  ["fs.mkdir", () => fs.mkdir("/a", { recursive: true }), undefined],
  ["fs.rename", () => fs.rename("/a", "/b"), undefined],
  ["fs.copyFile", () => fs.copyFile("/a", "/b"), undefined],
  ["fs.remove", () => fs.remove("/a"), undefined],
  ["fs.stat mtime", async () => (await fs.stat("/a")).mtime, null],
  ["fs.watch", async () => typeof (await fs.watch("/a", () => {})), "function"],
  ["path.appDataDir", () => path.appDataDir(), ""],
  ["path.desktopDir", () => path.desktopDir(), ""],
  ["path.normalize", () => path.normalize("/a/../b"), ""],
  ["path.dirname", () => path.dirname("/a/b"), ""],
  ["path.basename", () => path.basename("/a/b.md", ".md"), ""],
  ["path.resolve", () => path.resolve("/a", "b"), ""],
  ["dialog.message", () => dialog.message("Saved."), undefined],
  ["dialog.open with multiple", () => dialog.open({ multiple: true }), null],
  ["dialog.confirmChoice", () => dialog.confirmChoice("Restore?"), false],
  ["store set", async () => (await store.load("a.json")).set("k", 1), undefined],
  ["store has", async () => (await store.load("a.json")).has("k"), false],
  ["store delete", async () => (await store.load("a.json")).delete("k"), false],
  ["store keys", async () => (await store.load("a.json")).keys(), []],
  ["store save", async () => (await store.load("a.json")).save(), undefined],
  ["opener.openPath", () => opener.openPath("/a.pdf"), undefined],
  ["opener.revealItemInDir", () => opener.revealItemInDir("/a.md"), undefined],
  ["window.isMaximized", () => getCurrentWindow().isMaximized(), false],
  ["window.isFocused", () => getCurrentWindow().isFocused(), false],
  ["window.startDragging", () => getCurrentWindow().startDragging(), undefined],
  ["window.toggleMaximize", () => getCurrentWindow().toggleMaximize(), undefined],
  ["webview.onDragDropEvent", async () => typeof (await getCurrentWebview().onDragDropEvent(() => {})), "function"],
  ["updater.check", () => updater.check(), null],
  ["app.getName", () => app.getName(), ""],
  ["process.relaunch", () => process.relaunch(), undefined],
]

describe("without a shell that serves the plugin", () => {
  it.each(defaults)("%s yields its default in a plain browser", async (_name, call, expected) => {
    restore = installBridge(null)
    await expect(call()).resolves.toEqual(expected)
  })

  it.each(defaults.filter(([name]) => !name.startsWith("webview")))("%s yields its default in a shell that does not serve the family yet", async (_name, call, expected) => {
    const invoke = vi.fn(async (_command: string) => null)
    const bridge: NativeBridge = { windowLabel: "main", servesPlugin: (family) => family === "event", invoke }
    restore = installBridge(bridge)
    await expect(call()).resolves.toEqual(expected)
    expect(invoke.mock.calls.filter(([command]) => !String(command).startsWith("plugin:event|"))).toEqual([])
  })
})

describe("in the shell", () => {
  it.each([
    ["fs.readDir", () => fs.readDir("/p"), "plugin:fs|read_dir", { path: "/p" }],
    ["fs.writeTextFile", () => fs.writeTextFile("/p/a.md", "x", { append: true }), "plugin:fs|write_text_file", { path: "/p/a.md", data: "x", options: { append: true } }],
    ["fs.mkdir", () => fs.mkdir("/p/a", { recursive: true }), "plugin:fs|mkdir", { path: "/p/a", options: { recursive: true } }],
    ["fs.remove", () => fs.remove("/p/a", { recursive: true }), "plugin:fs|remove", { path: "/p/a", options: { recursive: true } }],
    ["fs.rename", () => fs.rename("/p/a", "/p/b"), "plugin:fs|rename", { oldPath: "/p/a", newPath: "/p/b" }],
    ["fs.copyFile", () => fs.copyFile("/p/a", "/p/b"), "plugin:fs|copy_file", { fromPath: "/p/a", toPath: "/p/b" }],
    ["fs.exists", () => fs.exists("/p/.vellor_project"), "plugin:fs|exists", { path: "/p/.vellor_project" }],
    ["path.resolveDirectory", () => path.homeDir(), "plugin:path|resolve_directory", { directory: "home" }],
    ["path.join", () => path.join("/p", "a.md"), "plugin:path|join", { paths: ["/p", "a.md"] }],
    ["path.basename", () => path.basename("/p/a.md"), "plugin:path|basename", { path: "/p/a.md", ext: null }],
    ["dialog.open", () => dialog.open({ directory: true }), "plugin:dialog|open", { options: { directory: true } }],
    ["dialog.save", () => dialog.save({ defaultPath: "Untitled.md" }), "plugin:dialog|save", { options: { defaultPath: "Untitled.md" } }],
    ["dialog.message", () => dialog.message("Gone.", { title: "Path does not exist", kind: "error" }), "plugin:dialog|message",
      { message: "Gone.", title: "Path does not exist", kind: "error", buttons: "Ok" }],
    ["dialog.ask", () => dialog.ask("Restore?", { title: "Plan", kind: "warning", okLabel: "Restore", cancelLabel: "Discard" }), "plugin:dialog|message",
      { message: "Restore?", title: "Plan", kind: "warning", okLabel: "Restore", cancelLabel: "Discard", buttons: "YesNo" }],
    ["dialog.confirm", () => dialog.confirm("Move to Trash?", "Move to Trash"), "plugin:dialog|message", { message: "Move to Trash?", title: "Move to Trash", buttons: "OkCancel" }],
    ["dialog.confirmChoice", () => dialog.confirmChoice("Restore?", { okLabel: "Restore", cancelLabel: "Discard" }), "plugin:dialog|message",
      { message: "Restore?", okLabel: "Restore", cancelLabel: "Discard", buttons: "OkCancel" }],
    ["store.load", () => store.load("layout.json", { autoSave: 300 }), "plugin:store|load", { path: "layout.json", autoSave: 300 }],
    ["opener.openUrl", () => opener.openUrl(new URL("https://example.com/privacy-policy")), "plugin:opener|open_url", { url: "https://example.com/privacy-policy" }],
    ["opener.revealItemInDir", () => opener.revealItemInDir("/p/a.md"), "plugin:opener|reveal_item_in_dir", { path: "/p/a.md" }],
    ["window.title", () => getCurrentWindow().title(), "plugin:window|title", { label: "main" }],
    ["window.toggleMaximize", () => getCurrentWindow().toggleMaximize(), "plugin:window|internal_toggle_maximize", { label: "main" }],
    ["process.relaunch", () => process.relaunch(), "plugin:process|restart", {}],
    ["app.getVersion", () => app.getVersion(), "plugin:app|version", {}],
  ])("%s sends %s with the arguments the plugin reads", async (_name, call, command, args) => {
    fake = installFakeShell({ [command]: () => null })
    await call()
    expect(fake.calls.map((sent) => [sent.command, sent.args])).toEqual([[command, args]])
  })

  it.each([
    ["Ok or Yes", true, [true, true, true]],
    ["Cancel or No", false, [false, false, false]],
    ["a dialog closed without a button", null, [false, false, null]],
  ])("for %s, confirm and ask answer a boolean and only confirmChoice tells a dismissal apart", async (_name, native, expected) => {
    fake = installFakeShell({ "plugin:dialog|message": () => native })
    expect([await dialog.confirm("Sure?"), await dialog.ask("Sure?"), await dialog.confirmChoice("Sure?")]).toEqual(expected)
  })

  it("writeFile sends the bytes raw, with the path percent-encoded in a header", async () => {
    fake = installFakeShell({ "plugin:fs|write_file": () => null })
    const bytes = new Uint8Array([137, 80, 78, 71])
    await fs.writeFile("/p/photo 1.png", bytes)
    expect(fake.calls[0].args).toBe(bytes)
    expect(fake.calls[0].options).toEqual({ headers: { path: "%2Fp%2Fphoto%201.png", options: "{}" } })
  })

  it("a store keeps a stored null apart from a missing key and sends null for undefined", async () => {
    fake = installFakeShell({
      "plugin:store|load": () => 3,
      "plugin:store|get": (args) => ((args as { key: string }).key === "cleared" ? [null, true] : [null, false]),
      "plugin:store|set": () => null,
    })
    const settings = await store.load("settings.json")
    await expect(settings.get("cleared")).resolves.toBeNull()
    await expect(settings.get("missing")).resolves.toBeUndefined()
    await settings.set("theme", undefined)
    expect(fake.calls.at(-1)?.args).toEqual({ rid: 3, key: "theme", value: null })
  })

  it("a watcher hears its own channel and stops with the id the plugin gave", async () => {
    fake = installFakeShell({ "plugin:fs|watch": () => 12, "plugin:fs|unwatch": () => null })
    const events: unknown[] = []
    const stop = await fs.watch("/p", (event) => events.push(event), { recursive: true, delayMs: 200 })
    const sent = fake.calls.find((call) => call.command === "plugin:fs|watch")?.args as { paths: string[]; options: unknown; channel: string }
    expect(sent.paths).toEqual(["/p"])
    expect(sent.options).toEqual({ recursive: true, delayMs: 200 })
    fake.emit(sent.channel, { type: "remove", paths: ["/p/a.md"] })
    fake.emit("fs-watch:another", { type: "create", paths: ["/q"] })
    expect(events).toEqual([{ type: "remove", paths: ["/p/a.md"] }])
    stop()
    expect(fake.calls.at(-1)).toMatchObject({ command: "plugin:fs|unwatch", args: { id: 12 } })
    fake.emit(sent.channel, { type: "create", paths: ["/p/b.md"] })
    expect(events).toHaveLength(1)
  })

  it("a watcher that cannot start stops listening and rejects with the plugin's message", async () => {
    fake = installFakeShell({
      "plugin:fs|watch": () => {
        throw new Error('Failed to watch "/gone": No such file or directory')
      },
    })
    await expect(fs.watch("/gone", () => {})).rejects.toBe('Failed to watch "/gone": No such file or directory')
    expect(fake.calls.map((call) => call.command)).toEqual(["plugin:event|listen", "plugin:fs|watch", "plugin:event|unlisten"])
  })

  it("an update from check installs itself by the id the plugin gave", async () => {
    fake = installFakeShell({
      "plugin:updater|check": () => ({ rid: 4, version: "1.0.4", currentVersion: "1.0.3", body: null, date: "2026-05-01T10:00:00Z" }),
      "plugin:updater|download_and_install": () => null,
    })
    const update = await updater.check()
    expect(update).toMatchObject({ version: "1.0.4", currentVersion: "1.0.3", body: "", date: "2026-05-01T10:00:00Z" })
    await update?.downloadAndInstall()
    expect(fake.calls.at(-1)).toMatchObject({ command: "plugin:updater|download_and_install", args: { rid: 4 } })
    fake.on("plugin:updater|check", () => null)
    await expect(updater.check()).resolves.toBeNull()
  })

  it("drag-and-drop events reach the web view's handler as the host sends them", async () => {
    fake = installFakeShell()
    const events: unknown[] = []
    const stop = await getCurrentWebview().onDragDropEvent((event) => events.push(event))
    fake.emit("vellora://drag-drop", { type: "enter", paths: ["/a.png"], position: { x: 10, y: 20 } })
    fake.emit("vellora://drag-drop", { type: "over", position: { x: 11, y: 21 } })
    stop()
    fake.emit("vellora://drag-drop", { type: "leave" })
    expect(events).toEqual([
      { type: "enter", paths: ["/a.png"], position: { x: 10, y: 20 } },
      { type: "over", position: { x: 11, y: 21 } },
    ])
  })
})
