// A small WebDriver client for driving the real executable through WebKitWebDriver. The driver starts
// the program with --automation; the program hands the driver its main web view.
import { spawn } from "node:child_process"
import { mkdirSync, readFileSync, readdirSync, realpathSync, writeFileSync } from "node:fs"
import { createServer } from "node:net"
import { dirname, join } from "node:path"

/**
 * An environment whose home, data, cache, configuration and runtime folders lie in `root`, made 0700, so that
 * a run of the program meets none of the machine's own; `extra` is added to it.
 */
export function privateEnvironment(root, extra = {}) {
  const folders = {
    HOME: join(root, "home"),
    XDG_DATA_HOME: join(root, "data"),
    XDG_CACHE_HOME: join(root, "cache"),
    XDG_CONFIG_HOME: join(root, "config"),
    XDG_RUNTIME_DIR: join(root, "runtime"),
  }
  for (const folder of Object.values(folders)) mkdirSync(folder, { recursive: true, mode: 0o700 })
  return { ...folders, NO_AT_BRIDGE: "1", ...extra }
}

/** The processes `pid` started (the driver's: the program), read before the driver goes away. */
export function childrenOf(pid) {
  try {
    return readdirSync(`/proc/${pid}/task`).flatMap((task) => readFileSync(`/proc/${pid}/task/${task}/children`, "utf8").split(" ").filter(Boolean).map(Number))
  } catch {
    return []
  }
}

export function alive(pid) {
  try {
    process.kill(pid, 0)
    return true
  } catch {
    return false
  }
}

/** The running processes of `executable` whose environment holds the entry `marker` ("NAME=value"). */
export function programsWith(executable, marker) {
  return readdirSync("/proc")
    .filter((name) => /^\d+$/.test(name))
    .filter((pid) => {
      try {
        return readFileSync(`/proc/${pid}/environ`, "latin1").split("\0").includes(marker) && realpathSync(`/proc/${pid}/exe`) === realpathSync(executable)
      } catch {
        return false
      }
    })
}

async function freePort() {
  return new Promise((resolve, reject) => {
    const server = createServer()
    server.unref()
    server.on("error", reject)
    server.listen(0, "127.0.0.1", () => {
      const { port } = server.address()
      server.close(() => resolve(port))
    })
  })
}

/** Waits until `check` answers a truthy value (errors count as not yet) and answers it. */
export async function waitUntil(check, { timeout = 30_000, interval = 100, what = "condition" } = {}) {
  const deadline = Date.now() + timeout
  let lastError
  while (Date.now() < deadline) {
    try {
      const value = await check()
      if (value) return value
    } catch (error) {
      lastError = error
    }
    await new Promise((resolve) => setTimeout(resolve, interval))
  }
  throw new Error(`timed out waiting for ${what}${lastError ? `: ${lastError.message}` : ""}`)
}

export class Session {
  constructor(driver, base, id) {
    this.driver = driver
    this.base = base
    this.id = id
  }

  async request(method, path, body) {
    const response = await fetch(`${this.base}/session/${this.id}${path}`, {
      method,
      headers: { "content-type": "application/json" },
      body: body === undefined ? undefined : JSON.stringify(body),
    })
    const json = await response.json()
    if (!response.ok) throw new Error(`${method} ${path}: ${JSON.stringify(json.value)}`)
    return json.value
  }

  /** Runs a function body in the page and answers its return value. */
  execute(script, args = []) {
    return this.request("POST", "/execute/sync", { script, args })
  }

  /** Waits until the script returns a truthy value and answers it. */
  waitFor(script, options = {}) {
    return waitUntil(() => this.execute(script), { what: script, ...options })
  }

  async close() {
    try {
      await fetch(`${this.base}/session/${this.id}`, { method: "DELETE" })
    } finally {
      this.driver.kill("SIGTERM")
    }
  }
}

// The program asks its first-start question in a fresh data folder and then opens a welcome project;
// a test that is not about that starts past it, as a user would after the first start.
function markFirstLaunchDone(env) {
  const dataHome = env.XDG_DATA_HOME ?? process.env.XDG_DATA_HOME ?? join(env.HOME ?? process.env.HOME ?? "", ".local", "share")
  const file = join(dataHome, "com.vellora.app", "settings.json")
  let settings = {}
  try {
    settings = JSON.parse(readFileSync(file, "utf8"))
  } catch {
    // none yet
  }
  if (settings["first-launch-completed"] !== undefined) return
  mkdirSync(dirname(file), { recursive: true, mode: 0o700 })
  writeFileSync(file, JSON.stringify({ ...settings, "first-launch-completed": true }))
}

// How long a session may take to start.
const sessionStartMs = 120_000

/**
 * Starts WebKitWebDriver and a session on the given executable; `env` is passed to the program. The
 * program starts past its first-start question unless `firstLaunch` is set.
 */
export async function startSession({ binary = process.env.VELLORA_EXECUTABLE, args = [], env = {}, firstLaunch = false } = {}) {
  if (!binary) throw new Error("VELLORA_EXECUTABLE is not set")
  if (!firstLaunch && binary === process.env.VELLORA_EXECUTABLE) markFirstLaunchDone(env)
  const port = await freePort()
  const driver = spawn("WebKitWebDriver", [`--port=${port}`, "--host=127.0.0.1"], {
    env: { ...process.env, ...env },
    stdio: ["ignore", "inherit", "inherit"],
  })
  const base = `http://127.0.0.1:${port}`
  await waitUntil(async () => (await fetch(`${base}/status`)).ok, { what: "WebKitWebDriver" })
  // Bounded: a program that ends before its page connects (no display, say) leaves the request waiting.
  let response, json
  try {
    response = await fetch(`${base}/session`, {
      method: "POST",
      headers: { "content-type": "application/json" },
      body: JSON.stringify({
        capabilities: {
          alwaysMatch: {
            "webkitgtk:browserOptions": { binary, args: ["--automation", ...args] },
          },
        },
      }),
      signal: AbortSignal.timeout(sessionStartMs),
    })
    json = await response.json()
  } catch (error) {
    driver.kill("SIGTERM")
    throw new Error(`cannot start a session: ${error.name === "TimeoutError" ? `no answer in ${sessionStartMs / 1000} s` : error.message}`)
  }
  if (!response.ok) {
    driver.kill("SIGTERM")
    throw new Error(`cannot start a session: ${JSON.stringify(json.value)}`)
  }
  return new Session(driver, base, json.value.sessionId)
}
