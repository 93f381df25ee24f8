import { afterEach, beforeEach, describe, expect, it, vi } from "vitest"
import { createCrashReporter, crashRecord, installCrashListeners } from "./crash"
import { crashDetailsText, removeCrashOverlay, showCrashOverlay } from "./crashOverlay"

function mount(mounted: boolean) {
  document.body.innerHTML = `<div id="root">${mounted ? "<main></main>" : ""}</div>`
}

afterEach(() => {
  removeCrashOverlay()
  document.body.innerHTML = ""
  vi.restoreAllMocks()
})

describe("crashRecord", () => {
  const circular: Record<string, unknown> = {}
  circular.self = circular
  const error = new TypeError("x is undefined")
  error.stack = "TypeError: x is undefined\n    at f (a.js:1:2)"
  const bare = new Error("no stack")
  bare.stack = undefined

  it.each([
    ["an Error", error, { title: "TypeError: x is undefined", detail: error.stack }],
    ["an Error without a stack", bare, { title: "Error: no stack", detail: "" }],
    ["a string", "went wrong", { title: "went wrong", detail: "" }],
    ["a plain object", { code: 7, why: "gone" }, { title: '{"code":7,"why":"gone"}', detail: "" }],
    ["a circular object", circular, { title: "[object Object]", detail: "" }],
    ["undefined", undefined, { title: "undefined", detail: "" }],
    ["a function", () => 1, { title: "() => 1", detail: "" }],
    ["null", null, { title: "null", detail: "" }],
    ["a number", 42, { title: "42", detail: "" }],
  ])("%s", (_, value, record) => {
    expect(crashRecord(value)).toEqual(record)
  })
})

describe("crash reporting", () => {
  let clock = 0
  const overlay = vi.fn()
  const reporter = () => createCrashReporter({ now: () => clock, overlay })

  beforeEach(() => {
    clock = 100_000
    overlay.mockReset()
  })

  it("shows an error before the first render in the start-failure overlay, once", () => {
    mount(false)
    const { report } = reporter()
    for (let time = 0; time < 3; time += 1) report(new Error("boom"))
    expect(overlay).toHaveBeenCalledTimes(1)
    expect(overlay.mock.calls[0][0]).toBe("start")
  })

  it("logs every new error after mount and announces at most one every 30 s", () => {
    mount(true)
    const error = vi.spyOn(console, "error").mockImplementation(() => {})
    const handler = vi.fn()
    const { report, setHandler } = reporter()
    setHandler(handler)
    report("first")
    clock += 10_000
    report("second")
    report("second")
    clock += 19_999
    report("third")
    clock += 1
    report("fourth")
    expect(error.mock.calls.map((call) => call[1])).toEqual(["first", "second", "third", "fourth"])
    expect(handler.mock.calls.map((call) => call[0])).toEqual(["first", "fourth"])
    expect(overlay).not.toHaveBeenCalled()
  })

  it("takes an error without a handler as announced never, so the first one after registering is announced", () => {
    mount(true)
    vi.spyOn(console, "error").mockImplementation(() => {})
    const handler = vi.fn()
    const { report, setHandler } = reporter()
    report("before")
    setHandler(handler)
    report("after")
    expect(handler).toHaveBeenCalledWith("after")
  })

  it("tells errors apart by their title and the first 200 characters of their detail", () => {
    mount(false)
    const { report } = reporter()
    const make = (tail: string) => Object.assign(new Error("same"), { stack: "s".repeat(200) + tail })
    report(make("a"))
    report(make("b"))
    report(Object.assign(new Error("same"), { stack: "t".repeat(200) }))
    expect(overlay).toHaveBeenCalledTimes(2)
  })

  it("shows errors after mount in the corner overlay in a development build", () => {
    mount(true)
    const { report } = createCrashReporter({ development: true, overlay })
    report("late")
    expect(overlay).toHaveBeenCalledWith("corner", { title: "late", detail: "" })
  })
})

describe("crash listeners", () => {
  it.each([
    ["an error event with its error", new ErrorEvent("error", { error: new Error("e"), message: "m" }), "Error: e"],
    ["an error event with a message only", new ErrorEvent("error", { message: "Script error." }), "Script error."],
  ])("report %s", (_, event, title) => {
    const report = vi.fn()
    const target = new EventTarget() as Window
    installCrashListeners(target, report)
    target.dispatchEvent(event)
    expect(crashRecord(report.mock.calls[0][0]).title).toBe(title)
  })

  it("ignore an error event with neither error nor message", () => {
    const report = vi.fn()
    const target = new EventTarget() as Window
    installCrashListeners(target, report)
    target.dispatchEvent(new ErrorEvent("error"))
    expect(report).not.toHaveBeenCalled()
  })

  it("report the reason of an unhandled rejection", () => {
    const report = vi.fn()
    const target = new EventTarget() as Window
    installCrashListeners(target, report)
    const event = Object.assign(new Event("unhandledrejection"), { reason: { code: 1 } })
    target.dispatchEvent(event)
    expect(report).toHaveBeenCalledWith({ code: 1 })
  })
})

describe("the crash overlay", () => {
  it("lists each record in one overlay with Reload and Copy details", async () => {
    const writeText = vi.fn(() => Promise.resolve())
    vi.stubGlobal("navigator", { ...navigator, clipboard: { writeText } })
    showCrashOverlay("start", { title: "TypeError: x", detail: "at f" })
    showCrashOverlay("start", { title: "second", detail: "" })
    const overlays = document.querySelectorAll("[data-crash-overlay]")
    expect(overlays).toHaveLength(1)
    const overlay = overlays[0] as HTMLElement
    expect(overlay.textContent).toContain("The app failed to start")
    expect(overlay.style.zIndex).toBe("2147483647")
    expect([...overlay.querySelectorAll("button")].map((button) => button.textContent)).toEqual(["Reload", "Copy details"])
    overlay.querySelectorAll("button")[1].click()
    await vi.waitFor(() => expect(overlay.querySelectorAll("button")[1].textContent).toBe("Copied"))
    expect(writeText).toHaveBeenCalledWith("TypeError: x\nat f\n\nsecond")
    vi.unstubAllGlobals()
  })

  it("has a Dismiss button in its corner form, and comes back with the next record", () => {
    showCrashOverlay("corner", { title: "late", detail: "" })
    const overlay = document.querySelector<HTMLElement>("[data-crash-overlay=corner]")!
    expect(overlay.textContent).toContain("Something went wrong")
    const dismiss = [...overlay.querySelectorAll("button")].find((button) => button.textContent === "Dismiss")!
    dismiss.click()
    expect(document.querySelector("[data-crash-overlay]")).toBeNull()
    showCrashOverlay("corner", { title: "later", detail: "" })
    expect(document.querySelector("[data-crash-overlay]")!.textContent).toContain("later")
  })

  it("copies titles alone when there is no detail", () => {
    expect(crashDetailsText([{ title: "a", detail: "" }, { title: "b", detail: "d" }])).toBe("a\n\nb\nd")
  })
})
