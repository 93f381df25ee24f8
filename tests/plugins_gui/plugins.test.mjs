// The framework's plugins in the real web view: a page uses the front-end's framework client
// (frontend/framework/) against a host with every plugin (host.cpp) on the GTK backend, driven through
// WebKitWebDriver. Run by ctest under Xvfb; the host's path is the first argument. The program's home,
// data, cache and configuration folders, its desktop handlers and its dialog answers are this test's own.
import assert from "node:assert/strict"
import { execFileSync, spawn } from "node:child_process"
import { chmodSync, copyFileSync, existsSync, mkdirSync, mkdtempSync, readdirSync, readFileSync, readlinkSync, rmSync, symlinkSync, truncateSync, writeFileSync } from "node:fs"
import { tmpdir } from "node:os"
import { dirname, join } from "node:path"
import { fileURLToPath, pathToFileURL } from "node:url"
import { after, before, describe, test } from "node:test"
import { startSession } from "../gui/webdriver.mjs"

const here = dirname(fileURLToPath(import.meta.url))
const source = join(here, "..", "..")
const host = process.argv[2]
const dragSource = process.argv[3]
const root = mkdtempSync(join(tmpdir(), "vellora-plugins-gui-"))
const home = join(root, "home")
const project = join(home, "project")
const recorded = join(root, "opened")
const answersFile = join(root, "answers.json")
let session

// The answers of the dialogs, in the order the tests below show them.
const answers = [
  "Restore", // ask: the recovery question
  join(home, "notes.md"), // open: one file
  [join(home, "a.md"), join(home, "b.md")], // open: several files
  null, // open: cancelled
  join(home, "existing.md"), // save: a file that is there...
  "Cancel", // ...not replaced...
  join(home, "fresh.md"), // ...so another name
  join(home, "existing.md"), // save: there again...
  "Replace", // ...and replaced
  "OK", // message
  "OK", // questions: each button, and closed without one
  "Cancel",
  null,
  "Yes",
  "No",
  null,
]

// Sleeps between polls of the page; every wait is bounded.
const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms))
async function eventually(check, what) {
  for (let attempt = 0; attempt < 400; attempt++) {
    const value = await check()
    if (value) return value
    await sleep(50)
  }
  throw new Error(`timed out waiting for ${what}`)
}

// The inotify watches that the host process holds, read from /proc: the host is the process of this
// test's binary whose runtime folder is this test's.
function inotifyWatches() {
  for (const pid of readdirSync("/proc").filter((name) => /^\d+$/.test(name))) {
    let environment
    try {
      if (readlinkSync(`/proc/${pid}/exe`) !== host) continue
      environment = readFileSync(`/proc/${pid}/environ`, "utf8")
    } catch {
      continue
    }
    if (!environment.split("\0").includes(`XDG_RUNTIME_DIR=${join(root, "runtime")}`)) continue
    let watches = 0
    for (const fd of readdirSync(`/proc/${pid}/fd`)) {
      try {
        if (readlinkSync(`/proc/${pid}/fd/${fd}`) !== "anon_inode:inotify") continue
        watches += readFileSync(`/proc/${pid}/fdinfo/${fd}`, "utf8").split("\n").filter((line) => line.startsWith("inotify wd:")).length
      } catch {}
    }
    return watches
  }
  throw new Error("the host process was not found")
}

// Runs an async function body in the page with `vellora` (the framework client) in scope.
const inPage = (body, ...args) => session.execute(`const vellora = window.vellora; return (async () => { ${body} })()`, args)

async function bundlePage(pages) {
  const { build } = await import(pathToFileURL(join(source, "frontend", "node_modules", "esbuild", "lib", "main.js")).href)
  await build({ entryPoints: [join(here, "page", "page.ts")], bundle: true, format: "esm", target: "es2022", outfile: join(pages, "page.js"), logLevel: "error" })
  copyFileSync(join(here, "page", "index.html"), join(pages, "index.html"))
}

