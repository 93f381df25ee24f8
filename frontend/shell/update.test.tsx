import { act, cleanup, fireEvent, render, screen } from "@testing-library/react"
import { afterEach, describe, expect, it, vi } from "vitest"
import { installFakeShell, type FakeShell } from "../framework/testing"
import { forgetStores } from "./store"
import { NotificationProvider } from "./notification"
import { UpdateProvider, updateCheckIntervalMs, useUpdate, type UpdateValue } from "./update"

let shell: FakeShell | undefined
let update: UpdateValue
afterEach(() => {
  cleanup()
  shell?.uninstall()
  shell = undefined
  forgetStores()
  vi.useRealTimers()
  vi.restoreAllMocks()
})

function Capture() {
  update = useUpdate()
  return null
}

const mountProvider = () =>
  render(
    <NotificationProvider>
      <UpdateProvider>
        <Capture />
      </UpdateProvider>
    </NotificationProvider>,
  )

type Answer = { version: string; body?: string } | null | Error | Promise<null>

/** A shell whose update checks answer in turn from `answers` (the last one repeating). */
function startShell(answers: Answer[], { install }: { install?: () => unknown } = {}) {
  const queue = [...answers]
  shell = installFakeShell({
    "plugin:app|name": () => "Vellora",
    "plugin:app|version": () => "1.0.3",
    "plugin:store|load": () => 0,
    "plugin:store|get": () => [null, false],
    "plugin:store|set": () => null,
    "plugin:updater|check": () => {
      const answer = queue.length > 1 ? queue.shift()! : queue[0]
      if (answer instanceof Error) throw answer
      if (answer instanceof Promise) return answer
      return answer && { rid: 7, version: answer.version, currentVersion: "1.0.3", body: answer.body ?? "", date: null }
    },
    "plugin:updater|download_and_install": () => install?.(),
    "plugin:process|restart": () => null,
  })
  vi.spyOn(console, "error").mockImplementation(() => {})
  mountProvider()
}

const checks = () => shell!.calls.filter((call) => call.command === "plugin:updater|check").length
const calls = (command: string) => shell!.calls.filter((call) => call.command === command).length
const toast = () => screen.queryByRole("status")
// Lets the fake shell's answers, which settle in microtasks, reach the provider.
const flush = () =>
  act(async () => {
    for (let turn = 0; turn < 50; turn += 1) await Promise.resolve()
  })

// Each case plays several rounds of the provider; a busy machine needs more than the default 5 s.
describe("the update checks", { timeout: 20_000 }, () => {
  it("checks at once and then every 30 minutes, until unmounted", async () => {
    vi.useFakeTimers()
    startShell([null])
    await flush()
    expect(checks()).toBe(1)
    await act(() => vi.advanceTimersByTimeAsync(updateCheckIntervalMs - 1))
    expect(checks()).toBe(1)
    await act(() => vi.advanceTimersByTimeAsync(1))
    expect(checks()).toBe(2)
    await act(() => vi.advanceTimersByTimeAsync(updateCheckIntervalMs))
    expect(checks()).toBe(3)
    cleanup()
    await vi.advanceTimersByTimeAsync(updateCheckIntervalMs * 2)
    expect(checks()).toBe(3)
  })

  it("announces a version once across automatic checks, and again when the user asks", async () => {
    vi.useFakeTimers()
    startShell([{ version: "1.1.0", body: "Faster saving." }])
    await vi.waitFor(() => expect(toast()?.textContent).toContain("Update available: v1.1.0"))
    expect(toast()?.textContent).toContain("Faster saving.")
    expect(update.pendingUpdate?.version).toBe("1.1.0")
    fireEvent.click(screen.getByRole("button", { name: "Close notification" }))
    await act(() => vi.advanceTimersByTimeAsync(400))
    expect(toast()).toBeNull()
    await act(() => vi.advanceTimersByTimeAsync(updateCheckIntervalMs))
    expect(checks()).toBe(2)
    expect(toast()).toBeNull()
    act(() => shell!.emit("menu:check-for-updates"))
    await vi.waitFor(() => expect(toast()?.textContent).toContain("Update available: v1.1.0"))
    // An update notice stays until it is dealt with.
    await act(() => vi.advanceTimersByTimeAsync(60_000))
    expect(toast()).not.toBeNull()
  })

  it("says when a newer version follows an announced one, with the default subtitle for empty notes", async () => {
    vi.useFakeTimers()
    startShell([{ version: "1.1.0" }, { version: "1.2.0" }])
    await vi.waitFor(() => expect(toast()?.textContent).toContain("Restart to install the latest version."))
    await act(() => vi.advanceTimersByTimeAsync(updateCheckIntervalMs))
    expect(toast()?.textContent).toContain("Update available: v1.2.0")
  })

  it.each<{ desc: string; answer: Answer; manual: string | null; automatic: string | null }>([
    { desc: "no update", answer: null, manual: "You're up to date", automatic: null },
    { desc: "an offline check", answer: new Error("Failed to check for updates: offline"), manual: "Couldn't check for updates", automatic: null },
  ])("$desc: a manual check tells the user, an automatic one does not", async ({ answer, manual, automatic }) => {
    startShell([answer])
    await vi.waitFor(() => expect(checks()).toBe(1))
    await flush()
    expect(toast()?.textContent ?? null).toBe(automatic)
    act(() => shell!.emit("menu:check-for-updates"))
    await vi.waitFor(() => expect(checks()).toBe(2))
    await flush()
    expect(screen.getAllByRole("status")).toHaveLength(1)
    expect(toast()?.textContent).toContain(manual!)
    if (answer instanceof Error) {
      expect(toast()?.textContent).toContain("Check your connection and try again.")
      expect(console.error).toHaveBeenCalledWith("Update check failed:", "Failed to check for updates: offline")
      expect(update.isUpToDate).toBe(false)
    } else {
      expect(update.isUpToDate).toBe(true)
    }
  })

  it("keeps a found update after a later check finds none", async () => {
    vi.useFakeTimers()
    startShell([{ version: "1.1.0" }, null])
    await vi.waitFor(() => expect(update.pendingUpdate?.version).toBe("1.1.0"))
    await act(() => vi.advanceTimersByTimeAsync(updateCheckIntervalMs))
    expect(checks()).toBe(2)
    expect(update.isUpToDate).toBe(true)
    expect(update.pendingUpdate?.version).toBe("1.1.0")
  })

  it("lets overlapping checks each set the state when they finish", async () => {
    let answerFirst: (value: null) => void = () => {}
    startShell([new Promise<null>((resolve) => (answerFirst = resolve)), { version: "1.1.0" }])
    await vi.waitFor(() => expect(checks()).toBe(1))
    act(() => shell!.emit("menu:check-for-updates"))
    await vi.waitFor(() => expect(update.pendingUpdate?.version).toBe("1.1.0"))
    await act(async () => answerFirst(null))
    expect(update.isUpToDate).toBe(true)
    expect(update.pendingUpdate?.version).toBe("1.1.0")
  })
})

