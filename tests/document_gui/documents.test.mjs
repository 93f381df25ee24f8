// The document commands and the image scheme in the real web view: a test host (host.cpp) on the GTK
// backend, driven through WebKitWebDriver. Run by ctest under Xvfb; the host's path is the first argument.
import assert from "node:assert/strict"
import { createHash } from "node:crypto"
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs"
import { tmpdir } from "node:os"
import { dirname, join } from "node:path"
import { fileURLToPath } from "node:url"
import { after, before, test } from "node:test"
import { startSession } from "../gui/webdriver.mjs"

const host = process.argv[2]
const page = join(dirname(fileURLToPath(import.meta.url)), "page.html")
const root = mkdtempSync(join(tmpdir(), "vellora-documents-gui-"))
let session

before(async () => {
  session = await startSession({
    binary: host,
    args: ["--page", page],
    env: {
      HOME: join(root, "home"),
      XDG_DATA_HOME: join(root, "data"),
      XDG_CACHE_HOME: join(root, "cache"),
      XDG_CONFIG_HOME: join(root, "config"),
      XDG_RUNTIME_DIR: join(root, "runtime"),
      DBUS_SESSION_BUS_ADDRESS: `unix:path=${join(root, "no-bus")}`,
      NO_AT_BRIDGE: "1",
    },
  })
  await session.waitFor("return document.documentElement.dataset.ready")
})

after(async () => {
  await session?.close()
  rmSync(root, { recursive: true, force: true })
})

test("an image added by the page is stored by content and shows through both forms of its address", async () => {
  const path = "/home/writer/Notes – ü/draft one.vellor"
  const result = await session.execute(`return window.addAndShow(${JSON.stringify(path)})`)
  assert.equal(result.added.ok, true, result.added.error)
  const { key, name } = result.added.value
  assert.equal(key, createHash("sha256").update(path, "utf8").digest("hex").slice(0, 32))
  assert.deepEqual(result.key, { ok: true, value: key })

  const stored = readFileSync(join(root, "data", "com.vellora.app", "documents", key, "assets", name))
  assert.equal(stored.length, result.sent)
  assert.equal(name, `${createHash("sha256").update(stored).digest("hex")}.png`)

  for (const form of [result.encoded, result.plain]) {
    assert.deepEqual({ loaded: form.loaded, width: form.width, height: form.height }, { loaded: true, width: 3, height: 2 }, form.src)
  }
  assert.deepEqual(result.fetched, { status: 200, type: "image/png", cache: "public, max-age=31536000, immutable", size: result.sent })
  assert.deepEqual(result.escaped, { status: 404, type: null, cache: null, size: 0 })
  assert.deepEqual(result.unknown, { status: 404, type: null, cache: null, size: 0 })
  assert.deepEqual(result.refused, { ok: false, error: "The image must be sent as raw bytes." })
})

test("a record's members reach the page in their written order", async () => {
  const empty = join(root, "empty.vellor")
  writeFileSync(empty, "")
  assert.deepEqual(await session.execute(`return window.openedKeys(${JSON.stringify(empty)})`), ["kind", "key", "document", "share", "view", "recovery"])
})