// A desktop whose only handler of addresses, PDF files and folders records its arguments.
function fakeDesktop() {
  const share = join(root, "share")
  mkdirSync(share)
  // The system's MIME database, icons and settings schemas (the file chooser needs them), but none of
  // its applications.
  for (const name of ["mime", "icons", "themes", "glib-2.0"]) if (existsSync(`/usr/share/${name}`)) symlinkSync(`/usr/share/${name}`, join(share, name))
  const recorder = join(root, "recorder")
  writeFileSync(recorder, `#!/bin/sh\nfor argument in "$@"; do printf '%s\\n' "$argument" >> '${recorded}'; done\n`)
  chmodSync(recorder, 0o755)
  const types = ["x-scheme-handler/http", "x-scheme-handler/https", "x-scheme-handler/mailto", "x-scheme-handler/tel", "application/pdf", "inode/directory"]
  mkdirSync(join(root, "data", "applications"), { recursive: true })
  writeFileSync(join(root, "data", "applications", "recorder.desktop"), `[Desktop Entry]\nType=Application\nName=Recorder\nExec=${recorder} %u\nMimeType=${types.join(";")};\n`)
  mkdirSync(join(root, "config"), { recursive: true })
  writeFileSync(join(root, "config", "mimeapps.list"), `[Default Applications]\n${types.map((type) => `${type}=recorder.desktop`).join("\n")}\n`)
  return share
}

before(async () => {
  mkdirSync(project, { recursive: true })
  mkdirSync(join(root, "runtime"), { mode: 0o700 })
  const pages = join(root, "pages")
  mkdirSync(pages)
  await bundlePage(pages)
  const share = fakeDesktop()
  writeFileSync(answersFile, JSON.stringify(answers))
  session = await startSession({
    binary: host,
    args: ["--pages", pages],
    env: {
      HOME: home,
      XDG_DATA_HOME: join(root, "data"),
      XDG_CACHE_HOME: join(root, "cache"),
      XDG_CONFIG_HOME: join(root, "config"),
      XDG_RUNTIME_DIR: join(root, "runtime"),
      XDG_DATA_DIRS: share,
      DBUS_SESSION_BUS_ADDRESS: `unix:path=${join(root, "no-bus")}`,
      NO_AT_BRIDGE: "1",
      VELLORA_TEST_DIALOG_ANSWERS: answersFile,
    },
  })
  await session.waitFor("return document.documentElement.dataset.ready")
})

after(async () => {
  await session?.close()
  rmSync(root, { recursive: true, force: true })
})