describe("installing", () => {
  it("downloads, installs and restarts from the notification's Refresh", async () => {
    startShell([{ version: "1.1.0" }])
    await vi.waitFor(() => expect(toast()).not.toBeNull())
    fireEvent.click(screen.getByRole("button", { name: "Refresh" }))
    await vi.waitFor(() => expect(calls("plugin:process|restart")).toBe(1))
    expect(shell!.calls.find((call) => call.command === "plugin:updater|download_and_install")?.args).toEqual({ rid: 7 })
  })

  it("a failed install says so, restarts nothing and clears the busy state", async () => {
    startShell([{ version: "1.1.0" }], {
      install: () => {
        throw new Error("The update was refused: the signature does not verify.")
      },
    })
    await vi.waitFor(() => expect(update.pendingUpdate).not.toBeNull())
    act(() => update.applyUpdate())
    expect(update.installing).toBe(true)
    await vi.waitFor(() => expect(update.installing).toBe(false))
    expect(toast()?.textContent).toContain("Couldn't install the update")
    expect(toast()?.textContent).toContain("Check your connection and try again.")
    expect(console.error).toHaveBeenCalledWith("Update install failed:", "The update was refused: the signature does not verify.")
    expect(calls("plugin:process|restart")).toBe(0)
  })

  it("ignores a second install request while one runs", async () => {
    let finish: (value: unknown) => void = () => {}
    startShell([{ version: "1.1.0" }], { install: () => new Promise((resolve) => (finish = resolve)) })
    await vi.waitFor(() => expect(update.pendingUpdate).not.toBeNull())
    act(() => update.applyUpdate())
    act(() => update.applyUpdate())
    fireEvent.click(screen.getByRole("button", { name: "Refresh" }))
    await vi.waitFor(() => expect(calls("plugin:updater|download_and_install")).toBe(1))
    await act(async () => finish(null))
    await vi.waitFor(() => expect(calls("plugin:process|restart")).toBe(1))
    expect(calls("plugin:updater|download_and_install")).toBe(1)
  })
})

describe("outside the desktop shell", () => {
  it("checks nothing and knows nothing", async () => {
    mountProvider()
    await flush()
    expect(update).toMatchObject({ installed: null, isUpToDate: false, pendingUpdate: null, installing: false })
  })

  it("useUpdate without a provider gives the defaults", () => {
    render(<Capture />)
    expect(update).toMatchObject({ installed: null, isUpToDate: false, pendingUpdate: null, installing: false })
    expect(() => update.applyUpdate()).not.toThrow()
  })
})
