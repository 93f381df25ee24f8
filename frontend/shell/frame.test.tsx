import { act, cleanup, fireEvent, render, screen } from "@testing-library/react"
import { useEffect, useState } from "react"
import { afterEach, beforeAll, describe, expect, it, vi } from "vitest"
import { installFakeShell, type FakeShell } from "../framework/testing"
import { AppModalsProvider, useAppModals, useAppModalsState, type AppModalsState, type AppModalsValue } from "./appModals"
import { Dock, DockPanelHosts } from "./Dock"
import { AppErrorBoundary } from "./ErrorBoundary"
import { LayoutProvider, useLayout, type LayoutValue } from "./layout"
import { defaultLayoutTree, type LayoutNode } from "./layoutTree"
import { NotificationProvider } from "./notification"
import { forgetStores } from "./store"
import { installFakeStores, type FakeStores } from "./testing/fakeStores"
import { provideResizeObserver } from "./testing/layout"
import { ThemeProvider } from "./theme"

beforeAll(provideResizeObserver)

// The crash handler the dialogs register, called here as the crash reporting would call it.
const crash = vi.hoisted(() => ({ handler: null as ((error: unknown) => void) | null }))
vi.mock("./crash", async (original) => ({
  ...(await original<typeof import("./crash")>()),
  setCrashHandler: (handler: ((error: unknown) => void) | null) => {
    crash.handler = handler
  },
}))

let stores: FakeStores | undefined
let shell: FakeShell | undefined
afterEach(() => {
  cleanup()
  stores?.uninstall()
  shell?.uninstall()
  stores = undefined
  shell = undefined
  forgetStores()
  vi.useRealTimers()
  vi.restoreAllMocks()
})

