// A writer's session in the real program, played from a fixed seed with real key and mouse events while
// busy loops keep every core loaded: four documents open (one of about 400 A4 pages), random steps among
// tab clicks and tab shortcuts (some with keys pressed straight after), view-mode switches, typing with
// Ctrl+A and Ctrl+Z, Backspace and Delete inside and outside the editor, clicks and drags in the text and
// the margins, scrolling, closing and reopening tabs, and the window losing the focus. After every step
// each document is checked against a model, in the page and on disk (`unzip -p … document.json`): its
// text changes only while its editor had the focus when the keys were sent (or, for a drag, under the
// pointer in the active tab), and the file only ever holds a text its editor showed.
//
// SOAK_MINUTES (default 3) and SOAK_SEED (default 7) choose the run, SOAK_TRACE=1 prints every step; the
// long run is by hand:
//   SOAK_MINUTES=30 SOAK_SEED=7 ctest --test-dir build -R gui_editor_soak --output-on-failure
import assert from "node:assert/strict"
import { spawnSync } from "node:child_process"
import { join } from "node:path"
import { after, test } from "node:test"
import { busyLoops } from "../gui/busy.mjs"
import { waitUntil } from "../gui/webdriver.mjs"
import { blocksOnDisk, writeDocument } from "./documents.mjs"
import { activeTab, input, launch, privateRoot } from "./session.mjs"

const minutes = Number(process.env.SOAK_MINUTES ?? 3)
const seed = Number(process.env.SOAK_SEED ?? 7)
const { env, home, remove } = privateRoot("vellora-soak-")
after(remove)

const documents = [
  { name: "Novel", blocks: 2400 },
  { name: "Letters", blocks: 90 },
  { name: "Outline", blocks: 30 },
  { name: "Notes", blocks: 8 },
].map(({ name, blocks }) => {
  const file = join(home, `${name}.vellor`)
  writeDocument(file, blocks)
  return file
})

// A small, fast generator: the same seed plays the same steps.
function generator(start) {
  let state = start >>> 0
  const next = () => {
    state = (state + 0x6d2b79f5) >>> 0
    let t = state
    t = Math.imul(t ^ (t >>> 15), t | 1)
    t ^= t + Math.imul(t ^ (t >>> 7), t | 61)
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296
  }
  return {
    next,
    int: (low, high) => low + Math.floor(next() * (high - low + 1)),
    pick: (items) => items[Math.floor(next() * items.length)],
  }
}

// FNV-1a over the UTF-16 code units of the blocks' texts joined by line feeds, in the page and here.
const hashSource = `function textHash(text) { let hash = 0x811c9dc5; for (let i = 0; i < text.length; i++) { hash ^= text.charCodeAt(i); hash = Math.imul(hash, 0x01000193) >>> 0 } return hash + ":" + text.length }`
const textHash = new Function(`${hashSource}; return textHash`)()
// The texts read from disk by their hash, so that a change can be shown against the text it replaced.
const diskTexts = new Map()
const diskHash = (file) => {
  const blocks = blocksOnDisk(file)
  if (!blocks) return null
  const text = blocks.join("\n")
  const hash = textHash(text)
  if (!diskTexts.has(hash)) diskTexts.set(hash, text)
  return hash
}

// What the page shows: for each open document its text's hash (null while its editor is not there yet),
// the active tab, the document whose editor holds the focus, and how many input events arrived.
const pageState = (session) =>
  session.execute(`${hashSource}
    const editors = {}
    for (const window of document.querySelectorAll("[data-document-window]")) {
      const editor = window.querySelector(".ProseMirror")
      editors[window.dataset.documentWindow] = editor ? textHash([...editor.children].filter((block) => /^(P|H[1-6])$/.test(block.tagName)).map((block) => block.textContent).join("\\n")) : null
    }
    const tabs = [...document.querySelectorAll("[role=tab]")].map((tab) => tab.dataset.tabId)
    const focused = document.activeElement?.closest(".ProseMirror")?.closest("[data-document-window]")?.dataset.documentWindow ?? null
    const anchor = document.getSelection()?.anchorNode
    const caret = (anchor?.nodeType === 1 ? anchor : anchor?.parentElement)?.closest(".ProseMirror")?.closest("[data-document-window]")?.dataset.documentWindow ?? null
    return { editors, tabs, active: document.querySelector("[role=tab][aria-selected=true]")?.dataset.tabId ?? null, focused, caret, windowFocused: document.hasFocus(), events: window.__events ?? 0, dialog: document.querySelector("[role=dialog],[role=alertdialog]")?.textContent?.trim().slice(0, 60) ?? null }`)

