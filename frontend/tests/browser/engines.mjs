// The same page driven in two engines: Debian's Chromium (through playwright-core) and WebKitGTK, the
// engine the program runs on (Debian's WebKitWebDriver starting its MiniBrowser under Xvfb). Both answer
// one small interface, so that a layout test is written once and run in each:
//   const engine = await startEngine("webkitgtk")
//   const tab = await engine.open(`${site.origin}/tests/browser/layout/index.html?fixture=paragraphs-3`)
//   const value = await tab.evaluate((arg) => window.layout.checkLayout(arg), arg)
//   const png = await tab.screenshot() // the window's content as a base64 PNG
import { spawn } from "node:child_process"
import { existsSync, readdirSync } from "node:fs"
import { mkdtemp, rm } from "node:fs/promises"
import { createServer } from "node:net"
import { tmpdir } from "node:os"
import { join } from "node:path"
import { chromium } from "playwright-core"

export const engineNames = ["chromium", "webkitgtk"]

const viewport = { width: 1280, height: 900 }

/** Debian's MiniBrowser of WebKitGTK 4.1, which WebKitWebDriver starts for a session. */
export function miniBrowserPath() {
  for (const dir of readdirSync("/usr/lib", { withFileTypes: true })) {
    const candidate = join("/usr/lib", dir.name, "webkit2gtk-4.1", "MiniBrowser")
    if (dir.isDirectory() && existsSync(candidate)) return candidate
  }
  throw new Error("WebKitGTK's MiniBrowser is not installed (Debian package libwebkit2gtk-4.1-0)")
}

async function freePort() {
  return new Promise((resolve, reject) => {
    const server = createServer()
    server.on("error", reject)
    server.listen(0, "127.0.0.1", () => {
      const { port } = server.address()
      server.close(() => resolve(port))
    })
  })
}

async function until(check, what, timeout = 30_000) {
  const deadline = Date.now() + timeout
  let lastError
  while (Date.now() < deadline) {
    try {
      const value = await check()
      if (value) return value
    } catch (error) {
      lastError = error
    }
    await new Promise((resolve) => setTimeout(resolve, 100))
  }
  throw new Error(`timed out waiting for ${what}${lastError ? `: ${lastError.message}` : ""}`)
}

async function startChromium() {
  const profile = await mkdtemp(join(tmpdir(), "vellora-chromium-"))
  const context = await chromium.launchPersistentContext(profile, {
    executablePath: "/usr/bin/chromium",
    headless: true,
    args: ["--headless", "--no-sandbox", "--disable-gpu", "--disable-quic", "--no-first-run", "--disable-background-networking", "--disable-component-update", "--disable-sync"],
    viewport,
    deviceScaleFactor: 1,
  })
  return {
    name: "chromium",
    async open(url) {
      const page = await context.newPage()
      const errors = []
      page.on("console", (message) => message.type() === "error" && errors.push(`console: ${message.text()}`))
      page.on("pageerror", (error) => errors.push(`page: ${error.message}`))
      await page.goto(url)
      return {
        errors,
        evaluate: (fn, arg) => page.evaluate(fn, arg),
        screenshot: async () => (await page.screenshot()).toString("base64"),
        /** Presses and releases one key as a keyboard does (the browser's own input events). */
        press: (key) => page.keyboard.press(key),
        close: () => page.close(),
      }
    },
    async close() {
      await context.close()
      await rm(profile, { recursive: true, force: true })
    },
  }
}

// One WebDriver session at a time: `open` navigates the session's one window.
async function startWebKitGtk() {
  const port = await freePort()
  const driver = spawn("xvfb-run", ["-a", "-s", "-screen 0 1600x1200x24", "WebKitWebDriver", `--port=${port}`, "--host=127.0.0.1"], {
    stdio: ["ignore", "ignore", "inherit"],
    detached: true,
  })
  const stopDriver = () => {
    try {
      process.kill(-driver.pid, "SIGTERM")
    } catch {
      // Already gone.
    }
  }
  const base = `http://127.0.0.1:${port}`
  const call = async (method, path, body) => {
    const response = await fetch(`${base}${path}`, {
      method,
      headers: { "content-type": "application/json" },
      body: body === undefined ? undefined : JSON.stringify(body),
    })
    const json = await response.json()
    if (!response.ok) throw new Error(`${method} ${path}: ${JSON.stringify(json.value)}`)
    return json.value
  }
  try {
    await until(async () => (await fetch(`${base}/status`)).ok, "WebKitWebDriver")
    const session = await call("POST", "/session", {
      capabilities: { alwaysMatch: { "webkitgtk:browserOptions": { binary: miniBrowserPath(), args: ["--automation"] } } },
    })
    const id = session.sessionId
    await call("POST", `/session/${id}/timeouts`, { script: 600_000, pageLoad: 60_000 })
    await call("POST", `/session/${id}/window/rect`, viewport)
    return {
      name: "webkitgtk",
      async open(url) {
        await call("POST", `/session/${id}/url`, { url })
        return {
          errors: [],
          async evaluate(fn, arg) {
            const script =
              "const done = arguments[arguments.length - 1];" +
              `Promise.resolve().then(() => (${fn.toString()})(arguments[0]))` +
              ".then((value) => done({ value: value === undefined ? null : value }), (error) => done({ error: error instanceof Error ? `${error.name}: ${error.message}\\n${error.stack}` : String(error) }))"
            const answer = await call("POST", `/session/${id}/execute/async`, { script, args: [arg ?? null] })
            if (answer?.error) throw new Error(answer.error)
            return answer?.value
          },
          screenshot: () => call("GET", `/session/${id}/screenshot`),
          /** Presses and releases one key through WebDriver's key actions (events made by the browser). */
          async press(key) {
            await call("POST", `/session/${id}/actions`, {
              actions: [{ type: "key", id: "keyboard", actions: [{ type: "keyDown", value: key }, { type: "keyUp", value: key }] }],
            })
          },
          close: async () => {},
        }
      },
      async close() {
        try {
          await call("DELETE", `/session/${id}`)
        } finally {
          stopDriver()
        }
      },
    }
  } catch (error) {
    stopDriver()
    throw error
  }
}

/** Starts one engine by name: "chromium" or "webkitgtk". */
export function startEngine(name) {
  if (name === "chromium") return startChromium()
  if (name === "webkitgtk") return startWebKitGtk()
  throw new Error(`Unknown engine: ${name}`)
}
