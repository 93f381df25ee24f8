import { act, cleanup, fireEvent, render, screen } from "@testing-library/react"
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest"
import { LayoutProvider, useLayout, type LayoutValue } from "../shell/layout"
import { provideResizeObserver } from "../shell/testing/layout"
import { MainArea } from "./MainArea"
import { TabViewsProvider, ViewModeContext } from "./tabViews"
import { ViewModeToggle } from "./ViewModeToggle"
import { useWindows, WindowsProvider, type WindowsValue } from "./WindowsProvider"

provideResizeObserver()

let current: WindowsValue
let layout: LayoutValue
function Probe() {
  current = useWindows()
  layout = useLayout()
  return null
}

// Tabs are 100 px wide with 10 px between them, in strip order.
beforeEach(() => {
  vi.spyOn(HTMLElement.prototype, "getBoundingClientRect").mockImplementation(function (this: HTMLElement) {
    const tabs = [...document.querySelectorAll("[role=tab]")]
    const left = tabs.indexOf(this) * 110
    return { left, right: left + 100, width: 100, top: 0, bottom: 32, height: 32, x: left, y: 0, toJSON: () => ({}) } as DOMRect
  })
})

afterEach(() => {
  cleanup()
  vi.restoreAllMocks()
})

function show(...paths: string[]) {
  render(
    <LayoutProvider>
      <WindowsProvider>
        <TabViewsProvider views={{ DocumentWindow: ({ path }) => <p>editing {path}</p>, EmptyState: () => <p>Nothing open</p> }}>
          <MainArea />
        </TabViewsProvider>
        <Probe />
      </WindowsProvider>
    </LayoutProvider>,
  )
  act(() => paths.forEach((path) => current.openFile(path, path.slice(path.lastIndexOf("/") + 1))))
}

// By attributes and texts: role queries are slow in jsdom.
const tabOf = (name: string) => document.querySelector<HTMLElement>(`[data-tab-id="/p/${name}.vellor"]`)!
const tabNames = () => [...document.querySelectorAll("[role=tab]")].map((tab) => tab.getAttribute("data-tab-id"))

describe("MainArea", () => {
  it("shows the empty state without tabs, and keeps every tab's content mounted with only the active one shown", () => {
    show()
    expect(screen.getByText("Nothing open")).toBeDefined()
    act(() => ["/p/a.vellor", "/p/b.pdf", "/p/c.zip"].forEach((path) => current.openFile(path, path.slice(3))))
    const contents = [...document.querySelectorAll<HTMLElement>("[data-tab-content]")]
    expect(contents.map((content) => [content.dataset.tabContent, content.hidden])).toEqual([
      ["/p/c.zip", false],
      ["/p/b.pdf", true],
      ["/p/a.vellor", true],
    ])
    expect(screen.getByText("editing /p/a.vellor")).toBeDefined()
    expect(screen.getByText("Unsupported file type")).toBeDefined()
    expect(document.querySelector('[data-placeholder="PDF"]')).not.toBeNull()
  })

  it("activates a tab on a click, closes one with its close button without activating it, and moves with the arrows", () => {
    show("/p/A.vellor", "/p/B.vellor", "/p/C.vellor")
    fireEvent.click(tabOf("A"))
    expect(current.activeId).toBe("/p/A.vellor")
    fireEvent.click(tabOf("B").querySelector<HTMLElement>('button[title="Close window"]')!)
    expect([tabNames(), current.activeId]).toEqual([["/p/C.vellor", "/p/A.vellor"], "/p/A.vellor"])
    fireEvent.keyDown(document.querySelector("[role=tablist]")!, { key: "ArrowRight" })
    expect(current.activeId).toBe("/p/C.vellor")
    expect(document.activeElement?.getAttribute("data-tab-id")).toBe("/p/C.vellor")
    expect(screen.getAllByRole("tab").map((tab) => tab.tabIndex)).toEqual([0, -1])
  })

  it("reorders by dragging past a neighbour's centre after the settle, and the click that ends the drag does not activate", async () => {
    show("/p/A.vellor", "/p/B.vellor", "/p/C.vellor")
    const first = tabOf("C")
    fireEvent.pointerDown(first, { button: 0, clientX: 50, pointerId: 1 })
    fireEvent.pointerMove(first, { clientX: 53, pointerId: 1 })
    expect(first.style.transform).toBe("translateX(0px)")
    fireEvent.pointerMove(first, { clientX: 175, pointerId: 1 })
    expect(first.style.transform).toBe("translateX(125px)")
    expect(tabOf("B").style.transform).toBe("translateX(-110px)")
    fireEvent.pointerUp(first, { clientX: 175, pointerId: 1 })
    fireEvent.click(tabOf("C"))
    expect(tabNames()).toEqual(["/p/C.vellor", "/p/B.vellor", "/p/A.vellor"])
    await vi.waitFor(() => expect(tabNames()).toEqual(["/p/B.vellor", "/p/C.vellor", "/p/A.vellor"]))
    fireEvent.click(tabOf("A"))
    expect(current.activeId).toBe("/p/A.vellor")
  })

  it("a drag released at its old place changes nothing", () => {
    show("/p/A.vellor", "/p/B.vellor")
    const tab = tabOf("B")
    fireEvent.pointerDown(tab, { button: 0, clientX: 50, pointerId: 1 })
    fireEvent.pointerMove(tab, { clientX: 90, pointerId: 1 })
    fireEvent.pointerUp(tab, { clientX: 90, pointerId: 1 })
    expect(tabNames()).toEqual(["/p/B.vellor", "/p/A.vellor"])
    expect(tab.style.transform).toBe("translateX(0px)")
  })

  it("leaves the strip's place empty while the editor panel is maximised", () => {
    show("/p/A.vellor")
    expect(tabNames()).toEqual(["/p/A.vellor"])
    act(() => layout.toggleMaximized("editor"))
    expect(tabNames()).toEqual([])
    expect(document.querySelector('[data-slot="tab-strip-space"]')).not.toBeNull()
    act(() => layout.toggleMaximized("editor"))
    expect(tabNames()).toEqual(["/p/A.vellor"])
  })

  it("closes the active tab or all tabs from the window actions menu", () => {
    show("/p/A.vellor", "/p/B.vellor")
    fireEvent.click(document.querySelector<HTMLElement>('[aria-label="Window actions"]')!)
    fireEvent.click(screen.getByText("Close tab"))
    expect(tabNames()).toEqual(["/p/A.vellor"])
    fireEvent.click(document.querySelector<HTMLElement>('[aria-label="Window actions"]')!)
    fireEvent.click(screen.getByText("Close all"))
    expect(screen.getByText("Nothing open")).toBeDefined()
  })
})

describe("ViewModeToggle", () => {
  it.each([
    [true, "/p/a.vellor", "Pageless", false],
    [false, "/p/a.vellor", "Page View", false],
    [false, null, "Page View", true],
  ])("in page view %s with %s reads %s", (isPageView, activePath, label, disabled) => {
    const toggleViewMode = vi.fn()
    render(
      <ViewModeContext.Provider value={{ isPageView, activePath, toggleViewMode }}>
        <ViewModeToggle />
      </ViewModeContext.Provider>,
    )
    const button = screen.getByText(label).closest("button")!
    expect(button.disabled).toBe(disabled)
    fireEvent.click(button)
    expect(toggleViewMode).toHaveBeenCalledTimes(disabled ? 0 : 1)
  })
})
