import { act, cleanup, fireEvent, render, screen } from "@testing-library/react"
import { afterEach, describe, expect, it, vi } from "vitest"
import { Badge } from "./Badge"
import { Button } from "./Button"
import { Dropdown } from "./Dropdown"
import { KeyHint } from "./KeyHint"
import { Modal } from "./Modal"
import { scrollThumb } from "./scrollThumb"
import { SearchInput } from "./SearchInput"
import { Select } from "./Select"
import { provideResizeObserver } from "./testing/layout"
import { Toggle } from "./Toggle"
import { Tooltip, tooltipPosition } from "./Tooltip"

provideResizeObserver()

afterEach(() => {
  cleanup()
  vi.useRealTimers()
})

describe("Button", () => {
  it("names an icon-only button by its title and makes it square", () => {
    render(<Button icon="setting" title="Settings" variant="transparent" size="s" />)
    const button = screen.getByRole("button", { name: "Settings" })
    expect(button.className).toContain("w-8")
    expect(button.getAttribute("type")).toBe("button")
    expect(button.querySelector("svg")!.getAttribute("width")).toBe("16")
  })

  it.each([
    ["xs", "h-6", "14"],
    ["s", "h-8", "16"],
    ["m", "h-10", "20"],
    ["l", "h-12", "24"],
  ] as const)("size %s is %s high with %s px icons", (size, height, icon) => {
    render(<Button icon="plus" size={size}>Add</Button>)
    const button = screen.getByRole("button", { name: "Add" })
    expect(button.className).toContain(height)
    expect(button.querySelector("svg")!.getAttribute("width")).toBe(icon)
  })

  it("is disabled while loading and shows the spinner after the label", () => {
    const onClick = vi.fn()
    render(
      <Button icon="download" loading onClick={onClick}>
        Install update
      </Button>,
    )
    const button = screen.getByRole("button", { name: "Install update" }) as HTMLButtonElement
    expect(button.disabled).toBe(true)
    expect(button.lastElementChild!.querySelector(".spinner-spoke")).not.toBeNull()
    expect(button.querySelectorAll("svg")).toHaveLength(1)
    fireEvent.click(button)
    expect(onClick).not.toHaveBeenCalled()
  })

  it("puts its icon after the label when asked", () => {
    render(
      <Button icon="arrow-right" iconPosition="right">
        Next
      </Button>,
    )
    const button = screen.getByRole("button", { name: "Next" })
    expect(button.firstElementChild!.textContent).toBe("Next")
  })
})

describe("Tooltip", () => {
  function Host({ delay }: { delay: number }) {
    return (
      <div data-testid="host">
        Hover me
        <Tooltip delay={delay}>Helpful</Tooltip>
      </div>
    )
  }

  it("never shows when the pointer leaves before the delay", () => {
    vi.useFakeTimers()
    render(<Host delay={500} />)
    fireEvent.mouseEnter(screen.getByTestId("host"))
    act(() => vi.advanceTimersByTime(400))
    fireEvent.mouseLeave(screen.getByTestId("host"))
    act(() => vi.advanceTimersByTime(1000))
    expect(screen.queryByRole("tooltip")).toBeNull()
  })

  it("shows after the delay and hides on a press", () => {
    vi.useFakeTimers()
    render(<Host delay={500} />)
    fireEvent.mouseEnter(screen.getByTestId("host"))
    act(() => vi.advanceTimersByTime(500))
    expect(screen.getByRole("tooltip").textContent).toBe("Helpful")
    fireEvent.pointerDown(screen.getByTestId("host"))
    expect(screen.queryByRole("tooltip")).toBeNull()
  })

  it("shows at once with no delay", () => {
    render(<Host delay={0} />)
    fireEvent.mouseEnter(screen.getByTestId("host"))
    expect(screen.getByRole("tooltip")).toBeDefined()
  })

  it.each([
    ["top", { left: 150, top: 92, transform: "translate(-50%, -100%)" }],
    ["bottom", { left: 150, top: 128, transform: "translateX(-50%)" }],
    ["bottom-right", { left: 200, top: 128, transform: "translateX(-100%)" }],
    ["left", { left: 92, top: 110, transform: "translate(-100%, -50%)" }],
    ["right", { left: 208, top: 110, transform: "translateY(-50%)" }],
  ] as const)("sits 8 px away on the %s", (orientation, position) => {
    const parent = { left: 100, top: 100, right: 200, bottom: 120, width: 100, height: 20 } as DOMRect
    expect(tooltipPosition(parent, orientation)).toEqual(position)
  })
})

