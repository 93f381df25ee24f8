import { cleanup, fireEvent, render, screen, within } from "@testing-library/react"
import { afterEach, describe, expect, it } from "vitest"
import { ChordKeys, intoColumns, ShortcutsDialog } from "./ShortcutsDialog"
import { provideResizeObserver } from "./testing/layout"

provideResizeObserver()
afterEach(cleanup)

const actions = () => [...document.querySelectorAll("[data-shortcut]")].map((row) => row.firstElementChild!.textContent)

describe("ShortcutsDialog", () => {
  it("lists every group under its title, with the search field focused", () => {
    render(<ShortcutsDialog isOpen onClose={() => {}} />)
    expect(document.activeElement).toBe(screen.getByRole("searchbox", { name: "Search for shortcuts…" }))
    expect(screen.getAllByRole("region").map((section) => section.getAttribute("aria-label"))).toEqual(["General", "File explorer", "Editor"])
    expect(actions()).toHaveLength(40)
    expect(screen.getByRole("tab", { name: "All" }).getAttribute("aria-selected")).toBe("true")
  })

  it("finds the five entries for “tab”", () => {
    render(<ShortcutsDialog isOpen onClose={() => {}} />)
    fireEvent.change(screen.getByRole("searchbox"), { target: { value: "  TAB " } })
    expect(actions()).toEqual(["Close tab", "Show next tab", "Show previous tab", "Next table cell", "Previous table cell"])
    expect(screen.getAllByRole("region").map((section) => section.getAttribute("aria-label"))).toEqual(["General", "Editor"])
  })

  it("shows the editor's 14 entries in columns of 5, 5 and 4", () => {
    render(<ShortcutsDialog isOpen onClose={() => {}} />)
    fireEvent.click(screen.getByRole("tab", { name: "Editor" }))
    const columns = [...document.querySelectorAll("[data-shortcut-column]")].map((column) => column.querySelectorAll("[data-shortcut]").length)
    expect(columns).toEqual([5, 5, 4])
  })

  it("says when nothing matches in the chosen group", () => {
    render(<ShortcutsDialog isOpen onClose={() => {}} />)
    fireEvent.click(screen.getByRole("tab", { name: "File explorer" }))
    fireEvent.change(screen.getByRole("searchbox"), { target: { value: " bold " } })
    expect(screen.getByText("No shortcuts match “bold”")).toBeDefined()
  })

  it("shows both chords of redo", () => {
    render(<ShortcutsDialog isOpen onClose={() => {}} />)
    const row = document.querySelector("[data-shortcut=redo]") as HTMLElement
    expect([...within(row).getAllByText(/./, { selector: "kbd" })].map((key) => key.textContent)).toEqual(["Ctrl", "Shift", "Z", "Ctrl", "Y"])
  })

  it("closes from its close button", () => {
    let closed = 0
    render(<ShortcutsDialog isOpen onClose={() => (closed += 1)} />)
    fireEvent.click(screen.getByRole("button", { name: "Close" }))
    expect(closed).toBe(1)
  })
})

describe("chord display in lists", () => {
  it.each([
    ["linux", "Ctrl+Shift+N"],
    ["macos", "⌘⇧N"],
  ] as const)("on %s: %s", (os, text) => {
    const { container } = render(<ChordKeys chord={{ key: "n", mod: true, shift: true }} os={os} />)
    expect(container.textContent).toBe(text)
  })

  it("splits n entries into columns of ceil(n / 3)", () => {
    expect(intoColumns([1, 2, 3, 4, 5, 6, 7]).map((column) => column.length)).toEqual([3, 3, 1])
    expect(intoColumns([1]).map((column) => column.length)).toEqual([1, 0, 0])
  })
})
