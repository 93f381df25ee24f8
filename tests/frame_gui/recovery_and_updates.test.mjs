// The real program under Xvfb, on a copy of its executable in a folder of the test's own: a component
// that throws shows the reload screen and the open documents are packed before the reload; the updater,
// pointed at a loopback server, offers a signed update; a package whose signature does not verify is
// refused with nothing on disk changed; a signed one is installed from About and the program restarts
// as the new version. One launch serves every check, in this order.
import assert from "node:assert/strict"
import { execFileSync } from "node:child_process"
import { createHash, generateKeyPairSync, randomBytes, sign } from "node:crypto"
import { chmodSync, mkdirSync, mkdtempSync, readFileSync, readdirSync, rmSync } from "node:fs"
import { createServer } from "node:http"
import { arch, tmpdir } from "node:os"
import { join } from "node:path"
import { after, before, test } from "node:test"
import { alive, childrenOf, startSession } from "../gui/webdriver.mjs"

const identifier = "com.vellora.app"
const runningVersion = "1.0.3"
const newVersion = "1.0.4"

const home = mkdtempSync(join(tmpdir(), "vellora-recovery-"))
const env = {
  HOME: home,
  XDG_DATA_HOME: join(home, "data"),
  XDG_CACHE_HOME: join(home, "cache"),
  XDG_CONFIG_HOME: join(home, "config"),
  XDG_RUNTIME_DIR: join(home, "runtime"),
  NO_AT_BRIDGE: "1",
}
const dataDir = join(env.XDG_DATA_HOME, identifier)
const installDir = join(home, "install")
const executable = join(installDir, "vellora")
const sha256 = (bytes) => createHash("sha256").update(bytes).digest("hex")

// The new version: the same program with its built-in version text changed. The text occurs once, as
// the configuration's version, followed by its terminating zero.
function newVersionOf(bytes) {
  const old = Buffer.from(runningVersion + "\0")
  const first = bytes.indexOf(old)
  assert.ok(first >= 0 && bytes.indexOf(old, first + 1) < 0, "the version text occurs once in the executable")
  const copy = Buffer.from(bytes)
  Buffer.from(newVersion + "\0").copy(copy, first)
  return copy
}

// A throwaway minisign key pair, and signature files over a package in its plain ("Ed") form.
const keys = generateKeyPairSync("ed25519")
const keyId = randomBytes(8)
const rawPublicKey = Buffer.from(keys.publicKey.export({ format: "jwk" }).x, "base64url")
const publicKeyFile = `untrusted comment: minisign public key ${keyId.toString("hex")}\n${Buffer.concat([Buffer.from("Ed"), keyId, rawPublicKey]).toString("base64")}\n`

function signatureFile(bytes) {
  const signature = sign(null, bytes, keys.privateKey)
  const trusted = `timestamp:${Math.floor(Date.now() / 1000)}\tfile:vellora\tversion:${newVersion}`
  const global = sign(null, Buffer.concat([signature, Buffer.from(trusted)]), keys.privateKey)
  const text = `untrusted comment: signature from a test key\n${Buffer.concat([Buffer.from("Ed"), keyId, signature]).toString("base64")}\ntrusted comment: ${trusted}\n${global.toString("base64")}\n`
  return Buffer.from(text).toString("base64")
}

const platform = `linux-${arch() === "x64" ? "x86_64" : arch() === "arm64" ? "aarch64" : arch()}`
let server
let origin
let packageBytes
// What the server offers: the signature of the package, or of other bytes.
let offered = "bad"
const served = []

function startServer() {
  server = createServer((request, response) => {
    served.push(request.url)
    if (request.url === "/latest.json") {
      const signed = offered === "good" ? packageBytes : Buffer.concat([packageBytes, Buffer.from("tampered")])
      const manifest = {
        version: newVersion,
        notes: "Faster saving.",
        pub_date: "2026-12-01T10:00:00Z",
        platforms: { [platform]: { url: `${origin}/vellora-${newVersion}`, signature: signatureFile(signed) } },
      }
      response.writeHead(200, { "content-type": "application/json" }).end(JSON.stringify(manifest))
    } else if (request.url === `/vellora-${newVersion}`) {
      response.writeHead(200, { "content-type": "application/octet-stream" }).end(packageBytes)
    } else {
      response.writeHead(404).end()
    }
  })
  return new Promise((resolve) => server.listen(0, "127.0.0.1", resolve))
}

let session
let program = []

async function until(check, what, timeout = 60_000) {
  const deadline = Date.now() + timeout
  while (Date.now() < deadline) {
    const value = await check()
    if (value) return value
    await new Promise((resolve) => setTimeout(resolve, 100))
  }
  throw new Error(`timed out waiting for ${what}`)
}

before(async () => {
  for (const folder of Object.values(env)) mkdirSync(folder, { recursive: true, mode: 0o700 })
  mkdirSync(installDir)
  // Without its debugging sections the program is a few megabytes, which keeps the download and the
  // install short on a busy machine.
  execFileSync("strip", ["--strip-debug", "-o", executable, process.env.VELLORA_EXECUTABLE])
  chmodSync(executable, 0o755)
  packageBytes = newVersionOf(readFileSync(executable))
  await startServer()
  origin = `http://127.0.0.1:${server.address().port}`
  session = await startSession({
    binary: executable,
    env: { ...env, VELLORA_UPDATER_ENDPOINT: `${origin}/latest.json`, VELLORA_UPDATER_PUBKEY: Buffer.from(publicKeyFile).toString("base64") },
  })
  await session.waitFor("return document.documentElement.dataset.vellora === 'ready' || document.querySelector('[data-crash-overlay]') !== null")
  program = childrenOf(session.driver.pid)
})

