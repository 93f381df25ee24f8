// The program as a writer drives it in the GUI tests of saving: a private profile (a data folder of its
// own, the dialogs' scripted answers and their log), the program started on the files given, real key
// presses on the window under the pointer, and the documents read back from disk.
import { execFileSync } from "node:child_process"
import { createHash } from "node:crypto"
import { existsSync, readFileSync, writeFileSync } from "node:fs"
import { join } from "node:path"
import { privateEnvironment, programsWith, startSession, waitUntil } from "./webdriver.mjs"

/** One user's private folders under `home`, with the program's working folder of a document and its dialogs. */
export function profile(home) {
  const env = privateEnvironment(home, { VELLORA_TEST_DIALOG_ANSWERS: join(home, "answers.json") })
  const working = (file) => join(env.XDG_DATA_HOME, "com.vellora.app", "documents", createHash("sha256").update(file, "utf8").digest("hex").slice(0, 32))
  const dialogs = () => {
    const log = `${env.VELLORA_TEST_DIALOG_ANSWERS}.log`
    return existsSync(log) ? readFileSync(log, "utf8").trim().split("\n").filter(Boolean).map((line) => JSON.parse(line)) : []
  }
  return { env, working, dialogs, marker: `XDG_DATA_HOME=${env.XDG_DATA_HOME}` }
}

export const waitFor = (check, what, timeout = 30_000) => waitUntil(check, { what, timeout })

const keysyms = { " ": "space", ".": "period", ",": "comma" }
/** Types text as a keyboard would, one key press at a time, on the window under the pointer. */
export function type(text) {
  for (const character of text) {
    const key = keysyms[character] ?? character.toLowerCase()
    execFileSync(process.env.VELLORA_PRESS_KEYS, ["400", "300", ...(/[A-Z]/.test(character) ? ["Shift_L", key] : [key])])
  }
}
export const press = (...keys) => execFileSync(process.env.VELLORA_PRESS_KEYS, ["400", "300", ...keys])

export async function click(session, selector) {
  const found = await session.request("POST", "/element", { using: "css selector", value: selector })
  await session.request("POST", `/element/${Object.values(found)[0]}/click`, {})
}

/** The `document.json` text of a document file; empty when it cannot be read. */
export function fileDocument(file) {
  try {
    return execFileSync("unzip", ["-p", file, "document.json"], { encoding: "utf8", stdio: ["ignore", "pipe", "ignore"] })
  } catch {
    return ""
  }
}
export const read = (file) => (existsSync(file) ? readFileSync(file, "utf8") : "")
export const editorText = (session) => session.execute(`return document.querySelector(".ProseMirror")?.innerText ?? null`)
export const toasts = (session) => session.execute(`return [...document.querySelectorAll("[role=status]")].map((toast) => toast.textContent)`)

/** The runs of the program: started on a user's profile, ended by themselves or killed at the end of a test. */
export function programRuns() {
  const executable = process.env.VELLORA_EXECUTABLE
  const running = []
  const programs = (user) => programsWith(executable, user.marker).map(Number)
  return {
    programs,
    /** Counts a session started elsewhere among the runs that `endAll` ends. */
    track: (user, session) => void running.push({ user, session }),
    /** Starts the program with the answers its dialogs take, and clicks into its editor. */
    async launch(user, args, answers = []) {
      writeFileSync(user.env.VELLORA_TEST_DIALOG_ANSWERS, JSON.stringify(answers))
      const session = await startSession({ env: user.env, args })
      running.push({ user, session })
      await session.waitFor("return document.documentElement.dataset.vellora")
      await waitFor(() => session.execute(`return !!document.querySelector(".ProseMirror")`), "the editor")
      await click(session, ".ProseMirror")
      return session
    },
    /** Waits for the user's program to end by itself (quit, signal), then lets its driver go. */
    async ended(user) {
      await waitFor(() => programs(user).length === 0, "the program to end")
      for (const entry of running.filter((entry) => entry.user === user)) {
        await entry.session.close().catch(() => {})
        running.splice(running.indexOf(entry), 1)
      }
    },
    /** Kills every program still running and waits until they are gone. */
    async endAll() {
      const users = running.map(({ user }) => user)
      for (const { user, session } of running.splice(0)) {
        for (const pid of programs(user)) process.kill(pid, "SIGKILL")
        await session.close().catch(() => {})
      }
      await waitUntil(() => users.every((user) => programs(user).length === 0), { what: "the programs to end", timeout: 10_000 }).catch(() => {})
    },
  }
}
