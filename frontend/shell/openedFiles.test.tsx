import { cleanup, render } from "@testing-library/react"
import { afterEach, describe, expect, it, vi } from "vitest"
import { installFakeShell, type FakeShell } from "../framework/testing"
import { drainOpenedFiles, useOpenedFiles, type OpenedFileHandler } from "./openedFiles"

let shell: FakeShell | undefined
afterEach(() => {
  cleanup()
  shell?.uninstall()
  shell = undefined
  vi.restoreAllMocks()
})

function queue(...batches: string[][]) {
  return () => batches.shift() ?? []
}

function Opener({ handler, enabled }: { handler: OpenedFileHandler; enabled: boolean }) {
  useOpenedFiles(handler, enabled)
  return null
}

describe("opened files", () => {
  it("hands each queued path over in order, with its base name", async () => {
    shell = installFakeShell({ take_opened_files: queue(["/home/ann/a.vellor", "C:\\Work\\b.md"]) })
    const handler = vi.fn()
    await drainOpenedFiles(handler)
    expect(handler.mock.calls).toEqual([
      ["/home/ann/a.vellor", "a.vellor"],
      ["C:\\Work\\b.md", "b.md"],
    ])
  })

  it("logs a failed hand-over", async () => {
    shell = installFakeShell({ take_opened_files: () => { throw new Error("gone") } })
    const error = vi.spyOn(console, "error").mockImplementation(() => {})
    await drainOpenedFiles(() => {})
    expect(error).toHaveBeenCalledWith("Couldn't open a file handed over by the OS:", "gone")
  })

  it("drains nothing while disabled, then once when enabled and again at every event", async () => {
    shell = installFakeShell({ take_opened_files: queue(["/a.md"], ["/b.md", "/c.md"]) })
    const handler = vi.fn()
    const view = render(<Opener handler={handler} enabled={false} />)
    expect(shell.calls).toHaveLength(0)
    view.rerender(<Opener handler={handler} enabled />)
    await vi.waitFor(() => expect(handler).toHaveBeenCalledTimes(1))
    await vi.waitFor(() => expect(shell!.calls.some((call) => call.command === "plugin:event|listen")).toBe(true))
    shell.emit("opened-files", null)
    await vi.waitFor(() => expect(handler).toHaveBeenCalledTimes(3))
    expect(handler.mock.calls.map(([path]) => path)).toEqual(["/a.md", "/b.md", "/c.md"])
  })

  it("does nothing outside the shell", async () => {
    const handler = vi.fn()
    render(<Opener handler={handler} enabled />)
    await drainOpenedFiles(handler)
    expect(handler).not.toHaveBeenCalled()
  })
})
