import { act, cleanup, fireEvent, render, screen } from "@testing-library/react"
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest"
import { NotificationProvider, useNotification, type ShowNotification } from "./notification"

let show: ShowNotification

function Capture() {
  show = useNotification().showNotification
  return null
}

beforeEach(() => {
  vi.useFakeTimers()
  render(
    <NotificationProvider>
      <Capture />
    </NotificationProvider>,
  )
})
afterEach(() => {
  cleanup()
  vi.useRealTimers()
})

const toast = () => screen.queryByRole("status")
const advance = (ms: number) => act(() => vi.advanceTimersByTime(ms))

describe("notifications", () => {
  it("slides a toast in 10 ms after it mounts, and removes it 300 ms after it closes by itself", () => {
    act(() => show("success", "Exported"))
    expect(toast()!.className).toContain("opacity-0")
    advance(10)
    expect(toast()!.className).toContain("opacity-100")
    advance(4989)
    expect(toast()!.className).toContain("opacity-100")
    advance(1)
    expect(toast()!.className).toContain("opacity-0")
    advance(299)
    expect(toast()).not.toBeNull()
    advance(1)
    expect(toast()).toBeNull()
  })

  it.each([
    ["success", "check-circle", "text-green-500"],
    ["error", "x-circle", "text-red-500"],
    ["alert", "alert-circle", "text-yellow-500"],
    ["info", "info-circle", "text-blue-500"],
  ] as const)("draws a %s toast with its icon in %s", (type, _, colour) => {
    act(() => show(type, "Title"))
    expect(toast()!.querySelector("svg")!.getAttribute("class")).toContain(colour)
  })

  it("shows only the icon, the title and the close button without subtitle or action", () => {
    act(() => show("info", "Saved"))
    expect(screen.getByText("Saved")).toBeDefined()
    expect(screen.getAllByRole("button").map((button) => button.getAttribute("aria-label"))).toEqual(["Close notification"])
    expect(toast()!.querySelectorAll("p")).toHaveLength(1)
  })

  it("keeps a toast without automatic closing until it is closed", () => {
    act(() => show("info", "Update available: v2", { autoClose: false, subtitle: "Notes" }))
    advance(60_000)
    expect(screen.getByText("Notes")).toBeDefined()
    fireEvent.click(screen.getByRole("button", { name: "Close notification" }))
    advance(300)
    expect(toast()).toBeNull()
  })

  it("replaces a toast at once, and the second keeps its full time", () => {
    act(() => show("info", "First"))
    advance(4000)
    act(() => show("success", "Second"))
    expect(screen.queryByText("First")).toBeNull()
    advance(4999)
    expect(toast()!.className).toContain("opacity-100")
    advance(1)
    expect(toast()!.className).toContain("opacity-0")
  })

  it("keeps a toast shown while the one before it was fading out", () => {
    act(() => show("info", "First"))
    advance(10)
    fireEvent.click(screen.getByRole("button", { name: "Close notification" }))
    advance(150)
    act(() => show("info", "Second"))
    advance(300)
    expect(screen.getByText("Second")).toBeDefined()
  })

  it("runs the action and then closes", () => {
    const onClick = vi.fn()
    act(() => show("info", "Update available", { action: { label: "Refresh", onClick }, autoClose: false }))
    fireEvent.click(screen.getByRole("button", { name: "Refresh" }))
    expect(onClick).toHaveBeenCalledTimes(1)
    advance(300)
    expect(toast()).toBeNull()
  })

  it("makes two toasts of two calls in the same millisecond", () => {
    vi.setSystemTime(1000)
    act(() => show("info", "First"))
    advance(4000)
    vi.setSystemTime(1000)
    act(() => show("info", "Second"))
    advance(4000)
    expect(toast()!.className).toContain("opacity-100")
  })

  it("throws outside its provider", () => {
    cleanup()
    vi.spyOn(console, "error").mockImplementation(() => {})
    expect(() => render(<Capture />)).toThrow("useNotification must be used within NotificationProvider")
    vi.mocked(console.error).mockRestore()
  })
})
