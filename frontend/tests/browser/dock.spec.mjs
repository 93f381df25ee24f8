// The dock, the title bar and the application dialogs in Chromium's real layout. The page runs with a
// small stand-in for the desktop shell whose store files live in the page's local storage, so that a
// stored layout survives a reload.
import assert from "node:assert/strict"
import { join } from "node:path"
import { after, before, describe, test } from "node:test"
import { startBackendStandIn } from "../../../tests/backend_standin/standin.mjs"
import { openPage, outputDir, startBrowser } from "./harness.mjs"

let browser
// The page's backend: the local stand-in, never the hosted one.
let standIn

before(async () => {
  browser = await startBrowser()
  standIn = await startBackendStandIn({ lifetimeMs: 10 * 60_000 })
})
after(async () => {
  await standIn?.close()
  await browser?.close()
})

// Installed before the page's scripts: the store, event and application-info families of the shell,
// and no files handed over by the system. Each page keeps its store files under a key of its own, so that
// a late write of an earlier test's page (the layout's writer waits 300 ms) never reaches a later test.
function fakeShell({ backendUrl, storeKey }) {
  const read = () => JSON.parse(localStorage.getItem(storeKey) ?? "{}")
  window.__storeFiles = read
  const write = (files) => localStorage.setItem(storeKey, JSON.stringify(files))
  const names = []
  window.__VELLORA__ = {
    label: "main",
    plugins: ["store", "event", "app"],
    settings: { backendUrl },
    async invoke(command, args) {
      const files = read()
      const name = names[args.rid]
      switch (command) {
        case "plugin:store|load":
          names.push(args.path)
          return names.length - 1
        case "plugin:store|get": {
          // Past the first start: its question is the first-launch test's.
          const entries = name === "settings.json" ? { "first-launch-completed": true, ...files[name] } : (files[name] ?? {})
          return Object.hasOwn(entries, args.key) ? [entries[args.key], true] : [null, false]
        }
        case "plugin:store|set":
          files[name] = { ...files[name], [args.key]: args.value }
          write(files)
          return null
        case "plugin:store|save":
          window.__savedStores = [...(window.__savedStores ?? []), name]
          return null
        case "plugin:app|name":
          return "Vellora"
        case "plugin:app|version":
          return "1.0.3"
        case "take_opened_files":
          return []
        case "set_export_menu_enabled":
          return null
        case "plugin:event|listen":
          return args.handler
        case "plugin:event|unlisten":
          return null
        default:
          throw `Command ${command} not found`
      }
    },
  }
}

let pages = 0

// A page of its own with no store files, kept across its reloads.
async function openMain({ colorScheme = "light", storedTheme } = {}) {
  const page = await browser.context.newPage()
  const storeKey = `fake-store-files-${++pages}`
  await page.addInitScript(fakeShell, { backendUrl: standIn.url, storeKey })
  if (storedTheme) await page.addInitScript(({ storeKey, theme }) => localStorage.setItem(storeKey, JSON.stringify({ "settings.json": { theme } })), { storeKey, theme: storedTheme })
  await page.emulateMedia({ colorScheme })
  const errors = []
  page.on("pageerror", (error) => errors.push(`page: ${error.message}`))
  page.on("console", (message) => {
    if (message.type() === "error") errors.push(`console: ${message.text()}`)
  })
  await page.goto(`${browser.origin}/index.html`)
  await page.waitForFunction(() => document.documentElement.dataset.vellora === "ready")
  return { page, errors }
}

async function reloadPage(page) {
  await page.reload()
  await page.waitForFunction(() => document.documentElement.dataset.vellora === "ready")
}

// A dialog's fade has ended once its backdrop is fully opaque.
const shown = (page) => page.waitForFunction(() => getComputedStyle(document.querySelector("[data-modal-backdrop]")).opacity === "1")
// Rectangles once the dock's layout animations have played.
async function rectOf(page, selector) {
  await page.waitForFunction(() => document.getAnimations().every((animation) => animation.playState === "finished"))
  return page.locator(selector).evaluate((element) => element.getBoundingClientRect().toJSON())
}
const storedLayout = (page) => page.evaluate(() => window.__storeFiles()["layout.json"]?.["workspace-layout"] ?? null)

async function drag(page, from, to, steps = 12) {
  await page.mouse.move(from.x, from.y)
  await page.mouse.down()
  await page.mouse.move(to.x, to.y, { steps })
}

