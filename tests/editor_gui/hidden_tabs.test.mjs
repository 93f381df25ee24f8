// A tab left behind keeps its document. In the real program, with busy loops on every core beside it: a
// caret at the end of a line deep in a long document (2 400 blocks), then the next-tab shortcut and
// Backspace pressed back to back, many rounds; and the same with the tab changed by the page itself while
// letters and Backspaces are still on their way. The hidden editor must never take a key as an edit of
// its document (a display:none editor's Backspace empties its whole element), and the file on disk keeps
// every block.
import assert from "node:assert/strict"
import { join } from "node:path"
import { after, test } from "node:test"
import { busyLoops } from "../gui/busy.mjs"
import { waitUntil } from "../gui/webdriver.mjs"
import { blocksOnDisk, writeDocument } from "./documents.mjs"
import { activeTab, input, launch, privateRoot } from "./session.mjs"

const rounds = Number(process.env.HIDDEN_TAB_ROUNDS ?? 8)
const { env, home, remove } = privateRoot("vellora-hidden-tabs-")
after(remove)

// Each test writes its own two documents: a failing one must not leave the next an emptied book.
let book = null
let notes = null
let bookBlocks = []
const editorOf = (path) => `document.querySelector(${JSON.stringify(`[data-document-window=${JSON.stringify(path)}] .ProseMirror`)})`
const blockCount = (session, path) => session.execute(`return ${editorOf(path)}?.querySelectorAll(":scope > p, :scope > h2").length ?? -1`)

// A real click into a paragraph of the book, near the left end of its first line; answers once the
// book's editor has the focus.
async function clickIntoBook(program, index) {
  const point = await program.session.execute(
    `const block = ${editorOf(book)}.children[arguments[0]]; block.scrollIntoView({ block: "center" }); const box = block.getBoundingClientRect(); return { x: box.left + 24, y: box.top + 8 }`,
    [index],
  )
  input(`click:${program.screen(point)}`)
  await program.session.waitFor(`return document.activeElement === ${editorOf(book)}`, { what: "the book's focus" })
}

// Waits until the page has seen `count` more key presses than `before`, wherever they went.
const keysSeen = (session) => session.execute("return window.__keys ?? 0")
async function waitForKeys(session, before, count) {
  await session.waitFor(`return (window.__keys ?? 0) >= ${before + count}`, { what: `${count} key presses` })
}

async function bookIsWhole(program, round) {
  // The hidden editor's content is read as it stands, once every key of the round has arrived.
  const count = await blockCount(program.session, book)
  assert.equal(count, bookBlocks.length, `round ${round}: the book shows ${count} blocks`)
}

// Every block is there, and no more characters are gone than Backspaces were pressed (nor more added
// than letters typed), once the file has stopped changing for longer than the program waits to pack.
async function assertBookOnDisk({ backspaces, letters = 0 }) {
  let last = null
  let since = Date.now()
  const stored = await waitUntil(
    () => {
      const blocks = blocksOnDisk(book)
      const text = blocks?.join("\n") ?? null
      if (text !== last) [last, since] = [text, Date.now()]
      return blocks && Date.now() - since > 3000 ? blocks : null
    },
    { what: "the book on disk to settle", timeout: 30_000, interval: 250 },
  )
  assert.equal(stored.length, bookBlocks.length, `the book on disk holds ${stored.length} blocks`)
  const change = stored.join("").length - bookBlocks.join("").length
  assert.ok(change >= -backspaces && change <= letters, `${change} characters changed for ${backspaces} Backspaces and ${letters} letters`)
}

async function start(name) {
  book = join(home, `${name}.vellor`)
  notes = join(home, `${name} notes.vellor`)
  bookBlocks = writeDocument(book, 2400)
  writeDocument(notes, 12)
  const program = await launch(env, [book, notes])
  await program.session.execute(`window.__keys = 0; addEventListener("keydown", () => { window.__keys++ }, { capture: true })`)
  await waitUntil(async () => (await blockCount(program.session, book)) === bookBlocks.length, { what: "the book's editor", timeout: 60_000 })
  if ((await activeTab(program.session)) !== book) {
    input(`move:${program.screen({ x: 400, y: 300 })}`, "key:Control_L+Shift_L+bracketright")
    await waitUntil(async () => (await activeTab(program.session)) === book, { what: "the book's tab" })
  }
  return program
}

test("the next-tab shortcut and Backspace back to back never empty the tab left behind", { timeout: 900_000 }, async () => {
  const program = await start("Shortcut")
  const stop = busyLoops(rounds * 6000)
  let backspaces = 0
  try {
    for (let round = 0; round < rounds; round++) {
      await clickIntoBook(program, 200 + round * 61)
      const before = await keysSeen(program.session)
      input("key:End", "key:Control_L+Shift_L+bracketright", "key:BackSpace")
      backspaces++
      await waitUntil(async () => (await activeTab(program.session)) === notes, { what: "the next tab" })
      await waitForKeys(program.session, before, 2)
      await bookIsWhole(program, round)
      input("key:Control_L+Shift_L+bracketleft")
      await waitUntil(async () => (await activeTab(program.session)) === book, { what: "the book's tab again" })
      await bookIsWhole(program, round)
    }
    await assertBookOnDisk({ backspaces })
  } finally {
    stop()
    await program.end()
  }
})

test("a tab changed by the page while letters and Backspaces are queued never empties the tab left behind", { timeout: 900_000 }, async () => {
  const program = await start("Scripted")
  const stop = busyLoops(rounds * 6000)
  let backspaces = 0
  try {
    for (let round = 0; round < rounds; round++) {
      await clickIntoBook(program, 300 + round * 53)
      input("key:End")
      const before = await keysSeen(program.session)
      // The activation comes from the page, as an assistant or a file handed over opens a tab: nothing
      // moves the focus. The keys are already on their way when it runs.
      await program.session.execute(`setTimeout(() => window.__VELLORA__.deliver("menu:show-next-tab", null), ${(round * 7) % 40})`)
      input("key:w", "key:o", "key:BackSpace", "key:BackSpace", "key:BackSpace")
      backspaces += 3
      await waitUntil(async () => (await activeTab(program.session)) === notes, { what: "the next tab" })
      await waitForKeys(program.session, before, 5)
      await bookIsWhole(program, round)
      await program.session.execute(`window.__VELLORA__.deliver("menu:show-previous-tab", null)`)
      await waitUntil(async () => (await activeTab(program.session)) === book, { what: "the book's tab again" })
      await bookIsWhole(program, round)
    }
    await assertBookOnDisk({ backspaces, letters: 2 * rounds })
  } finally {
    stop()
    await program.end()
  }
})
