import assert from "node:assert/strict"
import { join } from "node:path"
import { after, before, describe, test } from "node:test"
import { openPage, outputDir, startBrowser } from "./harness.mjs"

let browser

before(async () => {
  browser = await startBrowser()
})
after(async () => {
  await browser?.close()
})

describe("the main page in a plain browser", () => {
  for (const colorScheme of ["light", "dark"]) {
    test(`boots without errors, in the ${colorScheme} theme of the system`, async () => {
      const { page, errors } = await openPage(browser.context, `${browser.origin}/index.html`, { colorScheme })
      await page.waitForFunction(() => document.documentElement.dataset.vellora === "ready")
      const state = await page.evaluate(async () => ({
        title: document.title,
        theme: document.documentElement.dataset.theme,
        os: document.documentElement.dataset.os,
        preloads: [...document.querySelectorAll('link[rel="preload"][as="font"]')].map((link) => [link.type, link.crossOrigin]),
        faces: [...document.styleSheets].flatMap((sheet) => [...sheet.cssRules]).filter((rule) => rule instanceof CSSFontFaceRule).length,
        interFaces: (await document.fonts.load('16px Inter', "Vellora")).length,
        icon: document.querySelector('link[rel="icon"]')?.getAttribute("type"),
        font: getComputedStyle(document.documentElement).font,
        background: getComputedStyle(document.body).backgroundColor,
        overlay: document.querySelector("[data-crash-overlay]") !== null,
        rootPadding: getComputedStyle(document.getElementById("root")).padding,
      }))
      assert.deepEqual(errors, [])
      assert.equal(state.title, "Vellora")
      assert.equal(state.theme, colorScheme)
      assert.equal(state.os, "linux")
      assert.deepEqual(state.preloads, Array(7).fill(["font/woff2", "anonymous"]))
      assert.equal(state.faces, 49)
      assert.equal(state.interFaces, 1)
      assert.equal(state.icon, "image/png")
      assert.match(state.font, /^16px \/ 24px Inter, sans-serif$/)
      assert.equal(state.overlay, false)
      assert.equal(state.rootPadding, "0px 6px 6px")
      assert.notEqual(state.background, "rgba(0, 0, 0, 0)")
      await page.screenshot({ path: join(outputDir, `main-${colorScheme}.png`) })
      await page.close()
    })
  }
})

