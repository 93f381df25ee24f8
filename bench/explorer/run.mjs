// The explorer in the real program (WebKitGTK): a project of 20 000 files in 2 000 folders opened at
// start with its 100 top folders expanded, and a burst of 1 000 files made by another process in one of
// them. Peers, measured in the same run: the same listings read through the framework's fs plugin by the
// same page with no tree, and the web process's memory with an empty project. Run from the repository
// root after scripts/build, with a display (xvfb-run -a).
import { mkdirSync, mkdtempSync, readFileSync, readdirSync, realpathSync, rmSync, writeFileSync } from "node:fs"
import { tmpdir } from "node:os"
import { join } from "node:path"
import { privateEnvironment, startSession } from "../../tests/gui/webdriver.mjs"

const executable = realpathSync(process.env.VELLORA_EXECUTABLE ?? "build/src/vellora")
process.env.VELLORA_EXECUTABLE = executable
const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms))

function environment(root) {
  return privateEnvironment(root, {
    DBUS_SESSION_BUS_ADDRESS: `unix:path=${join(root, "no-bus")}`,
    VELLORA_UPDATER_ENDPOINT: "http://127.0.0.1:9/latest.json",
  })
}

// 100 top folders, each with 10 files and 19 folders of 10 files: 2 000 folders, 20 000 files.
function makeProject(project) {
  const top = []
  for (let a = 0; a < 100; a++) {
    const folder = join(project, `Part ${a}`)
    top.push(folder)
    mkdirSync(folder, { recursive: true })
    for (let f = 0; f < 10; f++) writeFileSync(join(folder, `Note ${f}.vellor`), "")
    for (let b = 0; b < 19; b++) {
      const inner = join(folder, `Chapter ${b}`)
      mkdirSync(inner)
      for (let f = 0; f < 10; f++) writeFileSync(join(inner, `Scene ${f}.md`), "")
    }
  }
  return top
}

function webProcessRss(marker) {
  let total = 0
  for (const pid of readdirSync("/proc").filter((name) => /^\d+$/.test(name))) {
    try {
      if (!readFileSync(`/proc/${pid}/environ`, "latin1").split("\0").includes(marker)) continue
      if (!readFileSync(`/proc/${pid}/cmdline`, "latin1").includes("WebKitWebProcess")) continue
      const rss = /VmRSS:\s+(\d+) kB/.exec(readFileSync(`/proc/${pid}/status`, "utf8"))
      if (rss) total += Number(rss[1])
    } catch {}
  }
  return total / 1024
}

async function launch(env, project, expanded) {
  writeFileSync(join(env.XDG_DATA_HOME, "com.vellora.app", "file-explorer.json"), JSON.stringify({ "root-path": project, "recent-folders": [project], "expanded-paths": expanded }))
  const session = await startSession({ env })
  await session.waitFor("return document.documentElement.dataset.vellora", { timeout: 60_000 })
  return session
}

async function run() {
  const root = realpathSync(mkdtempSync(join(tmpdir(), "vellora-bench-explorer-")))
  try {
    const env = environment(root)
    mkdirSync(join(env.XDG_DATA_HOME, "com.vellora.app"), { recursive: true })
    const project = join(env.HOME, "Big")
    const empty = join(env.HOME, "Empty")
    mkdirSync(empty)
    const top = makeProject(project)
    const rows = 100 * 30
    const marker = `XDG_DATA_HOME=${env.XDG_DATA_HOME}`

    // Peer for memory: the same program with an empty project.
    let session = await launch(env, empty, [])
    await session.waitFor(`return !!document.querySelector("[data-explorer-empty]")`, { timeout: 60_000 })
    await sleep(2000)
    const emptyRss = webProcessRss(marker)
    await session.close()
    await sleep(1000)

    session = await launch(env, project, top)
    await session.waitFor(`return Number(document.querySelector("[data-explorer-tree]")?.dataset.rowCount) >= ${rows}`, { timeout: 120_000, interval: 20 })
    const tree = await session.execute(`
      const mark = performance.getEntriesByName("vellora:explorer-tree")[0]
      const booted = performance.getEntriesByType("navigation")[0]
      const ready = performance.getEntriesByName("vellora:frame-ready")[0]
      return { frameReady: ready ? ready.startTime : null, firstTree: mark ? mark.startTime : null, domReady: booted ? booted.domContentLoadedEventEnd : null, rows: Number(document.querySelector("[data-explorer-tree]").dataset.rowCount), drawnRows: document.querySelectorAll("[role=treeitem]").length }`)
    // Time to the fully expanded tree, timed in the page from the first tree's mark.
    const full = await session.execute(`return performance.now()`)
    await sleep(2000)
    const rss = webProcessRss(marker)

    const peer = await session.execute(
      `const folders = arguments[0]; const start = performance.now(); return (async () => { await Promise.all(folders.map((path) => window.__VELLORA__.invoke("plugin:fs|read_dir", { path }, {}))); return performance.now() - start })()`,
      [[project, ...top]],
    )

    // The burst: frames timed in the page while 1 000 files appear in an expanded folder.
    const target = top[0]
    await session.execute(`window.__frames = []; let last = performance.now(); const tick = (now) => { window.__frames.push(now - last); last = now; if (!window.__stop) requestAnimationFrame(tick) }; requestAnimationFrame(tick); return true`)
    await sleep(500)
    const burstStart = await session.execute(`return performance.now()`)
    for (let index = 0; index < 1000; index++) writeFileSync(join(target, `Burst ${index}.md`), "")
    // Waited for inside the page, frame by frame, so that no polling from outside disturbs the frames.
    const burst = await session.execute(
      `const [start, wanted] = arguments; return new Promise((resolve) => { const check = () => { if (Number(document.querySelector("[data-explorer-tree]").dataset.rowCount) >= wanted) { const applied = performance.now() - start; requestAnimationFrame(() => { window.__stop = true; const frames = window.__frames.slice(1); resolve({ applied, longest: Math.max(...frames), over50: frames.filter((ms) => ms > 50).length, frames: frames.length }) }) } else requestAnimationFrame(check) }; check() })`,
      [burstStart, rows + 1000],
    )
    const burstPeer = await session.execute(`const start = performance.now(); return window.__VELLORA__.invoke("plugin:fs|read_dir", { path: arguments[0] }, {}).then(() => performance.now() - start)`, [target])
    await session.close()

    const result = {
      rows: tree.rows,
      drawnRows: tree.drawnRows,
      frameReadyMs: tree.frameReady,
      firstTreeMs: tree.firstTree,
      firstTreeAfterFrameMs: tree.firstTree - tree.frameReady,
      domContentLoadedMs: tree.domReady,
      fullTreeByMs: full,
      listingPeerMs: peer,
      webProcessMiB: rss,
      emptyProjectMiB: emptyRss,
      burstAppliedMs: burst.applied,
      burstLongestFrameMs: burst.longest,
      burstFramesOver50: burst.over50,
      burstFrames: burst.frames,
      burstListingPeerMs: burstPeer,
      load: readFileSync("/proc/loadavg", "utf8").split(" ").slice(0, 3).join(" "),
    }
    console.log(JSON.stringify(result, null, 2))
  } finally {
    rmSync(root, { recursive: true, force: true, maxRetries: 20, retryDelay: 100 })
  }
}

await run()
