// Sign-in, the account and feedback in the real program against the local stand-in of the backend:
// signing in with the code sent by e-mail, a new name and avatar (uploaded to the stand-in and shown), a
// bug report with an attachment (the stand-in receives both), and signing out. With no backend to reach,
// the sign-in dialog says so instead of waiting.
import assert from "node:assert/strict"
import { copyFileSync, existsSync, readFileSync, writeFileSync } from "node:fs"
import { createServer } from "node:net"
import { dirname, join } from "node:path"
import { fileURLToPath } from "node:url"
import { after, before, test } from "node:test"
import { emailSignInCode } from "../backend_standin/standin.mjs"
import { button, click, find, press, readJson, setUpCloudRun, type, waitFor } from "./harness.mjs"

// The program's own icon, 128 pixels square, stands in for the user's pictures.
const icon = join(dirname(fileURLToPath(import.meta.url)), "..", "..", "frontend", "assets", "app-icon.png")
let run

before(async () => {
  run = await setUpCloudRun("vellora-account-")
})

after(() => run?.dispose())

const titleUser = (session) => session.execute(`return document.querySelector("[data-slot=title-bar-user]")?.textContent ?? null`)

test("sign in with the e-mail code, change the name and avatar, send a bug report with an attachment, sign out", async () => {
  const picture = join(run.env.HOME, "portrait.png")
  const screenshot = join(run.env.HOME, "broken-table.png")
  copyFileSync(icon, picture)
  copyFileSync(icon, screenshot)
  writeFileSync(run.env.VELLORA_TEST_DIALOG_ANSWERS, JSON.stringify([[screenshot]]))
  const session = await run.launch()
  try {

    // Sign-in by e-mail: the address typed and sent, then the code typed into its boxes.
    await click(session, button("Login"), "xpath")
    await click(session, "input[name=email]")
    type("ada@example.com\n")
    await session.waitFor(`return document.body.innerText.includes("We sent a verification code to")`)
    await session.waitFor(`return document.activeElement?.getAttribute("aria-label") === "Digit 1"`)
    type(emailSignInCode)
    await waitFor(async () => (await titleUser(session)) === "ada@example.com", "the signed-in user in the title bar")
    await waitFor(() => readJson(join(run.dataDir, "user.json"))?.["cached-user"]?.email === "ada@example.com", "the cached user")

    // The account panel: a new name, then a new avatar uploaded to the stand-in and shown from there.
    await click(session, button("Settings"), "xpath")
    await click(session, "#user-name")
    press("Control_L", "a")
    type("Ada Lovelace")
    await click(session, button("Save changes"), "xpath")
    await waitFor(async () => (await run.standInState()).users[0]?.name === "Ada Lovelace", "the new name at the backend")
    await waitFor(async () => (await titleUser(session)) === "Ada Lovelace", "the new name in the title bar")

    await session.execute(`document.querySelector("[data-slot=avatar-picker]").hidden = false; return true`)
    await session.request("POST", `/element/${await find(session, "[data-slot=avatar-picker]")}/value`, { text: picture })
    const upload = await waitFor(async () => (await run.standInState()).uploads.find((entry) => entry.name.endsWith("portrait.png")), "the avatar upload")
    assert.equal(upload.contentType, "image/png")
    assert.equal(upload.size, readFileSync(picture).length)
    await click(session, button("Save changes"), "xpath")
    const avatar = await waitFor(async () => (await run.standInState()).users[0]?.avatar, "the avatar at the backend")
    assert.equal(avatar, `${run.standIn.url}/files/${upload.name}`)
    await session.waitFor(`
      const image = [...document.querySelectorAll("img[alt=avatar]")].find((element) => element.src === ${JSON.stringify(avatar)})
      return image?.complete && image.naturalWidth === 128`).catch(async (error) => {
      throw new Error(`${error.message}: ${JSON.stringify(await session.execute(`return [...document.querySelectorAll("img[alt=avatar]")].map((image) => [image.src, image.naturalWidth])`))}`)
    })
    press("Escape")

    // A bug report from the Help menu, with a screenshot attached through the file dialog.
    press("F10")
    press("Left")
    for (let index = 0; index < 2; index += 1) press("Down")
    press("Return")
    // In some runs the field loses the keyboard focus part-way through the typing and the first click on
    // "Add attachment" opens no dialog (cause not found yet): the rest is typed again and the click repeated
    // until the dialog is asked for. Keys still on their way to a busy page are not lost: the rest is typed
    // only once the field has held the same text for a second.
    const report = "The table loses its border"
    const field = "textarea[aria-label='Report Issue']"
    let seen = null
    await waitFor(async () => {
      const typed = await session.execute(`return document.querySelector("${field}").value`)
      if (typed === report) return true
      if (!report.startsWith(typed)) throw new Error(`the field holds ${JSON.stringify(typed)}`)
      if (typed !== seen) {
        seen = typed
        await new Promise((resolve) => setTimeout(resolve, 1000))
        return false
      }
      await click(session, field)
      await session.execute(`const input = document.querySelector("${field}"); input.setSelectionRange(input.value.length, input.value.length); return true`)
      type(report.slice(typed.length))
      seen = null
      return false
    }, "the report's text")
    const asked = `${run.env.VELLORA_TEST_DIALOG_ANSWERS}.log`
    await waitFor(async () => {
      await click(session, button("Add attachment"), "xpath")
      await new Promise((resolve) => setTimeout(resolve, 2000))
      return existsSync(asked)
    }, "the file dialog")
    const attached = await waitFor(async () => (await run.standInState()).uploads.find((entry) => entry.name.endsWith("broken-table.png")), "the attachment upload")
    await session.waitFor(`return !document.querySelector("[aria-label^='Attaching']")`)
    await click(session, button("Submit"), "xpath")
    const request = await waitFor(async () => (await run.standInState()).calls.find(({ name }) => name === "userRequests:createRequest"), "the bug report")
    assert.deepEqual(request.args, {
      type: "report_issue",
      message: "The table loses its border",
      attachments: [{ url: `${run.standIn.url}/files/${attached.name}`, type: "image", name: "broken-table.png" }],
    })
    assert.equal(attached.size, readFileSync(screenshot).length)

    // Signing out from the account panel.
    await click(session, button("Settings"), "xpath")
    await click(session, button("Log Out"), "xpath")
    await click(session, button("Log out"), "xpath")
    await session.waitFor(`return [...document.querySelectorAll("[data-slot=title-bar] button")].some((element) => element.textContent === "Login")`)
    await waitFor(() => readJson(join(run.dataDir, "user.json"))?.["cached-user"] === undefined, "the cached user forgotten")
    assert.ok((await run.standInState()).calls.some(({ name }) => name === "auth:signOut"))
  } finally {
    await run.quit(session, { chord: false })
  }
})