describe("the dock", () => {
  test("draws the default layout at about 24% and 76%, and remembers a resized separator", async () => {
    const { page, errors } = await openMain()
    const dock = await rectOf(page, '[data-slot="dock"]')
    const explorer = await rectOf(page, '[data-dock-slot="explorer"]')
    const editor = await rectOf(page, '[data-dock-slot="editor"]')
    // Six pixels of separator between them.
    assert.ok(Math.abs(explorer.width / (dock.width - 6) - 18 / 74) < 0.01, `explorer ${explorer.width} of ${dock.width}`)
    assert.ok(Math.abs(editor.left - explorer.right - 6) < 1)

    const separator = await rectOf(page, ".dock-separator")
    assert.equal(Math.round(separator.width), 6)
    await drag(page, { x: separator.x + 3, y: separator.y + separator.height / 2 }, { x: separator.x + 103, y: separator.y + separator.height / 2 })
    await page.mouse.up()
    const resized = await rectOf(page, '[data-dock-slot="explorer"]')
    assert.ok(Math.abs(resized.width - explorer.width - 100) < 2, `resized to ${resized.width}`)
    await page.waitForFunction(() => window.__storeFiles()["layout.json"] !== undefined)
    const stored = await storedLayout(page)
    assert.equal(stored.version, 2)
    assert.equal(stored.tree.children[0].panel, "explorer")
    assert.ok(Math.abs(stored.tree.children[0].size - (resized.width / (dock.width - 6)) * 100) < 0.5)

    await reloadPage(page)
    await page.waitForFunction((width) => Math.abs(document.querySelector('[data-dock-slot="explorer"]').getBoundingClientRect().width - width) < 2, resized.width)
    assert.deepEqual(errors, [])
    await page.close()
  })

  test("docks the explorer at the right edge by dragging it in layout-editing mode, and restores it after a reload", async () => {
    const { page, errors } = await openMain()
    await page.getByRole("button", { name: "Edit layout" }).click()
    assert.equal(await page.locator("[data-dock-handle]").count(), 2)

    const dock = await rectOf(page, '[data-slot="dock"]')
    const explorer = await rectOf(page, '[data-dock-slot="explorer"]')
    const start = { x: explorer.x + explorer.width / 2, y: explorer.y + explorer.height / 2 }
    const edge = { x: dock.right - 10, y: dock.y + dock.height / 2 }
    await drag(page, start, edge)
    assert.equal(await page.locator("[data-dock-drag-label]").textContent(), "Dock to the right")
    assert.equal(await page.evaluate(() => document.body.classList.contains("layout-dragging")), true)
    // The live preview already shows the explorer at the right.
    const previewed = await rectOf(page, '[data-dock-slot="explorer"]')
    assert.ok(previewed.x > dock.x + dock.width / 2)
    await page.screenshot({ path: join(outputDir, "dock-dragging.png") })
    await page.mouse.up()
    assert.equal(await page.locator("[data-dock-drag-label]").count(), 0)
    assert.equal(await page.evaluate(() => document.body.classList.contains("layout-dragging")), false)

    const docked = await rectOf(page, '[data-dock-slot="explorer"]')
    const editor = await rectOf(page, '[data-dock-slot="editor"]')
    assert.ok(docked.x > editor.right, "the explorer is right of the editor")
    // The remembered width (its measured 24% of the dock) over the dock's width.
    const expected = Math.min(60, (explorer.width / dock.width) * 100)
    assert.ok(Math.abs((docked.width / (dock.width - 6)) * 100 - expected) < 1, `docked at ${docked.width}`)

    // Nothing of the edit is stored while editing (a size remembered before it may land late on a busy
    // machine); saving the layout stores it.
    const order = (layout) => layout?.tree?.children?.map((child) => child.panel) ?? null
    assert.notDeepEqual(order(await storedLayout(page)), ["editor", "explorer"])
    await page.getByRole("button", { name: "Save layout" }).click()
    await page.waitForFunction(() => {
      const layout = window.__storeFiles()["layout.json"]?.["workspace-layout"]
      return layout?.tree?.children?.[0]?.panel === "editor"
    })
    assert.deepEqual(order(await storedLayout(page)), ["editor", "explorer"])

    await reloadPage(page)
    await page.waitForFunction(() => {
      const explorer = document.querySelector('[data-dock-slot="explorer"]')?.getBoundingClientRect()
      const editor = document.querySelector('[data-dock-slot="editor"]')?.getBoundingClientRect()
      return explorer && editor && explorer.x > editor.right
    })
    assert.deepEqual(errors, [])
    await page.close()
  })

  test("swaps two panels dropped on each other's centre, and Escape takes back every drag of the edit", async () => {
    const { page, errors } = await openMain()
    await page.getByRole("button", { name: "Edit layout" }).click()
    const centre = async (panel) => {
      const rect = await rectOf(page, `[data-dock-slot="${panel}"]`)
      return { x: rect.x + rect.width / 2, y: rect.y + rect.height / 2 }
    }
    await drag(page, await centre("explorer"), await centre("editor"))
    assert.equal(await page.locator("[data-dock-drag-label]").textContent(), "Swap with Editor")
    await page.mouse.up()
    // The dropped layout is drawn in a later frame than the drop.
    const placed = (relation) =>
      page
        .waitForFunction(
          (wanted) => {
            const explorer = document.querySelector('[data-dock-slot="explorer"]')?.getBoundingClientRect()
            const editor = document.querySelector('[data-dock-slot="editor"]')?.getBoundingClientRect()
            if (!explorer || !editor) return false
            return wanted === "right" ? explorer.x > editor.right : explorer.y > editor.bottom
          },
          relation,
          { timeout: 15_000 },
        )
        .then(
          () => true,
          () => false,
        )
    assert.ok(await placed("right"), "the explorer is right of the editor")

    const dock = await rectOf(page, '[data-slot="dock"]')
    await drag(page, await centre("explorer"), { x: dock.x + dock.width / 2, y: dock.bottom - 8 })
    assert.equal(await page.locator("[data-dock-drag-label]").textContent(), "Dock across the bottom")
    await page.mouse.up()
    assert.ok(await placed("below"), "the explorer is below the editor")

    await page.keyboard.press("Escape")
    await page.getByRole("button", { name: "Edit layout" }).waitFor()
    const restored = await rectOf(page, '[data-dock-slot="explorer"]')
    assert.ok(restored.x < (await rectOf(page, '[data-dock-slot="editor"]')).x, "the explorer is back at the left")
    assert.deepEqual(errors, [])
    await page.close()
  })
})

