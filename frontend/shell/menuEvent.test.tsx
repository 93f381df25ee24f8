import { cleanup, render } from "@testing-library/react"
import { afterEach, describe, expect, it, vi } from "vitest"
import { installFakeShell, type FakeShell } from "../framework/testing"
import { menuEventName, useMenuEvent } from "./menuEvent"

afterEach(cleanup)

let shell: FakeShell | undefined
afterEach(() => {
  shell?.uninstall()
  shell = undefined
})

function Listener({ event, onEvent }: { event: string; onEvent: () => void }) {
  useMenuEvent(event, onEvent)
  return null
}

const listens = () => shell!.calls.filter((call) => call.command === "plugin:event|listen").length
const unlistens = () => shell!.calls.filter((call) => call.command === "plugin:event|unlisten").length

describe("menuEventName", () => {
  it.each([
    ["show_previous_tab", "menu:show-previous-tab"],
    ["check_for_updates", "menu:check-for-updates"],
    ["show_all_commands", "menu:show-all-commands"],
    ["find", "menu:find"],
    ["about", "menu:about"],
    ["privacy", "menu:privacy"],
    ["Odd__Case_", "menu:Odd--Case-"],
  ])("%s is heard as %s", (id, event) => {
    expect(menuEventName(id)).toBe(event)
  })
})

describe("useMenuEvent", () => {
  it("calls the handler for its event only, while mounted", async () => {
    shell = installFakeShell()
    const handler = vi.fn()
    const view = render(<Listener event="menu:about" onEvent={handler} />)
    await vi.waitFor(() => expect(listens()).toBe(1))
    shell.emit("menu:find")
    shell.emit("menu:about")
    expect(handler).toHaveBeenCalledTimes(1)
    expect(handler).toHaveBeenCalledWith()
    view.unmount()
    await vi.waitFor(() => expect(unlistens()).toBe(1))
    shell.emit("menu:about")
    expect(handler).toHaveBeenCalledTimes(1)
  })

  it("uses the newest handler without subscribing again", async () => {
    shell = installFakeShell()
    const first = vi.fn()
    const second = vi.fn()
    const view = render(<Listener event="menu:about" onEvent={first} />)
    await vi.waitFor(() => expect(listens()).toBe(1))
    view.rerender(<Listener event="menu:about" onEvent={second} />)
    shell.emit("menu:about")
    expect(first).not.toHaveBeenCalled()
    expect(second).toHaveBeenCalledTimes(1)
    expect(listens()).toBe(1)
    expect(unlistens()).toBe(0)
  })

  it("resubscribes when the event changes", async () => {
    shell = installFakeShell()
    const handler = vi.fn()
    const view = render(<Listener event="menu:about" onEvent={handler} />)
    view.rerender(<Listener event="menu:find" onEvent={handler} />)
    await vi.waitFor(() => expect(unlistens()).toBe(1))
    shell.emit("menu:about")
    shell.emit("menu:find")
    expect(handler).toHaveBeenCalledTimes(1)
  })

  it("lets two mounted components hear the same event", async () => {
    shell = installFakeShell()
    const [a, b] = [vi.fn(), vi.fn()]
    render(
      <>
        <Listener event="menu:close-tab" onEvent={a} />
        <Listener event="menu:close-tab" onEvent={b} />
      </>,
    )
    await vi.waitFor(() => expect(listens()).toBe(2))
    shell.emit("menu:close-tab")
    expect([a.mock.calls.length, b.mock.calls.length]).toEqual([1, 1])
  })

  it("detaches a subscription that was still pending at unmount", async () => {
    let answer!: (id: unknown) => void
    shell = installFakeShell({ "plugin:event|listen": (args) => new Promise((resolve) => (answer = () => resolve((args as { handler: number }).handler))) })
    const handler = vi.fn()
    const view = render(<Listener event="menu:about" onEvent={handler} />)
    view.unmount()
    expect(unlistens()).toBe(0)
    answer(null)
    await vi.waitFor(() => expect(unlistens()).toBe(1))
    shell.emit("menu:about")
    expect(handler).not.toHaveBeenCalled()
  })

  it("does nothing outside the desktop shell", () => {
    const handler = vi.fn()
    const view = render(<Listener event="menu:about" onEvent={handler} />)
    view.unmount()
    expect(handler).not.toHaveBeenCalled()
  })
})