after(async () => {
  await session?.close()
  for (let attempt = 0; attempt < 100 && program.some(alive); attempt += 1) await new Promise((resolve) => setTimeout(resolve, 100))
  for (const pid of program.filter(alive)) process.kill(pid, "SIGKILL")
  await new Promise((resolve) => server?.close(resolve) ?? resolve())
  // The engine's processes may still be writing their caches just after the program has gone.
  rmSync(home, { recursive: true, force: true, maxRetries: 50, retryDelay: 200 })
})

// The toast on screen, or null.
const toastText = () => session.execute(`return document.querySelector('[role="status"]')?.textContent ?? null`)

test("a component that throws shows the reload screen, and Reload packs the open documents first", async () => {
  const document = join(home, "Notes", "chapter one.vellor")
  mkdirSync(join(home, "Notes"))
  const paragraph = (text) => JSON.stringify({ type: "doc", content: [{ type: "paragraph", content: [{ type: "text", text }] }] })
  const saved = paragraph("Saved.")
  const text = paragraph("Written before the crash.")
  // An open document with unsaved changes: saved once, opened, then changed in its working copy only.
  const invoke = (command, args) => session.execute(`return window.__VELLORA__.invoke(arguments[0], arguments[1], {}).then(() => "done", (error) => String(error))`, [command, args])
  assert.equal(await invoke("save_document_draft", { path: document, document: saved }), "done")
  assert.equal(await invoke("pack_document", { path: document }), "done")
  assert.equal(await invoke("open_document", { path: document }), "done")
  assert.equal(await invoke("save_document_draft", { path: document, document: text }), "done")
  assert.equal(execFileSync("unzip", ["-p", document, "document.json"], { encoding: "utf8" }), saved)

  // A rendering failure inside the frame: the notification provider is asked for a toast of a kind it
  // cannot draw, so the toast throws while it renders.
  await session.execute(`
    const root = document.getElementById("root")
    const key = Object.keys(root.firstElementChild).find((name) => name.startsWith("__reactFiber$"))
    let fiber = root.firstElementChild[key]
    while (fiber && typeof fiber.memoizedProps?.value?.showNotification !== "function") fiber = fiber.return
    window.__beforeReload = true
    fiber.memoizedProps.value.showNotification("no such kind", "Broken")`)
  const screen = await session.waitFor(`return document.querySelector('[data-error-screen]')?.textContent`)
  assert.equal(screen, "Something went wrongReload to keep working. Your documents are saved on disk.Reload")

  await session.execute(`document.querySelector('[data-error-screen] button').click()`)
  await session.waitFor("return window.__beforeReload === undefined && document.documentElement.dataset.vellora === 'ready'", { timeout: 30_000 })
  // Packed into the file while the page reloaded: a container whose document.json is the draft.
  assert.equal(execFileSync("unzip", ["-p", document, "document.json"], { encoding: "utf8" }), text)
  assert.equal(await session.execute(`return document.querySelector('[data-error-screen]') === null`), true)
})

test("an update whose signature does not verify is refused, and nothing on disk changes", async () => {
  const before = sha256(readFileSync(executable))
  const notice = await until(async () => ((await toastText()) ?? "").includes(`Update available: v${newVersion}`) && toastText(), "the update notice")
  assert.match(notice, /Faster saving\./)
  await session.execute(`window.__VELLORA__.deliver("menu:about", null)`)
  await session.waitFor(`return [...document.querySelectorAll('[data-about] button')].some((button) => button.textContent === "Install update")`)
  assert.match(await session.execute(`return document.querySelector('[data-about]').textContent`), new RegExp(`Update to ${newVersion.replaceAll(".", "\\.")} ready to install`))
  await session.execute(`[...document.querySelectorAll('[data-about] button')].find((button) => button.textContent === "Install update").click()`)
  const failed = await until(async () => ((await toastText()) ?? "").includes("Couldn't install the update") && toastText(), "the install failure")
  assert.match(failed, /Check your connection and try again\./)
  assert.ok(served.includes(`/vellora-${newVersion}`), "the package was downloaded")
  assert.equal(sha256(readFileSync(executable)), before)
  assert.deepEqual(readdirSync(installDir), ["vellora"])
})

test("a signed update is installed from About and the program restarts as the new version", async () => {
  offered = "good"
  // The pending update still carries the refused signature: the menu's check finds the new one.
  await session.execute(`window.__VELLORA__.deliver("menu:check-for-updates", null)`)
  await until(async () => ((await toastText()) ?? "").includes(`Update available: v${newVersion}`), "the update found again")
  const pid = program[0]
  await session.execute(`[...document.querySelectorAll('[data-about] button')].find((button) => button.textContent === "Install update").click()`)

  // The executable is replaced, and the same process starts it again.
  await until(() => sha256(readFileSync(executable)) === sha256(packageBytes), "the installed package", 180_000)
  assert.deepEqual(readdirSync(installDir), ["vellora"])
  // The restarted program's page records the version it runs as installed.
  const installed = await until(() => {
    try {
      const record = JSON.parse(readFileSync(join(dataDir, "app-version.json"), "utf8")).installed
      return record?.version === newVersion && record
    } catch {
      return false
    }
  }, "the new version's page", 180_000)
  assert.equal(installed.version, newVersion)
  assert.equal(alive(pid), true)
  assert.match(readFileSync(`/proc/${pid}/cmdline`, "utf8"), /vellora/)
})