describe("the layout provider", () => {
  let layout: LayoutValue
  function Capture() {
    layout = useLayout()
    return null
  }
  const mount = () =>
    render(
      <LayoutProvider>
        <Capture />
        <Dock />
        <DockPanelHosts contents={{ explorer: <Counter name="explorer" />, editor: <Counter name="editor" /> }} />
      </LayoutProvider>,
    )

  let mounts = 0
  function Counter({ name }: { name: string }) {
    const [count, setCount] = useState(0)
    useEffect(() => {
      mounts += 1
    }, [])
    return (
      <button type="button" data-testid={`content-${name}`} onClick={() => setCount(count + 1)}>
        {count}
      </button>
    )
  }

  const stored = (tree: LayoutNode, extra: object = {}) => ({ "layout.json": { "workspace-layout": { version: 2, tree, hidden: [], sizes: {}, ...extra } } })
  const explorerRight: LayoutNode = { type: "split", dir: "row", size: 100, children: [{ type: "leaf", panel: "editor", size: 70 }, { type: "leaf", panel: "explorer", size: 30 }] }

  it("outside the provider useLayout throws", () => {
    vi.spyOn(console, "error").mockImplementation(() => {})
    expect(() => render(<Capture />)).toThrow("useLayout must be used within a LayoutProvider")
  })

  it("loads the stored layout without writing it back, and writes later changes after 300 ms", async () => {
    stores = installFakeStores(stored(explorerRight))
    mount()
    await vi.waitFor(() => expect(layout.tree).toEqual(explorerRight))
    expect(stores.loads).toEqual([{ name: "layout.json", autoSave: false }])
    await new Promise((resolve) => setTimeout(resolve, 400))
    expect(stores.operations.filter(([operation]) => operation === "set")).toEqual([])
    act(() => layout.toggleHidden("explorer"))
    await vi.waitFor(() => expect(stores!.value("layout.json", "workspace-layout")).toEqual({ version: 2, tree: explorerRight, hidden: ["explorer"], sizes: {} }), { timeout: 10_000 })
    expect(stores.operations.at(-1)).toEqual(["save", "layout.json"])
  }, 15_000)

  it("an unreadable layout gives the default", async () => {
    stores = installFakeStores(stored(explorerRight))
    stores.fail("layout.json", "get")
    mount()
    await new Promise((resolve) => setTimeout(resolve, 50))
    expect(layout.tree).toEqual(defaultLayoutTree)
  })

  it("hides, maximises and restores, with the hidden explorer's space drawn for the editor", async () => {
    mount()
    expect(layout.renderTree).toEqual(defaultLayoutTree)
    act(() => layout.toggleHidden("explorer"))
    expect(layout.isHidden("explorer")).toBe(true)
    expect(layout.renderTree).toEqual({ type: "leaf", panel: "editor", size: 100 })
    // The editor cannot be hidden.
    act(() => layout.toggleHidden("editor"))
    expect(layout.hidden).toEqual(["explorer"])
    // Maximising a hidden panel shows it again.
    act(() => layout.toggleMaximized("explorer"))
    expect(layout.maximized).toBe("explorer")
    expect(layout.hidden).toEqual([])
    act(() => layout.toggleHidden("explorer"))
    expect(layout.maximized).toBeNull()
    act(() => layout.toggleHidden("explorer"))
    act(() => layout.toggleMaximized("editor"))
    expect(layout.renderTree).toEqual({ type: "leaf", panel: "editor", size: 100 })
    act(() => layout.toggleMaximized("editor"))
    expect(layout.maximized).toBeNull()
    expect(layout.renderTree).toEqual(defaultLayoutTree)
  })

  it("a stored layout with the explorer hidden draws the editor alone", async () => {
    stores = installFakeStores(stored({ type: "leaf", panel: "explorer", size: 100 }, { hidden: ["explorer"] }))
    mount()
    await vi.waitFor(() => expect(layout.hidden).toEqual(["explorer"]))
    expect(layout.renderTree).toEqual({ type: "leaf", panel: "editor", size: 100 })
    expect(document.querySelector('[data-dock-slot="editor"] [data-panel-host="editor"]')).not.toBeNull()
    expect(document.querySelector('[data-dock-slot="explorer"]')).toBeNull()
  })

  it("keeps the panels' contents mounted while they hide and come back", async () => {
    mounts = 0
    mount()
    fireEvent.click(screen.getByTestId("content-explorer"))
    expect(screen.getByTestId("content-explorer").textContent).toBe("1")
    act(() => layout.toggleHidden("explorer"))
    expect(screen.queryByTestId("content-explorer")).toBeNull()
    act(() => layout.toggleHidden("explorer"))
    expect(screen.getByTestId("content-explorer").textContent).toBe("1")
    act(() => layout.toggleMaximized("editor"))
    act(() => layout.toggleMaximized("editor"))
    expect(mounts).toBe(2)
  })

  it("Escape while editing restores the layout from before editing; saving keeps it", async () => {
    mount()
    act(() => layout.startEditing())
    expect(layout.editing).toBe(true)
    act(() => layout.toggleHidden("explorer"))
    act(() => layout.toggleMaximized("editor"))
    fireEvent.keyDown(window, { key: "Escape" })
    expect(layout.editing).toBe(false)
    expect(layout.hidden).toEqual([])
    expect(layout.maximized).toBeNull()
    act(() => layout.startEditing())
    act(() => layout.toggleHidden("explorer"))
    act(() => layout.saveEditing())
    fireEvent.keyDown(window, { key: "Escape" })
    expect(layout.hidden).toEqual(["explorer"])
  })

  it("a panel drag needs editing mode, the primary button and 10 px of movement", async () => {
    mount()
    const press = { button: 0, clientX: 100, clientY: 100 }
    act(() => layout.startPanelDrag("explorer", press))
    expect(document.body.classList.contains("layout-dragging")).toBe(false)
    act(() => layout.startEditing())
    act(() => layout.startPanelDrag("explorer", { ...press, button: 2 }))
    expect(document.body.classList.contains("layout-dragging")).toBe(false)
    act(() => layout.startPanelDrag("explorer", press))
    expect(document.body.classList.contains("layout-dragging")).toBe(true)
    fireEvent.pointerMove(window, { clientX: 105, clientY: 104 })
    expect(layout.drag).toBeNull()
    fireEvent.pointerMove(window, { clientX: 120, clientY: 100 })
    expect(layout.drag).toMatchObject({ panel: "explorer", x: 120, y: 100 })
    fireEvent.pointerUp(window)
    expect(layout.drag).toBeNull()
    expect(document.body.classList.contains("layout-dragging")).toBe(false)
  })
})

