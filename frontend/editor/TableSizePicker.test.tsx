import { cleanup, fireEvent, render, screen } from "@testing-library/react"
import { afterEach, describe, expect, it, vi } from "vitest"
import type { TableSize } from "./blockCommands"
import { provideResizeObserver } from "../shell/testing/layout"
import { TableSizePicker } from "./TableSizePicker"

provideResizeObserver()
afterEach(cleanup)

function picker(size: TableSize = { rows: 1, columns: 1 }) {
  const onSelect = vi.fn()
  const onChange = vi.fn()
  render(<TableSizePicker anchor={null} open size={size} onChange={onChange} onSelect={onSelect} />)
  return { onSelect, onChange }
}

describe("table size picker", () => {
  it.each([
    ["12", { rows: 12, columns: 2 }],
    ["100000", { rows: 1000, columns: 2 }],
    ["abc", { rows: 1, columns: 2 }],
  ])("inserts the rows typed as %j on Enter", (typed, expected) => {
    const { onSelect } = picker({ rows: 1, columns: 2 })
    const field = screen.getByLabelText("Selected rows")
    fireEvent.change(field, { target: { value: typed } })
    fireEvent.keyDown(field, { key: "Enter" })
    expect(onSelect).toHaveBeenCalledWith(expected)
  })

  it("lights the grid up to the size, and a cell click inserts its size", () => {
    const { onSelect } = picker({ rows: 2, columns: 3 })
    const lit = screen.getAllByRole("button").filter((button) => button.className.includes("bg-blue-500"))
    expect(lit).toHaveLength(6)
    fireEvent.click(screen.getByLabelText("4 columns by 5 rows"))
    expect(onSelect).toHaveBeenCalledWith({ rows: 5, columns: 4 })
  })

  it("changes nothing for an emptied field, and restores it on leaving", () => {
    const { onChange } = picker({ rows: 3, columns: 2 })
    const field = screen.getByLabelText("Selected columns") as HTMLInputElement
    fireEvent.change(field, { target: { value: "" } })
    expect(onChange).not.toHaveBeenCalled()
    fireEvent.blur(field)
    expect(field.value).toBe("2")
  })
})