describe("file system, paths and store files", () => {
  test("a page calls fs, path and store through the real host", async () => {
    const result = await inPage(
      `
      const [home, appData] = [await vellora.path.homeDir(), await vellora.path.appDataDir()]
      const folder = await vellora.path.join(home, "project", "chapters")
      await vellora.fs.mkdir(folder, { recursive: true })
      const notes = await vellora.path.join(folder, "notes.md")
      await vellora.fs.writeTextFile(notes, "# Notes\\n")
      await vellora.fs.writeTextFile(notes, "more\\n", { append: true })
      await vellora.fs.writeFile(await vellora.path.join(folder, "image 1.png"), new Uint8Array([137, 80, 78, 71, 0, 255]))
      const bytes = Array.from(await vellora.fs.readFile(await vellora.path.join(folder, "image 1.png")))
      await vellora.fs.copyFile(notes, await vellora.path.join(folder, "copy.md"))
      await vellora.fs.rename(await vellora.path.join(folder, "copy.md"), await vellora.path.join(folder, "moved.md"))
      const listing = (await vellora.fs.readDir(folder)).map((entry) => entry.name + (entry.isDirectory ? "/" : "")).sort()
      const status = await vellora.fs.stat(notes)
      const settings = await vellora.store.load("settings.json", { autoSave: false })
      await settings.set("theme", "dark")
      await settings.save()
      return {
        home, appData, listing, bytes,
        text: await vellora.fs.readTextFile(notes),
        exists: [await vellora.fs.exists(notes), await vellora.fs.exists(notes + ".gone")],
        size: status.size, isFile: status.isFile, modified: status.mtime instanceof Date,
        names: [await vellora.path.basename(notes), await vellora.path.basename(notes, ".md"), await vellora.path.dirname(notes)],
        normalized: await vellora.path.normalize(home + "/project/./chapters/../chapters//notes.md"),
        absolute: [await vellora.path.isAbsolute(notes), await vellora.path.isAbsolute("notes.md")],
        theme: await settings.get("theme"),
        missing: (await settings.get("nothing")) === undefined,
      }`,
    )
    assert.deepEqual(result, {
      home,
      appData: join(root, "data", "com.vellora.app"),
      listing: ["image 1.png", "moved.md", "notes.md"],
      bytes: [137, 80, 78, 71, 0, 255],
      text: "# Notes\nmore\n",
      exists: [true, false],
      size: 13,
      isFile: true,
      modified: true,
      names: ["notes.md", "notes", join(project, "chapters")],
      normalized: join(project, "chapters", "notes.md"),
      absolute: [true, false],
      theme: "dark",
      missing: true,
    })
    assert.equal(readFileSync(join(project, "chapters", "moved.md"), "utf8"), "# Notes\nmore\n")
    assert.deepEqual(JSON.parse(readFileSync(join(root, "data", "com.vellora.app", "settings.json"), "utf8")), { theme: "dark" })
  })

  test("a store with automatic saving writes its file by itself", async () => {
    await inPage(`
      const user = await vellora.store.load("user.json")
      await user.set("cached-user", { name: "Ada" })`)
    const file = join(root, "data", "com.vellora.app", "user.json")
    await eventually(() => existsSync(file), "user.json")
    assert.deepEqual(JSON.parse(readFileSync(file, "utf8")), { "cached-user": { name: "Ada" } })
  })

  test("failures come back as the plugin's message", async () => {
    const errors = await inPage(
      `
      const errors = []
      for (const call of [
        () => vellora.fs.readTextFile(arguments[0] + "/nope.md"),
        () => vellora.fs.mkdir(arguments[0] + "/a/b/c"),
        () => vellora.store.load("../outside.json"),
      ]) {
        try { await call(); errors.push(null) } catch (error) { errors.push(error) }
      }
      return errors`,
      project,
    )
    assert.deepEqual(errors, [
      `Failed to read "${project}/nope.md": No such file or directory`,
      `Failed to create the folder "${project}/a/b/c": No such file or directory`,
      'The store name "../outside.json" is not a plain file name.',
    ])
  })

  test("a watcher reports changes in nested folders", async () => {
    await inPage(
      `
      window.stopWatching = await vellora.fs.watch(arguments[0], (event) => window.seen.push(...event.paths), { recursive: true, delayMs: 100 })`,
      project,
    )
    mkdirSync(join(project, "chapters", "deep", "deeper"), { recursive: true })
    writeFileSync(join(project, "chapters", "deep", "deeper", "new.md"), "x")
    const seen = await eventually(async () => {
      const paths = await session.execute("return window.seen")
      return paths.includes(join(project, "chapters", "deep", "deeper", "new.md")) && paths
    }, "the watcher's event")
    assert.ok(seen.includes(join(project, "chapters", "deep")))
    await inPage("window.stopWatching()")
  })
})

describe("what a page cannot do to the program", () => {
  test("reads of FIFOs and devices are refused at once, and task commands still answer", async () => {
    const fifo = join(project, "pipe")
    execFileSync("mkfifo", [fifo])
    const result = await inPage(
      `
      const [fifo, notes] = arguments
      // More reads than the worker pool has threads: each one would hold a worker for ever.
      const reads = Array.from({ length: 20 }, (_, i) => vellora.fs.readFile(i % 2 ? fifo : "/dev/zero").then(() => "read", (error) => error))
      await vellora.fs.writeTextFile(notes, "still saving")
      const text = await vellora.fs.readTextFile(notes)
      return { text, reads: await Promise.all(reads) }`,
      fifo,
      join(project, "saved.md"),
    )
    assert.equal(result.text, "still saving")
    assert.deepEqual(new Set(result.reads), new Set([`Failed to read "${fifo}": Not a regular file`, 'Failed to read "/dev/zero": Not a regular file']))
    rmSync(fifo)
  })

  test("a file too large for one answer is refused before it is read, and the window goes on", async () => {
    const large = join(project, "large.bin")
    // Sparse: 2.2 GB that take no room on the disk.
    writeFileSync(large, "")
    truncateSync(large, 2_200_000_000)
    const result = await inPage(
      `
      const failed = await vellora.fs.readFile(arguments[0]).then(() => null, (error) => error)
      await vellora.fs.writeTextFile(arguments[1], "after")
      return { failed, after: await vellora.fs.readTextFile(arguments[1]) }`,
      large,
      join(project, "after.md"),
    )
    assert.deepEqual(result, { failed: `Failed to read "${large}": File too large`, after: "after" })
    rmSync(large)
  })

  test("watchers past a window's cap are refused, the others keep working, and a reload stops them all", async () => {
    const folder = join(project, "watched")
    mkdirSync(folder)
    const result = await inPage(
      `
      const answers = []
      for (let i = 0; i < 200; i++)
        answers.push(await window.__VELLORA__.invoke("plugin:fs|watch", { paths: [arguments[0]], options: {}, channel: "fs-watch:cap" }).then((id) => id, (error) => error))
      window.capIds = answers.filter((answer) => typeof answer === "number")
      window.capEvents = []
      await vellora.listen("fs-watch:cap", (event) => window.capEvents.push(...event.payload.paths))
      return { ids: window.capIds, refused: [...new Set(answers.filter((answer) => typeof answer === "string"))] }`,
      folder,
    )
    assert.equal(result.ids.length, 64)
    assert.deepEqual(result.refused, ["Too many watchers: a window may keep 64 at a time."])
    // The kept ones report.
    writeFileSync(join(folder, "new.md"), "x")
    await eventually(() => session.execute("return window.capEvents.length >= 64"), "a report of each kept watcher")
    // The host's watches: one descriptor for the folder, shared by its 64 watchers (and the earlier
    // test's, stopped since).
    assert.equal(inotifyWatches(), 1)
    await session.execute("location.reload()")
    await session.waitFor("return document.documentElement.dataset.ready")
    await eventually(() => inotifyWatches() === 0, "the watches of the replaced page to stop")
    const last = result.ids.at(-1)
    const again = await inPage(`return window.__VELLORA__.invoke("plugin:fs|unwatch", { id: ${last} }).then(() => "stopped", (error) => error)`)
    assert.equal(again, `No watcher has the id ${last}.`)
  })
})

