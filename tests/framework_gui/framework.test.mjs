// The framework layer in the real web view: a test host (host.cpp) on the GTK backend, driven through
// WebKitWebDriver. Run by ctest under Xvfb; the host's path is the first argument.
import assert from "node:assert/strict"
import { dirname, join } from "node:path"
import { fileURLToPath } from "node:url"
import { after, before, describe, test } from "node:test"
import { startSession } from "../gui/webdriver.mjs"

const host = process.argv[2]
const pages = join(dirname(fileURLToPath(import.meta.url)), "pages")
let session

before(async () => {
  session = await startSession({ binary: host, args: ["--pages", pages] })
  await session.waitFor("return document.documentElement.dataset.ready")
})
after(() => session?.close())

const call = (command, args = {}) => session.execute(`return window.call(${JSON.stringify(command)}, ${JSON.stringify(args)})`)
const observations = async () => (await call("observations")).value
const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms))

describe("commands", () => {
  test("an inline and a task command answer JSON", async () => {
    assert.deepEqual(await call("echo", { value: { a: [1, "ü"] } }), { ok: true, value: { a: [1, "ü"] } })
    assert.deepEqual(await call("slow_echo", { value: "later", delayMs: 20 }), { ok: true, value: { value: "later", onWorker: true } })
  })

  test("an unknown command and an argument error answer the framework's messages", async () => {
    assert.deepEqual(await call("nope"), { ok: false, error: "Command nope not found" })
    const unknownPlugin = await call("plugin:nope|nothing")
    assert.equal(unknownPlugin.ok, false)
    assert.match(unknownPlugin.error, /plugin:nope\|nothing/)
    assert.deepEqual(await call("add", { a: "1", b: 2 }), { ok: false, error: "Invalid argument `a` of command `add`: expected an integer, got a string." })
    assert.deepEqual(await call("add", { a: 1 }), { ok: false, error: "Invalid argument `b` of command `add`: the command is missing the required key `b`." })
  })

  test("raw bytes travel with their headers, both ways", async () => {
    const sent = await session.execute(`
      const bytes = new Uint8Array(300000).map((_, i) => i % 251)
      return window.call("bytes_info", bytes, { "x-label": "photo.png" })`)
    const expectedSum = Array.from({ length: 300000 }, (_, i) => i % 251).reduce((a, b) => a + b, 0)
    assert.deepEqual(sent, { ok: true, value: { size: 300000, sum: expectedSum, label: "photo.png" } })
    const received = await session.execute(`
      const answer = await window.call("bytes_of_size", { size: 100000 })
      return { size: answer.value.length, first: answer.value[0] }`)
    assert.deepEqual(received, { size: 100000, first: "v".charCodeAt(0) })
  })

  test("every small part of a record beside a large one arrives exactly, both ways", async () => {
    // Records over 60 KiB travel in memory files. Small parts (0 to 64 bytes) beside a large one: a small
    // body beside a large header, a large body beside a small tail (its command's size, the command of
    // "z" letters, the header count), and answers of every size around the limit.
    const failures = await session.execute(`
      const large = "h".repeat(61 * 1024)
      const bytes = (n) => new Uint8Array(n).map((_, i) => (i * 7) % 251 + 1)
      const sum = (array) => array.reduce((total, value) => total + value, 0)
      const failures = []
      const expect = (what, actual, wanted) => {
        if (JSON.stringify(actual) !== JSON.stringify(wanted)) failures.push({ what, actual, wanted })
      }
      for (let small = 0; small <= 64; small++) {
        expect("bytes body " + small, await window.call("z", bytes(small), { "x-large": large }),
          { ok: true, value: { header: large.length, size: small, sum: sum(bytes(small)) } })
        // {"v":""} is 8 bytes.
        const text = "j".repeat(Math.max(0, small - 8))
        expect("json body " + small, await window.call("z", { v: text }, { "x-large": large }),
          { ok: true, value: { header: large.length, text: text.length } })
        if (small >= 8) {
          const command = "z".repeat(small - 8)
          const body = bytes(61 * 1024 + small)
          expect("tail beside bytes " + small, await window.call(command, body), { ok: true, value: { header: 0, size: body.length, sum: sum(body) } })
          expect("tail beside json " + small, await window.call(command, { v: large }), { ok: true, value: { header: 0, text: large.length } })
        }
        const size = 60 * 1024 - 16 - 32 + small
        const answer = await window.call("bytes_of_size", { size })
        expect("bytes answer " + size, [answer.ok, answer.value.length, answer.value.every((c) => c === 118)], [true, size, true])
        const json = await window.call("json_of_size", { size })
        expect("json answer " + size, json, { ok: true, value: "v".repeat(size - 2) })
      }
      return failures`)
    assert.deepEqual(failures, [])
    assert.deepEqual(await call("echo", { value: "still open" }), { ok: true, value: "still open" })
  })

  test("many calls in flight are each answered once", async () => {
    const answers = await session.execute(`
      return Promise.all(Array.from({ length: 200 }, (_, i) => i % 2 ? window.call("echo", { value: i }) : window.call("slow_echo", { value: i, delayMs: 1 })))`)
    assert.equal(answers.length, 200)
    answers.forEach((answer, i) => assert.deepEqual(answer.value, i % 2 ? i : { value: i, onWorker: true }))
  })
})