describe("the interface kit", () => {
  for (const theme of ["light", "dark"]) {
    test(`draws every component and icon in the ${theme} theme`, async () => {
      const { page, errors } = await openPage(browser.context, `${browser.origin}/tests/browser/kit/index.html?theme=${theme}`)
      await page.waitForFunction(() => document.documentElement.dataset.kit === "ready")
      await page.evaluate(() => document.fonts.ready)
      await page.hover("[data-tooltip-host]")
      await page.getByRole("tooltip").waitFor()
      await page.waitForTimeout(350) // the toast's and the dropdown's fades
      assert.equal(await page.locator("[data-icons] svg").count(), 172)
      await page.screenshot({ path: join(outputDir, `kit-${theme}.png`), fullPage: true })
      assert.deepEqual(errors, [])
      await page.close()
    })

    test(`draws every icon large, with its name, in the ${theme} theme`, async () => {
      const { page, errors } = await openPage(browser.context, `${browser.origin}/tests/browser/kit/index.html?theme=${theme}&view=icons`)
      await page.waitForFunction(() => document.documentElement.dataset.kit === "ready")
      await page.evaluate(() => document.fonts.ready)
      assert.equal(await page.locator("[data-icon-sheet] svg").count(), 172)
      await page.screenshot({ path: join(outputDir, `icons-${theme}.png`), fullPage: true })
      assert.deepEqual(errors, [])
      await page.close()
    })

    for (const dialog of ["shortcuts", "modal"]) {
      test(`draws the ${dialog} dialog in the ${theme} theme`, async () => {
        const { page, errors } = await openPage(browser.context, `${browser.origin}/tests/browser/kit/index.html?theme=${theme}&dialog=${dialog}`)
        await page.getByRole("dialog").waitFor()
        await page.waitForTimeout(250) // the dialog's fade
        await page.screenshot({ path: join(outputDir, `${dialog}-${theme}.png`) })
        assert.deepEqual(errors, [])
        await page.close()
      })
    }
  }

  test("lays out the kit at its specified sizes", async () => {
    const { page } = await openPage(browser.context, `${browser.origin}/tests/browser/kit/index.html`)
    await page.waitForFunction(() => document.documentElement.dataset.kit === "ready")
    const sizes = await page.evaluate(() => ({
      buttons: ["xs", "s", "m", "l"].map((size) => document.querySelector(`[data-button-size=${size}] button`).getBoundingClientRect().height),
      toggle: (({ width, height }) => [width, height])(document.querySelector("[data-toggle] button").getBoundingClientRect()),
      key: document.querySelector("kbd").getBoundingClientRect().height,
    }))
    assert.deepEqual(sizes, { buttons: [24, 32, 40, 48], toggle: [42, 24], key: 20 })

    await page.hover("[data-tooltip-host]")
    const tooltip = await page.getByRole("tooltip").boundingBox()
    const host = await page.locator("[data-tooltip-host]").boundingBox()
    assert.equal(Math.round(tooltip.y - (host.y + host.height)), 8)
    assert.equal(Math.round(tooltip.x + tooltip.width / 2), Math.round(host.x + host.width / 2))
    await page.close()
  })

  test("draws a text field's caret where its text ends, and a password field's where the dots end", async () => {
    const { page } = await openPage(browser.context, `${browser.origin}/tests/browser/kit/index.html`)
    await page.waitForFunction(() => document.documentElement.dataset.kit === "ready")
    const caretAfterFocus = async (field) => {
      await page.focus(`[data-field=${field}]`)
      await page.keyboard.press("End")
      await page.evaluate(() => new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(() => requestAnimationFrame(done)))))
      return page.evaluate((name) => {
        const input = document.querySelector(`[data-field=${name}]`)
        const caret = document.querySelector(".custom-caret")
        const shown = caret !== null && getComputedStyle(caret).display !== "none"
        return { shown, left: shown ? caret.getBoundingClientRect().left - input.getBoundingClientRect().left : null, native: getComputedStyle(input).caretColor }
      }, field)
    }
    const text = await caretAfterFocus("text")
    const password = await caretAfterFocus("password")
    const readonly = await caretAfterFocus("readonly")
    const expected = await page.evaluate(() => {
      const measure = (value, field) => {
        const input = document.querySelector(`[data-field=${field}]`)
        const style = getComputedStyle(input)
        const canvas = document.createElement("canvas").getContext("2d")
        canvas.font = `${style.fontWeight} ${style.fontSize} ${style.fontFamily}`
        return parseFloat(style.borderLeftWidth) + parseFloat(style.paddingLeft) + canvas.measureText(value).width
      }
      return { text: measure("secret", "text"), password: measure("••••••", "password") }
    })
    assert.equal(text.shown, true)
    assert.equal(text.native, "rgba(0, 0, 0, 0)")
    assert.ok(Math.abs(text.left - expected.text) < 1.5, `text caret at ${text.left}, text ends at ${expected.text}`)
    assert.equal(password.shown, true)
    assert.ok(Math.abs(password.left - expected.password) < 1.5, `password caret at ${password.left}, dots end at ${expected.password}`)
    assert.equal(readonly.shown, false)
    await page.close()
  })

  test("shows the scroll thumb while the wheel scrolls, and hides it once the content fits", async () => {
    const { page } = await openPage(browser.context, `${browser.origin}/tests/browser/kit/index.html`)
    // Tall enough that the page never scrolls: the kit's toast, fixed at the bottom of the view, would
    // otherwise come to lie over the scroll area and take the wheel.
    await page.setViewportSize({ width: 1280, height: 1600 })
    await page.waitForFunction(() => document.documentElement.dataset.kit === "ready")
    const thumb = "[data-scroll-area] [data-scroll-thumb]"
    // The thumb's own opacity, which its transition then follows.
    const opacity = () => page.$eval(thumb, (element) => element.style.opacity)
    const until = (value) => page.waitForFunction(([selector, wanted]) => document.querySelector(selector).style.opacity === wanted, [thumb, value])
    assert.equal(await opacity(), "0")
    await page.locator("[data-scroll-area]").hover()
    await page.mouse.wheel(0, 120)
    await until("1")
    const box = await page.locator(thumb).boundingBox()
    assert.ok(box.height >= 24 && box.height < 160, `thumb ${box.height} px long`)
    // Scrolling by script does not show it again once it has faded.
    await until("0")
    await page.$eval("[data-scroll-area] .no-scrollbar", (scroller) => (scroller.scrollTop = 0))
    await page.evaluate(() => new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(done))))
    assert.equal(await opacity(), "0")
    await page.mouse.wheel(0, 60)
    await until("1")
    // Content that shrinks to fit takes the thumb away (its length becomes nothing), faded or not.
    await page.getByRole("button", { name: "Fewer lines" }).click()
    await page.waitForFunction((selector) => document.querySelector(selector).style.height === "0px", thumb)
    await until("0")
    await page.close()
  })

  test("opens a dropdown near the bottom upwards", async () => {
    const { page } = await openPage(browser.context, `${browser.origin}/tests/browser/kit/index.html`)
    await page.waitForFunction(() => document.documentElement.dataset.kit === "ready")
    await page.setViewportSize({ width: 1280, height: 420 })
    const toggle = page.getByRole("button", { name: "Open" })
    await page.mouse.click(5, 5) // closes the dropdown that opened with the page
    await page.locator("[data-dropdown]").waitFor({ state: "detached" })
    await toggle.evaluate((element) => element.scrollIntoView({ block: "end" }))
    await toggle.click()
    // The panel mounts a moment after the click.
    await page.waitForFunction(() => {
      const panel = document.querySelector("[data-dropdown]")
      return panel !== null && getComputedStyle(panel).opacity === "1"
    })
    const panel = await page.locator("[data-dropdown]").boundingBox()
    const anchor = await toggle.boundingBox()
    assert.ok(panel.y + panel.height <= anchor.y - 7, `panel ends at ${panel.y + panel.height}, toggle starts at ${anchor.y}`)
    await page.close()
  })
})