// The page's places on the screen for the next step.
const geometry = (session) =>
  session.execute(`
    const box = (element) => { if (!element) return null; const r = element.getBoundingClientRect(); return r.width > 0 && r.height > 0 ? { left: r.left, top: r.top, right: r.right, bottom: r.bottom } : null }
    const shown = document.querySelector("[data-tab-content]:not([hidden])")
    return {
      width: innerWidth,
      height: innerHeight,
      tabs: [...document.querySelectorAll("[role=tab]")].map((tab) => ({ id: tab.dataset.tabId, box: box(tab), close: box(tab.querySelector("[aria-label='Close window']")) })),
      toggle: box([...document.querySelectorAll("button")].find((button) => /^(Page View|Pageless)$/.test(button.textContent.trim()))),
      scroller: box(shown?.querySelector(".pm-editor")),
      text: box(shown?.querySelector(".ProseMirror")),
    }`)

const letters = "abcdefghijklmnopqrstuvwxyz"

test(`a seeded session of ${minutes} minutes keeps every document the writer did not type into`, { timeout: (minutes + 12) * 60_000 }, async () => {
  const random = generator(seed)
  const program = await launch(env, documents)
  const { session } = program
  const screen = program.screen
  // Every step ends with a press of the right Shift key alone, which changes nothing: once the page has seen
  // it, every key and pointer event of the step before it has been handled. No step presses that key (the
  // left one is part of chords such as Ctrl+Shift+], whose press would end the wait early).
  await session.execute(`window.__events = 0; addEventListener("keydown", (event) => { if (event.code === "ShiftRight") window.__events++ }, { capture: true })`)
  await waitUntil(async () => Object.values((await pageState(session)).editors).every((hash) => hash !== null), { what: "every editor", timeout: 120_000 })

  // The model: each document's text as last seen in the page, and every text its editor ever showed.
  const seen = new Map(documents.map((file) => [file, diskHash(file)]))
  const shown = new Map(documents.map((file) => [file, new Set([seen.get(file)])]))
  const unexplained = new Map() // file -> since when its disk text is none its editor showed
  const closed = new Set()
  const stats = { steps: 0, kinds: {} }
  const log = []

  const settle = async (before) => {
    await waitUntil(async () => (await session.execute("return window.__events ?? 0")) > before, { what: "the step's input to arrive", timeout: 60_000 })
  }

  // Where the page's text of a document first differs from a text (its file's by default), with a little
  // of both around it.
  const firstDifference = async (file, other = (blocksOnDisk(file) ?? []).join("\n")) => {
    const page = await session.execute(
      `return [...document.querySelector(arguments[0]).children].filter((block) => /^(P|H[1-6])$/.test(block.tagName)).map((block) => block.textContent).join("\\n")`,
      [`[data-document-window=${JSON.stringify(file)}] .ProseMirror`],
    )
    let at = 0
    while (at < page.length && page[at] === other[at]) at++
    return `${at} of ${page.length} (other ${other.length}): page ${JSON.stringify(page.slice(Math.max(0, at - 30), at + 30))}, other ${JSON.stringify(other.slice(Math.max(0, at - 30), at + 30))}`
  }

  const check = async (allowed, what) => {
    const page = await pageState(session)
    for (const file of documents) {
      if (!(file in page.editors)) continue
      const now = page.editors[file]
      if (now === null) continue
      if (now !== seen.get(file)) {
        if (!allowed.has(file)) {
          console.log(`soak: ${file} differs from its file at ${await firstDifference(file)}`)
          const before = diskTexts.get(seen.get(file))
          if (before !== undefined) console.log(`soak: ${file} differs from the text last seen at ${await firstDifference(file, before)}`)
        }
        assert.ok(allowed.has(file), `step ${stats.steps} (${what}): ${file} changed in the page though its editor did not have the focus (after the step: focus=${page.focused ?? "-"} active=${page.active ?? "-"})\n${log.slice(-12).join("\n")}`)
        seen.set(file, now)
        shown.get(file).add(now)
      }
    }
    for (const file of documents) {
      const onDisk = diskHash(file)
      if (onDisk !== null && shown.get(file).has(onDisk)) unexplained.delete(file)
      else if (!unexplained.has(file)) unexplained.set(file, Date.now())
      else assert.ok(Date.now() - unexplained.get(file) < 15_000, `step ${stats.steps} (${what}): ${file} holds on disk a text its editor never showed\n${log.slice(-12).join("\n")}`)
    }
    return page
  }

  const step = async () => {
    let page = await pageState(session)
    if (page.dialog !== null) {
      // A press during the step opened a dialog over the page (the sign-in dialog was met after a click
      // in the text): the writer closes it with Escape before going on.
      log.push(`${stats.steps}: a dialog is open ("${page.dialog}"): Escape`)
      if (process.env.SOAK_TRACE) console.log(log.at(-1))
      stats.dialogs = (stats.dialogs ?? 0) + 1
      input("refocus", `move:${screen({ x: 400, y: 300 })}`, "key:Escape")
      await waitUntil(async () => (await pageState(session)).dialog === null, { what: "the dialog to close", timeout: 60_000 })
      page = await pageState(session)
    }
    const geo = await geometry(session)
    const open = documents.filter((file) => page.tabs.includes(file))
    // The page may still count the window as unfocused after the focus came back to it, while keys reach
    // the element that holds the page's focus: that element decides.
    const focusedAtKeys = page.focused
    const keysMay = new Set(focusedAtKeys ? [focusedAtKeys] : [])
    // WebKit types at the page's selection even when a control (the view switch, a tab) took the focus:
    // while the tab stays, the document shown takes keys at its caret. A caret left in a document that is
    // not shown, or one whose tab the step leaves, must not.
    const typingMay = new Set(keysMay)
    if (page.caret !== null && page.caret === page.active) typingMay.add(page.caret)
    const pointerMay = new Set(focusedAtKeys ? [focusedAtKeys] : [])
    if (page.active) pointerMay.add(page.active)
    // Points inside the window, below the tab bar: the scroller and the text may reach far beyond its
    // edges, and a press off the page (on the menu bar) would open a menu that takes every key after it.
    const clamp = (value, low, high) => Math.min(Math.max(value, low), high)
    const point = (x, y) => ({ x: clamp(x, 8, geo.width - 8), y: clamp(y, 80, geo.height - 12) })
    const top = () => Math.max(geo.scroller.top, 0) + 60
    const bottom = () => Math.min(geo.scroller.bottom, geo.height) - 20
    const inText = () => geo.text && geo.scroller && bottom() > top() &&
      point(random.int(Math.max(geo.text.left, geo.scroller.left) + 4, Math.min(geo.text.right, geo.scroller.right, geo.width) - 4), random.int(Math.max(geo.text.top, top()), bottom()))
    const inMargin = () => geo.text && geo.scroller && bottom() > top() && geo.text.left - geo.scroller.left > 12 &&
      point(random.next() < 0.5 ? random.int(geo.scroller.left + 2, geo.text.left - 4) : random.int(Math.min(geo.text.right + 4, geo.scroller.right - 20), Math.min(geo.scroller.right, geo.width) - 16), random.int(top(), bottom()))
    const typed = () => Array.from({ length: random.int(1, 6) }, () => (random.next() < 0.2 ? "key:space" : `key:${random.pick(letters)}`))
    const kinds = [
      ["tab click", 9], ["tab shortcut", 8], ["tab shortcut then keys", 9], ["page activation then keys", 5], ["view mode", 4], ["type", 14],
      ["select all, type, undo", 3], ["undo or redo", 4], ["backspace or delete", 10], ["click in text", 10], ["click in a margin", 5],
      ["drag", 5], ["scroll", 8], ["close a tab", open.length > 1 ? 3 : 0], ["reopen a file", closed.size > 0 ? 4 : 0], ["window blur", 3],
    ]
    let roll = random.next() * kinds.reduce((sum, [, weight]) => sum + weight, 0)
    const kind = kinds.find(([, weight]) => (roll -= weight) < 0)[0]
    stats.kinds[kind] = (stats.kinds[kind] ?? 0) + 1
    const actions = []
    let allowed = keysMay
    let expectActive = null // a test of the active tab the step leads to
    let pressedAt = null // where in the page a tab click pressed
    const keys = (list) => actions.push(...list)
    const changesTab = () => open.length > 1 && (expectActive = (active) => active !== page.active)
    switch (kind) {
      case "tab click": {
        const tab = random.pick(geo.tabs.filter((candidate) => candidate.box))
        if (tab) {
          pressedAt = { x: tab.box.left + 12, y: (tab.box.top + tab.box.bottom) / 2 }
          actions.push(`click:${screen(pressedAt)}`)
          expectActive = (active) => active === tab.id
        }
        allowed = new Set()
        break
      }
      case "tab shortcut":
        changesTab()
        keys([random.next() < 0.5 ? "key:Control_L+Shift_L+bracketright" : "key:Control_L+Shift_L+bracketleft"])
        break
      case "tab shortcut then keys":
        changesTab()
        actions.push(random.next() < 0.5 ? "key:Control_L+Shift_L+bracketright" : "key:Control_L+Shift_L+bracketleft")
        keys(random.next() < 0.5 ? ["key:BackSpace"] : [...typed(), "key:BackSpace", "key:BackSpace"])
        break
      case "page activation then keys": {
        changesTab()
        await session.execute(`setTimeout(() => window.__VELLORA__.deliver(${JSON.stringify(random.next() < 0.5 ? "menu:show-next-tab" : "menu:show-previous-tab")}, null), ${random.int(0, 40)})`)
        keys([...typed(), "key:BackSpace", random.pick(["key:BackSpace", "key:Delete"])])
        break
      }
      case "view mode":
        if (geo.toggle) {
          actions.push(`click:${screen({ x: (geo.toggle.left + geo.toggle.right) / 2, y: (geo.toggle.top + geo.toggle.bottom) / 2 })}`)
        }
        allowed = new Set()
        break
      case "type":
        keys(typed())
        allowed = typingMay
        break
      case "select all, type, undo":
        keys(["key:Control_L+a", `key:${random.pick(letters)}`, "key:Control_L+z"])
        allowed = typingMay
        break
      case "undo or redo":
        keys([random.pick(["key:Control_L+z", "key:Control_L+z", "key:Control_L+Shift_L+z"])])
        allowed = typingMay
        break
      case "backspace or delete":
        keys(Array.from({ length: random.int(1, 3) }, () => random.pick(["key:BackSpace", "key:Delete"])))
        allowed = typingMay
        break
      case "click in text":
      case "click in a margin": {
        const point = kind === "click in text" ? inText() : inMargin()
        if (point) {
          actions.push(`click:${screen(point)}`)
          // Keys straight after the click go to whatever it focused: the click is part of the step.
          allowed = pointerMay
          if (random.next() < 0.5) keys(random.next() < 0.5 ? typed() : ["key:BackSpace"])
        }
        break
      }
      case "drag": {
        const from = random.next() < 0.7 ? inText() : inMargin()
        const to = inText()
        if (from && to) {
          actions.push(`drag:${screen(from)},${screen(to)}`)
          allowed = pointerMay
        }
        break
      }
      case "scroll": {
        const point = inText()
        if (point) {
          const notches = random.pick([-6, -3, -1, 1, 3, 6, 12])
          actions.push(`wheel:${screen(point)},${notches}`)
        }
        allowed = new Set()
        break
      }
      case "close a tab": {
        const tab = random.pick(geo.tabs.filter((candidate) => candidate.close))
        if (tab && random.next() < 0.5) {
          actions.push(`click:${screen({ x: (tab.close.left + tab.close.right) / 2, y: (tab.close.top + tab.close.bottom) / 2 })}`)
          closed.add(tab.id)
        } else if (page.active) {
          actions.push("key:Control_L+w")
          closed.add(page.active)
        }
        allowed = new Set()
        break
      }
      case "reopen a file": {
        // As a file manager hands a file to the running program.
        const file = random.pick([...closed])
        const handed = spawnSync(process.env.VELLORA_EXECUTABLE, [file], { env: { ...process.env, ...env }, timeout: 60_000 })
        assert.equal(handed.status, 0, `handing ${file} over failed`)
        await waitUntil(async () => (await pageState(session)).editors[file] != null, { what: `${file} reopened`, timeout: 60_000 })
        closed.delete(file)
        allowed = new Set()
        break
      }
      case "window blur":
        actions.push("unfocus", "wait:150")
        keys(random.next() < 0.5 ? ["key:BackSpace"] : typed())
        actions.push("wait:150", "refocus")
        allowed = new Set()
        break
    }
    log.push(`${stats.steps}: ${kind} [${actions.join(" ")}] focus=${focusedAtKeys ?? "-"} active=${page.active ?? "-"}`)
    if (process.env.SOAK_TRACE) console.log(log.at(-1))
    // Keys go to the window under the pointer: the closing Shift is pressed over the middle of the page.
    input("refocus", ...actions, `move:${screen({ x: geo.width / 2, y: geo.height / 2 })}`, "key:Shift_R")
    await settle(page.events)
    if (expectActive) {
      await waitUntil(async () => expectActive((await pageState(session)).active), { what: `the active tab after ${kind}`, timeout: 60_000 }).catch(async (error) => {
        // What stood where the step pressed, and what the page was showing, for the report.
        const seenThen = await session.execute(`
          const describe = (element) => element ? element.tagName + (element.id ? "#" + element.id : "") + (element.getAttribute("role") ? "[role=" + element.getAttribute("role") + "]" : "") + (element.dataset.tabId ? "[tab=" + element.dataset.tabId + "]" : "") + " " + (element.textContent ?? "").trim().slice(0, 40) : null
          const points = arguments[0].map(([x, y]) => describe(document.elementFromPoint(x, y)))
          return {
            points,
            tabs: [...document.querySelectorAll("[role=tab]")].map((tab) => tab.dataset.tabId + (tab.getAttribute("aria-selected") === "true" ? " (selected)" : "")),
            focused: describe(document.activeElement),
            overlays: [...document.querySelectorAll("[role=dialog],[role=menu],[role=alertdialog],[role=listbox]")].map(describe),
          }`, [pressedAt ? [[pressedAt.x, pressedAt.y]] : []])
        throw new Error(`${error.message}: ${JSON.stringify(seenThen)} at ${JSON.stringify(geo.tabs.map((tab) => [tab.id, tab.box]))}\n${log.slice(-12).join("\n")}`)
      })
    }
    if (kind === "close a tab") {
      await waitUntil(async () => {
        const { editors } = await pageState(session)
        return [...closed].every((file) => !(file in editors))
      }, { what: "the closed tab to go" })
    }
    stats.steps++
    return check(allowed, kind)
  }

  const stop = busyLoops((minutes + 10) * 60_000)
  const started = Date.now()
  try {
    while (Date.now() - started < minutes * 60_000) await step()
    // Quiet at the end: every file settles on the text its editor shows.
    const settled = await waitUntil(
      async () => {
        const page = await pageState(session)
        return documents.every((file) => !(file in page.editors) || diskHash(file) === page.editors[file]) ? page : null
      },
      { what: "every file to hold its editor's text", timeout: 60_000, interval: 500 },
    )
    for (const file of documents) if (file in settled.editors) assert.equal(diskHash(file), seen.get(file), `${file} at the end`)
    const novel = blocksOnDisk(documents[0])
    console.log(`soak: seed ${seed}, ${stats.steps} steps in ${((Date.now() - started) / 60_000).toFixed(1)} min, novel ${novel?.length} blocks, load ${(await import("node:os")).loadavg().map((value) => value.toFixed(1)).join(" ")}`)
    console.log(`soak: ${JSON.stringify(stats.kinds)}, dialogs closed: ${stats.dialogs ?? 0}`)
  } finally {
    stop()
    await program.end()
  }
})