describe("events", () => {
  test("an event emitted natively, from the main thread and from a worker, reaches a listening page", async () => {
    assert.deepEqual(await call("plugin:event|listen", { event: "native-ping", handler: 41 }), { ok: true, value: 41 })
    await call("emit_native", { event: "native-ping", payload: { n: 1 } })
    await call("emit_native", { event: "not-listened", payload: 2 })
    await call("emit_from_worker", { event: "native-ping" })
    const events = await session.waitFor("return window.events.length >= 2 && window.events")
    assert.deepEqual(events, [
      { event: "native-ping", payload: { n: 1 } },
      { event: "native-ping", payload: { fromWorker: true } },
    ])
  })
})

describe("access", () => {
  test("a second window may not call plugin commands, nor the program's commands but its own two", async () => {
    assert.deepEqual(await call("open_window", { label: "pdf-export", page: "export.html" }), { ok: true, value: null })
    const report = JSON.parse(await session.waitFor(`
      return window.call("observations").then((o) => o.value.reports.find((r) => r.startsWith("{")))`))
    assert.equal(report.label, "pdf-export")
    assert.equal(report.listen.ok, false)
    assert.match(report.listen.error, /plugin:event\|listen/)
    assert.equal(report.echo.ok, false)
    const access = (await observations()).access.filter((entry) => entry.window === "pdf-export")
    assert.deepEqual(access.map(({ key, allowed }) => [key, allowed]), [
      ["plugin:event|listen", false],
      ["echo", false],
      ["pdf_export_document_rendered", true],
    ])
  })

  test("a frame of another origin inside window main has no way to send a command", async () => {
    const before = (await observations()).access.length
    await session.execute(`
      const frame = document.createElement("iframe")
      frame.sandbox = "allow-scripts"
      frame.srcdoc = \`<script>
        const report = (text) => parent.postMessage(text, "*")
        report("bridge: " + typeof window.__VELLORA__ + " " + typeof window.__VELLORA_CHANNEL__)
        try { report("parent: " + typeof parent.__VELLORA__.invoke) } catch (error) { report("parent: refused") }
        fetch("vellora-app://localhost/__ipc/echo", { method: "POST", headers: { "content-type": "application/json" }, body: "{}" })
          .then((r) => r.status, () => "failed").then((status) => report("done " + status))
      </scr\` + \`ipt>\`
      document.body.append(frame)`)
    const messages = await session.waitFor("return window.frameMessages.some((m) => m.startsWith('done')) && window.frameMessages")
    assert.ok(messages.includes("bridge: undefined undefined"), messages.join(", "))
    assert.ok(messages.includes("parent: refused"), messages.join(", "))
    // Nothing reached the access check: the only entry since is the observations call itself.
    const access = (await observations()).access.slice(before)
    assert.deepEqual(access.map((entry) => [entry.key, entry.origin]), [["observations", "app"]])
    // The page's own top frame keeps its channel, and the function behind it is not left on the window.
    assert.deepEqual(await session.execute("return [typeof window.__VELLORA__.invoke, typeof window.__VELLORA_CHANNEL__]"), ["function", "undefined"])
  })

  test("a window closed before its answer arrives does not take the program down", async () => {
    await call("open_window", { label: "pdf-export", page: "slow.html" }).then(async (opened) => {
      if (!opened.ok) {
        // The first test's window is still open: close it and open the slow page.
        await call("close_window", { label: "pdf-export" })
        await session.waitFor(`return window.call("windows").then((w) => !w.value.includes("pdf-export"))`)
        assert.equal((await call("open_window", { label: "pdf-export", page: "slow.html" })).ok, true)
      }
    })
    await session.waitFor(`return window.call("observations").then((o) => o.value.reports.includes("waiting for the document"))`)
    await call("close_window", { label: "pdf-export" })
    await session.waitFor(`return window.call("observations").then((o) => o.value.reports.includes("answered take_pdf_export_document"))`)
    await sleep(200)
    assert.deepEqual(await call("windows"), { ok: true, value: ["main"] })
    assert.deepEqual(await call("echo", { value: "still here" }), { ok: true, value: "still here" })
  })
})

