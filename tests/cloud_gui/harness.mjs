// What the cloud tests in the real program share: a private home and data folders, the program pointed at
// the local stand-in of the backend, waiting, key presses on the window, and the program's processes.
import { execFileSync } from "node:child_process"
import { existsSync, mkdirSync, mkdtempSync, readFileSync, readdirSync, realpathSync, rmSync } from "node:fs"
import { tmpdir } from "node:os"
import { join } from "node:path"
import { startBackendStandIn } from "../backend_standin/standin.mjs"
import { startSession } from "../gui/webdriver.mjs"

const executable = process.env.VELLORA_EXECUTABLE

export async function waitFor(check, what, timeout = 30_000) {
  const deadline = Date.now() + timeout
  let last
  while (Date.now() < deadline) {
    try {
      const value = await check()
      if (value) return value
    } catch (error) {
      last = error
    }
    await new Promise((resolve) => setTimeout(resolve, 100))
  }
  throw new Error(`timed out waiting for ${what}${last ? `: ${last.message}` : ""}`)
}

/** The WebDriver id of the first element the selector finds, once there is one. */
export async function find(session, selector, using = "css selector") {
  const found = await waitFor(() => session.request("POST", "/element", { using, value: selector }), selector)
  return Object.values(found)[0]
}

/** Clicks the element; a dialog or menu that is still fading in or out takes the click, so it is tried again until it lands. */
export async function click(session, selector, using) {
  await waitFor(async () => {
    await session.request("POST", `/element/${await find(session, selector, using)}/click`, {})
    return true
  }, `a click on ${selector}`)
}

/** An XPath to a button by its text or its label. */
export const button = (label) => `//button[normalize-space()='${label}' or @aria-label='${label}']`

/**
 * Signs the user in with a one-time code from the stand-in, handed to the page in its address as after a
 * browser sign-in, and waits for the reloaded page to boot past it; answers the stand-in's answer.
 */
export async function signInWithCode(run, session, user) {
  const answer = await (await fetch(`${run.standIn.url}/test/sign-in`, { method: "POST", body: JSON.stringify(user) })).json()
  // The navigation starts after the script returns, so the page marked here is the old one, which must
  // not pass for the new.
  await session.execute(`window.signingIn = true; location.search = "?code=" + arguments[0]; return true`, [answer.code])
  await session.waitFor("return !window.signingIn && document.documentElement.dataset.vellora && !location.search")
  return answer
}

export const readJson = (file) => (existsSync(file) ? JSON.parse(readFileSync(file, "utf8")) : undefined)

const keysyms = { " ": "space", ".": "period", "@": "at", "-": "minus", "\n": "Return" }
/** A chord pressed on the window under the pointer, as a keyboard would. */
export const press = (...keys) => execFileSync(process.env.VELLORA_PRESS_KEYS, ["640", "400", ...keys])
/** Types text one key press at a time. */
export function type(text) {
  for (const character of text) {
    const key = keysyms[character] ?? character.toLowerCase()
    press(...(/[A-Z@]/.test(character) ? ["Shift_L", key] : [key]))
  }
}

/** A stand-in of the backend and a private home, data and cache for the program, removed by `dispose`. */
export async function setUpCloudRun(prefix) {
  const root = realpathSync(mkdtempSync(join(tmpdir(), prefix)))
  const standIn = await startBackendStandIn({ lifetimeMs: 10 * 60_000 })
  const env = {
    HOME: join(root, "home"),
    XDG_DATA_HOME: join(root, "data"),
    XDG_CACHE_HOME: join(root, "cache"),
    XDG_CONFIG_HOME: join(root, "config"),
    XDG_RUNTIME_DIR: join(root, "runtime"),
    DBUS_SESSION_BUS_ADDRESS: `unix:path=${join(root, "no-bus")}`,
    NO_AT_BRIDGE: "1",
    VELLORA_TEST_DIALOG_ANSWERS: join(root, "answers.json"),
    VELLORA_BACKEND_URL: standIn.url,
  }
  for (const folder of [env.HOME, env.XDG_DATA_HOME, env.XDG_CACHE_HOME, env.XDG_CONFIG_HOME, env.XDG_RUNTIME_DIR]) mkdirSync(folder, { recursive: true, mode: 0o700 })
  const marker = `XDG_DATA_HOME=${env.XDG_DATA_HOME}`
  // The program's processes: the ones that run our executable with this run's environment.
  const programs = () =>
    readdirSync("/proc")
      .filter((name) => /^\d+$/.test(name))
      .filter((pid) => {
        try {
          return readFileSync(`/proc/${pid}/environ`, "latin1").split("\0").includes(marker) && realpathSync(`/proc/${pid}/exe`) === realpathSync(executable)
        } catch {
          return false
        }
      })
  return {
    root,
    env,
    standIn,
    dataDir: join(env.XDG_DATA_HOME, "com.vellora.app"),
    standInState: async () => (await fetch(`${standIn.url}/test/state`)).json(),
    /** Signs `user` in with a one-time code of the stand-in handed to the page, as the sign-in relay does. */
    async signIn(session, user) {
      await signInWithCode({ standIn }, session, user)
      await waitFor(() => session.execute(`return document.querySelector("[data-slot=title-bar-user]")?.textContent === arguments[0]`, [user.name]), "the signed-in user")
    },
    async launch({ firstLaunch = false, args = [] } = {}) {
      const session = await startSession({ env, firstLaunch, args })
      await session.waitFor("return document.documentElement.dataset.vellora")
      return session
    },
    /** Ends the program: by its Close Window chord, else killed once its session is gone. */
    async quit(session, { chord = true } = {}) {
      try {
        if (chord) {
          press("Control_L", "Shift_L", "w")
          await waitFor(() => programs().length === 0, "the program to end")
        }
      } finally {
        await session.close().catch(() => {})
        await waitFor(() => programs().length === 0, "the program to end").catch(() => {
          for (const pid of programs()) process.kill(Number(pid), "SIGKILL")
        })
      }
    },
    async dispose() {
      await standIn.close()
      rmSync(root, { recursive: true, force: true, maxRetries: 20, retryDelay: 100 })
    },
  }
}