describe("Modal", () => {
  function Dialog({ onClose, title = "Settings" }: { onClose: () => void; title?: string }) {
    return (
      <Modal isOpen onClose={onClose} title={title}>
        <p>Body of {title}</p>
      </Modal>
    )
  }

  it.each([
    [{}, true],
    [{ ctrlKey: true }, false],
    [{ metaKey: true }, false],
    [{ altKey: true }, false],
    [{ shiftKey: true }, false],
  ])("Escape with %j closes it: %s", (modifiers, closes) => {
    const onClose = vi.fn()
    render(<Dialog onClose={onClose} />)
    fireEvent.keyDown(window, { key: "Escape", ...modifiers })
    expect(onClose).toHaveBeenCalledTimes(closes ? 1 : 0)
  })

  it("closes on a press on the backdrop, not inside the dialog", () => {
    const onClose = vi.fn()
    render(<Dialog onClose={onClose} />)
    fireEvent.mouseDown(screen.getByText("Body of Settings"))
    fireEvent.mouseDown(screen.getByRole("dialog"))
    expect(onClose).not.toHaveBeenCalled()
    fireEvent.mouseDown(document.querySelector("[data-modal-backdrop]")!)
    expect(onClose).toHaveBeenCalledTimes(1)
  })

  it("closes only the dialog on top with Escape", () => {
    const below = vi.fn()
    const above = vi.fn()
    render(
      <>
        <Dialog onClose={below} title="Settings" />
        <Dialog onClose={above} title="About" />
      </>,
    )
    fireEvent.keyDown(window, { key: "Escape" })
    expect([below.mock.calls.length, above.mock.calls.length]).toEqual([0, 1])
  })

  it("stops the page scrolling while open and unmounts 200 ms after closing", () => {
    vi.useFakeTimers()
    const view = render(<Modal isOpen onClose={() => {}} title="T">x</Modal>)
    expect(document.body.style.overflow).toBe("hidden")
    view.rerender(<Modal isOpen={false} onClose={() => {}} title="T">x</Modal>)
    expect(screen.getByRole("dialog")).toBeDefined()
    act(() => vi.advanceTimersByTime(200))
    expect(screen.queryByRole("dialog")).toBeNull()
    expect(document.body.style.overflow).toBe("")
  })

  it("has a close button unless bare", () => {
    const onClose = vi.fn()
    const view = render(<Dialog onClose={onClose} />)
    fireEvent.click(screen.getByRole("button", { name: "Close" }))
    expect(onClose).toHaveBeenCalled()
    view.rerender(<Modal isOpen bare onClose={onClose}>bare</Modal>)
    expect(screen.queryByRole("button", { name: "Close" })).toBeNull()
  })
})

describe("scrollThumb", () => {
  it.each([
    [100, 400, 0, { length: 25, offset: 0, needed: true }],
    [100, 400, 300, { length: 25, offset: 75, needed: true }],
    [100, 400, 150, { length: 25, offset: 37.5, needed: true }],
    [100, 1000, 0, { length: 24, offset: 0, needed: true }],
    [100, 100, 0, { length: 0, offset: 0, needed: false }],
    [100, 60, 0, { length: 0, offset: 0, needed: false }],
  ])("visible %d of %d at %d", (visible, total, position, thumb) => {
    expect(scrollThumb(visible, total, position)).toEqual(thumb)
  })
})

describe("Dropdown", () => {
  it("toggles on a click on its toggle and closes on a press outside, telling both callbacks in order", () => {
    const calls: string[] = []
    render(
      <div>
        <p>outside</p>
        <Dropdown toggleContent={<span>Open menu</span>} isOpenChange={(open) => calls.push(`open ${open}`)} onClose={() => calls.push("closed")}>
          {(close) => (
            <button type="button" onClick={close}>
              Item
            </button>
          )}
        </Dropdown>
      </div>,
    )
    fireEvent.click(screen.getByText("Open menu"))
    expect(screen.getByRole("button", { name: "Item" })).toBeDefined()
    fireEvent.mouseDown(screen.getByRole("button", { name: "Item" }))
    expect(calls).toEqual(["open true"])
    fireEvent.mouseDown(screen.getByText("outside"))
    expect(calls).toEqual(["open true", "open false", "closed"])
  })

  it("is closed by its content through the close function", () => {
    const onClose = vi.fn()
    render(
      <Dropdown toggleContent="Menu" defaultOpen onClose={onClose}>
        {(close) => (
          <button type="button" onClick={close}>
            Pick
          </button>
        )}
      </Dropdown>,
    )
    fireEvent.click(screen.getByRole("button", { name: "Pick" }))
    expect(onClose).toHaveBeenCalledTimes(1)
  })
})

describe("small components", () => {
  it("Toggle asks for the opposite state", () => {
    const onChange = vi.fn()
    render(<Toggle checked label="Dark mode" onChange={onChange} />)
    const toggle = screen.getByRole("switch", { name: "Dark mode" })
    expect(toggle.getAttribute("aria-checked")).toBe("true")
    fireEvent.click(toggle)
    expect(onChange).toHaveBeenCalledWith(false)
  })

  it("Select lists its options as tabs and reports a new choice", () => {
    const onChange = vi.fn()
    render(<Select label="Shortcut groups" options={["All", { value: "general", label: "General" }, { value: "x", label: "Off", isDisabled: true }]} value="All" onChange={onChange} />)
    expect(screen.getByRole("tablist", { name: "Shortcut groups" })).toBeDefined()
    expect(screen.getByRole("tab", { name: "All" }).getAttribute("aria-selected")).toBe("true")
    expect((screen.getByRole("tab", { name: "Off" }) as HTMLButtonElement).disabled).toBe(true)
    fireEvent.click(screen.getByRole("tab", { name: "General" }))
    expect(onChange).toHaveBeenCalledWith("general")
  })

  it("SearchInput reports the text and offers Close only with onClose", () => {
    const onChange = vi.fn()
    const view = render(<SearchInput value="" onChange={onChange} placeholder="Search for shortcuts…" aria-label="Search for shortcuts…" />)
    fireEvent.change(screen.getByRole("searchbox"), { target: { value: "tab" } })
    expect(onChange).toHaveBeenCalledWith("tab")
    expect(screen.queryByRole("button", { name: "Close" })).toBeNull()
    view.rerender(<SearchInput value="" onChange={onChange} onClose={() => {}} />)
    expect(screen.getByRole("button", { name: "Close" })).toBeDefined()
  })

  it("Badge and KeyHint draw their content", () => {
    render(
      <>
        <Badge color="green" icon="check" text="Published" />
        <KeyHint>⌘</KeyHint>
      </>,
    )
    expect(screen.getByText("Published").parentElement!.className).toContain("bg-green-100")
    expect(screen.getByText("⌘").tagName).toBe("KBD")
  })
})