describe("schemes", () => {
  test("an image of an asynchronous scheme is answered from a worker thread", async () => {
    const image = await session.execute(`
      const image = new Image()
      image.src = "vellora-test-image://localhost/tiny.png"
      await image.decode()
      const response = await fetch("vellora-test-image://localhost/tiny.png")
      const missing = await fetch("vellora-test-image://localhost/other.png")
      return { width: image.naturalWidth, height: image.naturalHeight, worker: response.headers.get("x-answered-on-worker"), missing: missing.status }`)
    assert.deepEqual(image, { width: 2, height: 3, worker: "yes", missing: 404 })
  })

  test("the application's pages come from the asset table, on the application's origin", async () => {
    assert.equal(await session.execute("return location.href"), "vellora-app://localhost/main.html")
    assert.equal(await session.execute("return fetch('/nope.html').then((r) => r.status)"), 404)
  })
})

describe("menu", () => {
  test("an accelerator reaches the menu listener, and the edit keys stay with the page", async () => {
    await call("plugin:event|listen", { event: "menu-activated", handler: 7 })
    await call("press_key", { key: "k", ctrl: true, shift: true })
    await call("press_key", { key: "bracketright", ctrl: true, shift: true })
    await call("press_key", { key: "z", ctrl: true, shift: false })
    await call("press_key", { key: "a", ctrl: true, shift: false })
    const delivered = await session.waitFor("const m = window.events.filter((e) => e.event === 'menu-activated'); return m.length >= 2 && m")
    assert.deepEqual(delivered.map((e) => e.payload), ["test_item", "show_next_tab"])
    assert.deepEqual((await observations()).menuEvents, ["test_item", "show_next_tab"])
    const keys = await session.waitFor("const k = window.keys.filter((k) => k.ctrl); return k.length >= 2 && k")
    assert.deepEqual(keys.map((k) => k.key.toLowerCase()), ["z", "a"])
  })

  test("items show the table's accelerators, the edit items too", async () => {
    const shown = (await call("menu_accelerators")).value
    assert.deepEqual(
      { test: shown["Test Item"], next: shown["Show Next Tab"], pdf: shown["PDF"], undo: shown["Undo"], redo: shown["Redo"], selectAll: shown["Select All"] },
      { test: "<Primary><Shift>k", next: "<Primary><Shift>bracketright", pdf: "", undo: "<Primary>z", redo: "<Primary><Shift>z", selectAll: "<Primary>a" },
    )
  })

  test("the Export to submenu starts greyed out and follows its enabled flag", async () => {
    assert.deepEqual(await call("export_menu_sensitive"), { ok: true, value: false })
    await call("set_export_menu_enabled", { enabled: true })
    assert.deepEqual(await call("export_menu_sensitive"), { ok: true, value: true })
  })
})
