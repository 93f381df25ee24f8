import { cleanup, render } from "@testing-library/react"
import { afterEach, describe, expect, it, vi } from "vitest"
import { Icon } from "./Icon"
import { iconNames, iconRegistry } from "./icons"

afterEach(cleanup)

describe("the icon set", () => {
  it("registers 172 distinct names, each with a drawing", () => {
    expect(iconNames).toHaveLength(172)
    expect(new Set(iconNames).size).toBe(172)
    expect(Object.keys(iconRegistry).sort()).toEqual([...iconNames].sort())
  })

  it.each(iconNames)("%s draws an inline vector image", (name) => {
    const { container } = render(<Icon name={name} className="text-red-500" />)
    const svg = container.querySelector("svg")
    expect(svg).not.toBeNull()
    expect(svg!.childElementCount).toBeGreaterThan(0)
    expect(svg!.getAttribute("class")).toContain("shrink-0")
    expect(svg!.getAttribute("class")).toContain("text-red-500")
    expect([16, 24]).toContain(Number(svg!.getAttribute("width")))
  })

  it("draws at the size asked for, else at its default", () => {
    const { container } = render(
      <>
        <Icon name="search" />
        <Icon name="search" size={14} />
        <Icon name="chevron-dropdown" />
      </>,
    )
    expect([...container.querySelectorAll("svg")].map((svg) => svg.getAttribute("width"))).toEqual(["24", "14", "16"])
  })

  it("defaults four icons to 16 pixels", () => {
    expect(iconNames.filter((name) => iconRegistry[name].defaultSize === 16)).toHaveLength(4)
  })

  it("warns about an unknown name and draws nothing", () => {
    const warn = vi.spyOn(console, "warn").mockImplementation(() => {})
    const { container } = render(<Icon name="no-such-icon" />)
    expect(container.innerHTML).toBe("")
    expect(warn).toHaveBeenCalledWith(expect.stringContaining("no-such-icon"))
    warn.mockRestore()
  })

  it("gives each cut-out drawing its own mask", () => {
    const { container } = render(
      <>
        <Icon name="check-circle-filled" />
        <Icon name="check-circle-filled" />
      </>,
    )
    const ids = [...container.querySelectorAll("mask")].map((mask) => mask.id)
    expect(new Set(ids).size).toBe(2)
  })
})
