import { afterEach, describe, expect, it, vi } from "vitest"
import { detachListenerLater } from "./detachListener"

afterEach(() => {
  vi.useRealTimers()
  vi.restoreAllMocks()
})

function deferred<T>() {
  let resolve!: (value: T) => void
  let reject!: (error: unknown) => void
  const promise = new Promise<T>((res, rej) => {
    resolve = res
    reject = rej
  })
  return { promise, resolve, reject }
}

describe("detachListenerLater", () => {
  it("detaches a subscription that finishes after the call", async () => {
    const subscription = deferred<() => void>()
    const unlisten = vi.fn()
    const detach = detachListenerLater(subscription.promise)
    detach()
    await Promise.resolve()
    expect(unlisten).not.toHaveBeenCalled()
    subscription.resolve(unlisten)
    await vi.waitFor(() => expect(unlisten).toHaveBeenCalledTimes(1))
  })

  it("acts once however often it is called", async () => {
    const unlisten = vi.fn()
    const detach = detachListenerLater(Promise.resolve(unlisten))
    detach()
    detach()
    await vi.waitFor(() => expect(unlisten).toHaveBeenCalled())
    await new Promise((resolve) => setTimeout(resolve, 0))
    expect(unlisten).toHaveBeenCalledTimes(1)
  })

  it("retries a failing detach after 0, 16 and 100 ms", async () => {
    vi.useFakeTimers()
    const warn = vi.spyOn(console, "warn").mockImplementation(() => {})
    let calls = 0
    const unlisten = vi.fn(() => {
      calls += 1
      if (calls < 4) throw new Error("busy")
    })
    detachListenerLater(Promise.resolve(unlisten))()
    await vi.advanceTimersByTimeAsync(0)
    expect(calls).toBe(2)
    await vi.advanceTimersByTimeAsync(15)
    expect(calls).toBe(2)
    await vi.advanceTimersByTimeAsync(1)
    expect(calls).toBe(3)
    await vi.advanceTimersByTimeAsync(100)
    expect(calls).toBe(4)
    expect(warn).not.toHaveBeenCalled()
  })

  it("gives up with a warning after the fourth failure", async () => {
    vi.useFakeTimers()
    const warn = vi.spyOn(console, "warn").mockImplementation(() => {})
    const unlisten = vi.fn(() => {
      throw new Error("stuck")
    })
    detachListenerLater(Promise.resolve(unlisten))()
    await vi.advanceTimersByTimeAsync(1000)
    expect(unlisten).toHaveBeenCalledTimes(4)
    expect(warn).toHaveBeenCalledTimes(1)
    expect(warn.mock.calls[0][0]).toMatch(/not detached/)
  })

  it("reports a failed subscription once detached, and never as an unhandled rejection", async () => {
    const warn = vi.spyOn(console, "warn").mockImplementation(() => {})
    const rejections = vi.fn()
    process.on("unhandledRejection", rejections)
    const detach = detachListenerLater(Promise.reject("no such event"))
    await new Promise((resolve) => setTimeout(resolve, 0))
    expect(warn).not.toHaveBeenCalled()
    detach()
    await vi.waitFor(() => expect(warn).toHaveBeenCalledWith(expect.stringMatching(/subscription failed/), "no such event"))
    process.off("unhandledRejection", rejections)
    expect(rejections).not.toHaveBeenCalled()
  })
})
