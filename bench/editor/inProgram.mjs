// The built program with a document open, for the benchmarks that measure the program itself. Run from
// the repository root after scripts/build, under a display.
import { mkdtempSync, rmSync, writeFileSync } from "node:fs"
import { tmpdir } from "node:os"
import { join, resolve } from "node:path"
import "../document/measure.mjs"
import { sampleChaptersFor } from "../document/pages.mjs"
import { alive, childrenOf, privateEnvironment, startSession, waitUntil } from "../../tests/gui/webdriver.mjs"

export const executable = resolve(process.env.VELLORA_EXECUTABLE ?? join(process.env.VELLORA_BUILD_DIR ?? "build", "src", "vellora"))
// The sessions start past the first-start question and its welcome project only for this executable.
process.env.VELLORA_EXECUTABLE = executable

const { sampleDocument } = await import("../document/sampleDocument.mjs")
const { serializeMarkdown } = await import("../../frontend/document/markdown.ts")

/**
 * The sample as Markdown, about `pages` A4 pages long. Its pictures name stored images that a text file
 * cannot hold: they are left out.
 */
export function sampleMarkdown(pages) {
  return serializeMarkdown(sampleDocument(sampleChaptersFor(pages))).replace(/!\[[^\]]*\]\(assets\/[^)]*\)|<img src="assets\/[^>]*>/g, "")
}

/** The process and every process below it. */
export function processTree(pid) {
  return [pid, ...childrenOf(pid).flatMap(processTree)]
}

/**
 * Starts the program with a data folder of its own on a `.vellor` file holding `text` (Markdown text
 * becomes a document when it is opened), waits for its page and answers `body(session)`. The folder is
 * removed once the program's processes are gone.
 */
export async function withDocument(name, text, body) {
  const root = mkdtempSync(join(tmpdir(), "vellora-bench-"))
  const file = join(root, `${name}.vellor`)
  writeFileSync(file, text)
  const session = await startSession({ binary: executable, env: privateEnvironment(root), args: [file] })
  let started = []
  try {
    await session.waitFor("return document.documentElement.dataset.vellora")
    return await body(session)
  } finally {
    started = processTree(session.driver.pid).slice(1)
    await session.close().catch(() => {})
    // The engine's processes outlive the session for a moment and still write their caches into the
    // folder: it is removed once they are gone.
    await waitUntil(() => started.every((pid) => !alive(pid)), { timeout: 20_000, what: "the program's processes to end" }).catch(() => {})
    try {
      rmSync(root, { recursive: true, force: true, maxRetries: 20, retryDelay: 200 })
    } catch (error) {
      console.warn(`could not remove ${root}: ${error.message}`)
    }
  }
}