describe("the title bar and the dialogs", () => {
  for (const theme of ["light", "dark"]) {
    test(`draw in the ${theme} theme`, async () => {
      const { page, errors } = await openMain({ storedTheme: theme })
      await page.evaluate(() => document.fonts.ready)
      assert.equal(await page.evaluate(() => document.documentElement.dataset.theme), theme)
      const bar = await rectOf(page, '[data-slot="title-bar"]')
      assert.equal(bar.height, 44)
      const names = await page.locator('[data-slot="title-bar"] button').evaluateAll((buttons) => buttons.map((button) => button.getAttribute("aria-label") ?? button.textContent))
      assert.deepEqual(names, ["Hide Explorer", "Login", "Settings", "Edit layout"])
      await page.screenshot({ path: join(outputDir, `title-bar-${theme}.png`), clip: { x: 0, y: 0, width: 1280, height: 60 } })

      await page.getByRole("button", { name: "Hide Explorer" }).click()
      await page.getByRole("button", { name: "Show Explorer" }).waitFor()
      assert.equal(await page.locator('[data-dock-slot="explorer"]').count(), 0)
      await page.getByRole("button", { name: "Show Explorer" }).click()

      await page.getByRole("button", { name: "Settings" }).click()
      await page.getByRole("dialog").waitFor()
      await shown(page)
      await page.screenshot({ path: join(outputDir, `settings-${theme}.png`) })
      const dialog = await rectOf(page, "[data-settings]")
      assert.equal(dialog.height, 640)
      await page.getByRole("button", { name: "Close" }).click()
      await page.getByRole("dialog").waitFor({ state: "detached" })

      // About comes from the menu in the program; here its event is delivered as the shell would.
      await page.evaluate(() => window.__VELLORA__.deliver("menu:about", null))
      await page.locator("[data-about]").waitFor()
      await shown(page)
      assert.equal(await page.locator("[data-about] h2").textContent(), "Vellora")
      assert.equal(await page.locator("[data-about] h2 + p").textContent(), "Version 1.0.3 (Latest)")
      await page.screenshot({ path: join(outputDir, `about-${theme}.png`) })
      assert.deepEqual(errors, [])
      await page.close()
    })
  }
})