test("with no backend to reach, the sign-in dialog says so instead of waiting", async () => {
  // An address nobody listens at: a port taken and let go again.
  const port = await new Promise((resolve) => {
    const server = createServer().listen(0, "127.0.0.1", () => {
      const { port } = server.address()
      server.close(() => resolve(port))
    })
  })
  const away = await setUpCloudRun("vellora-away-")
  away.env.VELLORA_BACKEND_URL = `http://127.0.0.1:${port}`
  const session = await away.launch()
  const dialog = () =>
    session.execute(`const dialog = document.querySelector("[role=dialog]")
      return dialog && { alert: dialog.querySelector("[role=alert]")?.textContent ?? null, buttons: [...dialog.querySelectorAll("button")].map((button) => [button.textContent, button.disabled, button.getAttribute("aria-busy")]) }`)
  try {
    await click(session, button("Login"), "xpath")
    await waitFor(async () => (await dialog())?.alert === "Can't reach the Vellora service. Check your connection.", "the dialog to say the service is out of reach", 60_000)
    assert.deepEqual((await dialog()).buttons.find(([text]) => text.includes("Google")), ["Continue with Google", true, null])
    await click(session, "input[name=email]")
    type("ada@example.com\n")
    await waitFor(() => session.execute(`return document.querySelector("input[name=email]").value === "ada@example.com"`), "the address typed")
    // The keys have arrived; the Enter after them is given a moment to be handled.
    await new Promise((resolve) => setTimeout(resolve, 1000))
    assert.deepEqual((await dialog()).buttons.find(([text]) => text === "Continue with email"), ["Continue with email", false, null])
    assert.equal((await dialog()).alert, "Can't reach the Vellora service. Check your connection.")
  } finally {
    await away.quit(session)
    await away.dispose()
  }
})