describe("dialogs", () => {
  const shown = () => readFileSync(`${answersFile}.log`, "utf8").trim().split("\n").map((line) => JSON.parse(line))

  test("a question shows the page's labels and answers which one was chosen", async () => {
    const restore = await inPage(`
      return vellora.dialog.ask("Vellora closed before this document was saved. Restore the unsaved changes?",
        { title: "Plan", kind: "warning", okLabel: "Restore", cancelLabel: "Discard" })`)
    assert.equal(restore, true)
    assert.deepEqual(shown()[0], {
      dialog: "message",
      window: "main",
      title: "Plan",
      message: "Vellora closed before this document was saved. Restore the unsaved changes?",
      detail: "",
      kind: "warning",
      buttons: ["Discard", "Restore"],
    })
  })

  test("the open dialog answers one path, several, or null when cancelled", async () => {
    const chosen = await inPage(`
      const filters = [{ name: "Documents", extensions: ["vellor", "md"] }]
      return [
        await vellora.dialog.open({ filters, defaultPath: arguments[0] }),
        await vellora.dialog.open({ multiple: true }),
        await vellora.dialog.open({ directory: true }),
      ]`, home)
    assert.deepEqual(chosen, [join(home, "notes.md"), [join(home, "a.md"), join(home, "b.md")], null])
    const [files, several, folder] = shown().slice(1, 4)
    assert.deepEqual(files.filters, [{ name: "Documents", patterns: ["*.[vV][eE][lL][lL][oO][rR]", "*.[mM][dD]"] }])
    assert.equal(files.folder, home)
    assert.equal(several.multiple, true)
    assert.equal(folder.directory, true)
    assert.equal(folder.title, "Open Folder")
  })

  test("the save dialog asks before an existing file is replaced", async () => {
    writeFileSync(join(home, "existing.md"), "keep me")
    const chosen = await inPage(`
      return [
        await vellora.dialog.save({ defaultPath: arguments[0] + "/Untitled.md" }),
        await vellora.dialog.save({ defaultPath: "Untitled.md" }),
      ]`, home)
    assert.deepEqual(chosen, [join(home, "fresh.md"), join(home, "existing.md")])
    const dialogs = shown().slice(4)
    assert.deepEqual(dialogs.map((dialog) => dialog.dialog), ["save", "message", "save", "save", "message"])
    assert.equal(dialogs[0].name, "Untitled.md")
    assert.equal(dialogs[0].folder, home)
    assert.equal(dialogs[1].message, "A file named \u201cexisting.md\u201d already exists. Do you want to replace it?")
    assert.deepEqual(dialogs[1].buttons, ["Cancel", "Replace"])
    assert.equal(readFileSync(join(home, "existing.md"), "utf8"), "keep me", "the dialog only answers the path")
  })

  test("a message has one button", async () => {
    await inPage(`await vellora.dialog.message("The path '~/gone' does not exist on this computer.", { title: "Path does not exist", kind: "error" })`)
    const message = shown().at(-1)
    assert.equal(message.title, "Path does not exist")
    assert.equal(message.kind, "error")
    assert.deepEqual(message.buttons, ["OK"])
  })

  test("a question answers false for its refusing button and null when closed without a button", async () => {
    const chosen = await inPage(`
      const answers = []
      for (const buttons of ["OkCancel", "OkCancel", "OkCancel", "YesNo", "YesNo", "YesNo"])
        answers.push(await window.__VELLORA__.invoke("plugin:dialog|message", { message: "Sure?", buttons }))
      return answers`)
    assert.deepEqual(chosen, [true, false, null, true, false, null])
    assert.deepEqual(shown().slice(-6).map((dialog) => dialog.buttons), [...Array(3).fill(["Cancel", "OK"]), ...Array(3).fill(["No", "Yes"])])
  })
})

