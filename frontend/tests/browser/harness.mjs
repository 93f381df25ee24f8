// Shared set-up of the browser tests: the pages built once by Vite into a temporary folder, served by
// a small HTTP server on 127.0.0.1, and Debian's Chromium driven headless through playwright-core.
import { createReadStream } from "node:fs"
import { mkdir, mkdtemp, rm, stat } from "node:fs/promises"
import { createServer } from "node:http"
import { tmpdir } from "node:os"
import { extname, join, normalize, resolve, sep } from "node:path"
import { fileURLToPath } from "node:url"
import { chromium } from "playwright-core"
import { build } from "vite"

export const frontendDir = resolve(fileURLToPath(new URL("../..", import.meta.url)))

/** Where screenshots go: ignored by git, kept after the run so that they can be looked at. */
export const outputDir = join(frontendDir, "test-results", "browser")

const pages = {
  main: join(frontendDir, "index.html"),
  kit: join(frontendDir, "tests", "browser", "kit", "index.html"),
  explorer: join(frontendDir, "tests", "browser", "explorer", "index.html"),
  layout: join(frontendDir, "tests", "browser", "layout", "index.html"),
  layoutExport: join(frontendDir, "tests", "browser", "layout", "export.html"),
  applier: join(frontendDir, "tests", "browser", "applier", "index.html"),
  editor: join(frontendDir, "tests", "browser", "editor", "index.html"),
  htmlExport: join(frontendDir, "tests", "browser", "htmlExport", "index.html"),
  tables: join(frontendDir, "tests", "browser", "tables", "index.html"),
  features: join(frontendDir, "tests", "browser", "features", "index.html"),
  blocks: join(frontendDir, "tests", "browser", "blocks", "index.html"),
  blocksPdfPage: join(frontendDir, "tests", "browser", "blocks", "pdfPage.html"),
}

const types = {
  ".html": "text/html; charset=utf-8",
  ".js": "text/javascript",
  ".css": "text/css",
  ".woff2": "font/woff2",
  ".woff": "font/woff",
  ".png": "image/png",
  ".svg": "image/svg+xml",
  ".json": "application/json",
}

async function buildPages(outDir) {
  await build({
    root: frontendDir,
    configFile: join(frontendDir, "vite.config.ts"),
    logLevel: "warn",
    build: { outDir, emptyOutDir: true, rollupOptions: { input: pages } },
  })
}

function serve(root) {
  const server = createServer(async (request, response) => {
    const path = decodeURIComponent(new URL(request.url, "http://127.0.0.1").pathname)
    const file = normalize(join(root, path.endsWith("/") ? path + "index.html" : path))
    if (!file.startsWith(root + sep)) {
      response.writeHead(403).end()
      return
    }
    try {
      if (!(await stat(file)).isFile()) throw new Error("not a file")
    } catch {
      response.writeHead(404).end()
      return
    }
    response.writeHead(200, { "content-type": types[extname(file)] ?? "application/octet-stream" })
    createReadStream(file).pipe(response)
  })
  return new Promise((done, fail) => {
    server.on("error", fail)
    server.listen(0, "127.0.0.1", () => done(server))
  })
}

/**
 * Builds the pages and serves them, for a browser started elsewhere (see engines.mjs). Answers
 * { origin, close }.
 */
export async function startSite() {
  const work = await mkdtemp(join(tmpdir(), "vellora-site-"))
  const site = join(work, "site")
  await buildPages(site)
  const server = await serve(site)
  await mkdir(outputDir, { recursive: true })
  return {
    origin: `http://127.0.0.1:${server.address().port}`,
    async close() {
      await new Promise((done) => server.close(done))
      await rm(work, { recursive: true, force: true })
    },
  }
}

/**
 * Builds the pages, serves them and starts Chromium. Answers { origin, context, close }: `origin` is
 * the server's address, `context` a browser context with a fresh profile.
 */
export async function startBrowser() {
  const work = await mkdtemp(join(tmpdir(), "vellora-browser-"))
  const site = join(work, "site")
  await buildPages(site)
  const server = await serve(site)
  const origin = `http://127.0.0.1:${server.address().port}`
  const context = await chromium.launchPersistentContext(join(work, "profile"), {
    executablePath: "/usr/bin/chromium",
    headless: true,
    args: ["--headless", "--no-sandbox", "--disable-gpu", "--disable-quic", "--no-first-run", "--disable-background-networking", "--disable-component-update", "--disable-sync"],
    viewport: { width: 1280, height: 900 },
  })
  // The main page's backend client connects to the hosted deployment, which this machine cannot reach:
  // its socket is taken here and left silent, as an unanswered server would be, without a console error.
  await context.routeWebSocket(/^wss:\/\/vellora\.convex\.cloud\//, () => {})
  await mkdir(outputDir, { recursive: true })
  return {
    origin,
    context,
    async close() {
      await context.close()
      await new Promise((done) => server.close(done))
      await rm(work, { recursive: true, force: true })
    },
  }
}

/** Opens a page and collects what it reports as errors: console errors, uncaught exceptions and failed requests. */
export async function openPage(context, url, { colorScheme = "light" } = {}) {
  const page = await context.newPage()
  await page.emulateMedia({ colorScheme })
  const errors = []
  page.on("console", (message) => {
    if (message.type() === "error") errors.push(`console: ${message.text()}`)
  })
  page.on("pageerror", (error) => errors.push(`page: ${error.message}`))
  page.on("requestfailed", (request) => errors.push(`request: ${request.url()} ${request.failure()?.errorText}`))
  page.on("response", (response) => {
    if (response.status() >= 400) errors.push(`response: ${response.status()} ${response.url()}`)
  })
  await page.goto(url)
  return { page, errors }
}