describe("the application dialogs", () => {
  let modals: AppModalsValue
  let state: AppModalsState
  function Capture() {
    modals = useAppModals()
    state = useAppModalsState()
    return null
  }
  const mount = (signedIn = false) =>
    render(
      <ThemeProvider initialTheme="light">
        <NotificationProvider>
          <AppModalsProvider signedIn={signedIn} accountPanel={<p>Account panel</p>}>
            <Capture />
          </AppModalsProvider>
        </NotificationProvider>
      </ThemeProvider>,
    )

  it("opens About over Settings from the menu; closing About leaves Settings open", async () => {
    stores = installFakeStores()
    shell = stores.shell
    mount()
    act(() => modals.openSettings("appearance"))
    await vi.waitFor(() => expect(shell!.calls.filter((call) => call.command === "plugin:event|listen")).toHaveLength(4))
    act(() => shell!.emit("menu:about"))
    expect(state.aboutOpen).toBe(true)
    expect(state.settingsSection).toBe("appearance")
    fireEvent.keyDown(window, { key: "Escape" })
    expect(state.aboutOpen).toBe(false)
    expect(state.settingsSection).toBe("appearance")
  })

  it.each([
    { signedIn: false, requested: "account" as const, shown: "Appearance", sections: ["Appearance"] },
    { signedIn: true, requested: "account" as const, shown: "Account", sections: ["Account", "Appearance"] },
    { signedIn: true, requested: "appearance" as const, shown: "Appearance", sections: ["Account", "Appearance"] },
  ])("Settings asked for $requested (signed in: $signedIn) shows $shown", async ({ signedIn, requested, shown, sections }) => {
    mount(signedIn)
    act(() => modals.openSettings(requested))
    const dialog = await screen.findByRole("dialog")
    expect(dialog.querySelector("h2")?.textContent).toBe(shown)
    expect([...dialog.querySelectorAll("nav button")].map((button) => button.textContent)).toEqual(sections)
  })

  it("the Appearance toggle switches the theme", async () => {
    mount()
    act(() => modals.openSettings())
    fireEvent.click(await screen.findByRole("switch", { name: "Dark mode" }))
    expect(document.documentElement.dataset.theme).toBe("dark")
    expect(screen.getByRole("switch", { name: "Dark mode" }).getAttribute("aria-checked")).toBe("true")
  })

  it("a crash after mount offers Report issue, which opens the issue form after a feature request", async () => {
    mount()
    act(() => modals.openRequest("request_feature"))
    expect(state.feedback).toEqual({ open: true, request: "request_feature" })
    act(() => state.closeFeedback())
    act(() => crash.handler!(new Error("crash")))
    expect(screen.getByRole("status").textContent).toContain("Something went wrong")
    expect(screen.getByRole("status").textContent).toContain("If it keeps happening, let us know.")
    fireEvent.click(screen.getByRole("button", { name: "Report issue" }))
    expect(state.feedback).toEqual({ open: true, request: "report_issue" })
    cleanup()
    expect(crash.handler).toBeNull()
  })

  it("outside the provider useAppModals throws", () => {
    vi.spyOn(console, "error").mockImplementation(() => {})
    function Bare() {
      useAppModals()
      return null
    }
    expect(() => render(<Bare />)).toThrow("useAppModals must be used within an AppModalsProvider")
  })
})

describe("the error boundary", () => {
  function Thrower({ value }: { value: unknown }): null {
    throw value
  }
  const renderBroken = (value: unknown = new Error("broken"), reload?: () => void) =>
    render(
      <AppErrorBoundary reload={reload}>
        <Thrower value={value} />
      </AppErrorBoundary>,
    )

  it.each([
    { desc: "an Error", value: new Error("broken"), message: "broken" },
    { desc: "a thrown text", value: "plain text", message: "plain text" },
  ])("shows the reload screen for $desc and logs it", ({ value, message }) => {
    const error = vi.spyOn(console, "error").mockImplementation(() => {})
    renderBroken(value)
    expect(screen.getByRole("alert").textContent).toContain("Something went wrong")
    expect(screen.getByRole("alert").textContent).toContain("Reload to keep working. Your documents are saved on disk.")
    const logged = error.mock.calls.find((call) => call[0] === "The app failed to render:")
    expect(logged?.[1]).toBeInstanceOf(Error)
    expect((logged?.[1] as Error).message).toBe(message)
    expect(typeof logged?.[2]).toBe("string")
  })

  it.each([
    { desc: "after saving the open documents", fails: false },
    { desc: "even when saving fails", fails: true },
  ])("Reload reloads $desc", async ({ fails }) => {
    const error = vi.spyOn(console, "error").mockImplementation(() => {})
    const order: string[] = []
    shell = installFakeShell({
      flush_documents: () => {
        order.push("flush")
        if (fails) throw new Error("The document task failed: gone")
      },
    })
    const reload = vi.fn(() => order.push("reload"))
    renderBroken(undefined, reload)
    fireEvent.click(screen.getByRole("button", { name: "Reload" }))
    await vi.waitFor(() => expect(reload).toHaveBeenCalledTimes(1))
    expect(order).toEqual(["flush", "reload"])
    if (fails) expect(error).toHaveBeenCalledWith("Couldn't save the open documents before reloading:", "The document task failed: gone")
  })

  it("Reload outside the shell still reloads", async () => {
    vi.spyOn(console, "error").mockImplementation(() => {})
    const reload = vi.fn()
    renderBroken(undefined, reload)
    fireEvent.click(screen.getByRole("button", { name: "Reload" }))
    await vi.waitFor(() => expect(reload).toHaveBeenCalledTimes(1))
  })
})