describe("opener and window", () => {
  const opened = () => (existsSync(recorded) ? readFileSync(recorded, "utf8").trim().split("\n") : [])

  test("addresses, PDF files and folders go to the desktop's handler; the scopes refuse the rest", async () => {
    const pdf = join(home, "Report.PDF")
    writeFileSync(pdf, "%PDF-1.4")
    writeFileSync(join(home, "notes.docx"), "x")
    const refusals = await inPage(`
      await vellora.opener.openUrl("https://example.com/privacy-policy")
      await vellora.opener.openPath(arguments[0] + "/Report.PDF")
      await vellora.opener.revealItemInDir(arguments[0] + "/notes.docx")
      const refusals = []
      for (const call of [() => vellora.opener.openUrl("file:///etc/passwd"), () => vellora.opener.openPath(arguments[0] + "/notes.docx")]) {
        try { await call(); refusals.push(null) } catch (error) { refusals.push(typeof error) }
      }
      return refusals`, home)
    assert.deepEqual(refusals, ["string", "string"])
    assert.deepEqual(await eventually(() => opened().length >= 3 && opened(), "the handler"), ["https://example.com/privacy-policy", pdf, home])
  })

  test("a page queries its own window and no other", async () => {
    const answers = await inPage(`
      const window = vellora.getCurrentWindow()
      let other = null
      try { await vellora.invoke("plugin:window|title", { label: "pdf-export" }) } catch (error) { other = error }
      return { label: window.label, title: await window.title(), maximized: await window.isMaximized(), other }`)
    assert.deepEqual(answers, { label: "main", title: "Vellora", maximized: false, other: "A page can act only on its own window." })
  })
})

describe("drag and drop", () => {
  test("files dragged from another program arrive as enter and over, then drop with their paths", async () => {
    const files = [join(home, "photo 1.png"), join(home, "notes.md")]
    for (const file of files) writeFileSync(file, "x")
    await inPage(`
      window.drags = []
      window.stopDrags = await vellora.getCurrentWebview().onDragDropEvent((event) => window.drags.push(event))`)
    // The host's window stands at the screen's top left corner (there is no window manager to move it).
    const target = { x: 450, y: 300 }
    const status = await new Promise((resolve) => spawn(dragSource, [String(target.x), String(target.y), ...files], { stdio: "inherit" }).on("exit", resolve))
    assert.equal(status, 0, "the drag ended")
    const drags = await eventually(async () => {
      const seen = await session.execute("return window.drags")
      return seen.some((event) => event.type === "drop") && seen
    }, "the drop")
    const types = drags.map((event) => event.type)
    assert.equal(types[0], "enter")
    assert.ok(types.includes("over"))
    assert.equal(types.at(-1), "drop")
    assert.ok(!types.includes("leave"), "a drop is not also a leave")
    assert.deepEqual(drags[0].paths, files)
    const drop = drags.at(-1)
    assert.deepEqual(drop.paths, files)
    assert.ok(Math.abs(drop.position.x - target.x) <= 2, `x ${drop.position.x}`)
    assert.ok(drop.position.y <= target.y && drop.position.y > target.y - 60, `y ${drop.position.y}, in the web view below the menu bar`)
    assert.ok(drags.filter((event) => event.type === "over").every((event) => event.paths === undefined), "over carries no paths")
    await inPage("window.stopDrags()")
  })
})
