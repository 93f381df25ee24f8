import { afterAll, beforeAll, describe, expect, it } from "vitest"
import {
  cellBorderColors,
  colorPalette,
  expandPaletteClass,
  paletteBackgroundClasses,
  paletteColorHex,
  paletteCssColors,
  paletteTextClasses,
} from "./palette"
import { installPaletteStylesheet } from "./testing"

describe("colorPalette", () => {
  it("has the greys at three shades and six hues at four, each with its dark pair", () => {
    expect(colorPalette.map((swatch) => swatch.name)).toEqual([
      "Gray 200", "Gray 400", "Gray 600",
      ...["Red", "Orange", "Yellow", "Green", "Teal", "Blue"].flatMap((hue) => [200, 400, 600, 800].map((n) => `${hue} ${n}`)),
    ])
    expect(colorPalette[1]).toEqual({
      name: "Gray 400",
      hue: "gray",
      shade: 400,
      text: "text-gray-400 dark:text-gray-600",
      background: "bg-gray-400 dark:bg-gray-600",
      border: "border-gray-400 dark:border-gray-600",
    })
    expect(paletteTextClasses.size).toBe(27)
    expect(paletteBackgroundClasses.has("bg-teal-800")).toBe(true)
    expect([...cellBorderColors].slice(-3)).toEqual(["transparent", "border-main", "border-text"])
  })

  it.each([
    ["text-red-200", "text-red-200 dark:text-red-800"],
    ["bg-blue-600", "bg-blue-600 dark:bg-blue-400"],
    ["border-gray-200", "border-gray-200 dark:border-gray-800"],
    ["text-gray-800", "text-gray-800"],
    ["text-purple-400", "text-purple-400"],
  ])("expands %s to %j", (className, expected) => {
    expect(expandPaletteClass(className)).toBe(expected)
  })

  it("gives CSS colours for both themes", () => {
    expect(paletteCssColors("bg-red-200")).toEqual({ light: "var(--color-red-200)", dark: "var(--color-red-800)" })
    expect(paletteCssColors("border-teal-400")).toEqual({ light: "var(--color-teal-400)", dark: "var(--color-teal-600)" })
    expect(paletteCssColors("text-purple-500")).toEqual({ light: "var(--color-purple-500)", dark: "var(--color-purple-500)" })
  })
})

describe("paletteColorHex with the stylesheet's values", () => {
  let removeStylesheet: () => void
  beforeAll(() => {
    removeStylesheet = installPaletteStylesheet()
  })
  afterAll(() => removeStylesheet())

  it.each([
    ["text-red-400", "F87171"],
    ["bg-gray-200 dark:bg-gray-800", "E5E7EB"],
    ["pm-cell border-blue-800", "1E40AF"],
    ["text-purple-400 text-red-400", "F87171"],
    ["text-main", null],
    ["", null],
  ])("reads %j as %j", (classList, expected) => {
    expect(paletteColorHex(classList)).toBe(expected)
  })

  it("gives null when the property is not a six-digit hex colour", () => {
    document.documentElement.style.setProperty("--color-red-400", "oklch(70% 0.19 22)")
    try {
      expect(paletteColorHex("text-red-400")).toBeNull()
    } finally {
      document.documentElement.style.removeProperty("--color-red-400")
    }
  })

  it("defines every swatch and its dark pair", () => {
    for (const swatch of colorPalette) {
      for (const shade of [swatch.shade, 1000 - swatch.shade]) {
        expect(paletteColorHex(`text-${swatch.hue}-${shade}`), `${swatch.hue}-${shade}`).toMatch(/^[0-9A-F]{6}$/)
      }
    }
  })

  // The Word reader's colour rules: the nearest swatch of the kind within an RGB distance of 110, the
  // later one on equal distance; greyish text whose largest channel is below 96 is the default text
  // colour, a greyish background whose smallest channel is above 240 no background; the border colours
  // 131316 and D1D1D6 stand for the text colour and the table's own border.
  type Kind = "text" | "bg" | "border"
  function channels(hex: string): number[] {
    return [0, 2, 4].map((at) => Number.parseInt(hex.slice(at, at + 2), 16))
  }
  function readBack(hex: string, kind: Kind): string | null {
    const rgb = channels(hex)
    const greyish = Math.max(...rgb) - Math.min(...rgb) < 24
    if (kind === "text" && greyish && Math.max(...rgb) < 96) return null
    if (kind === "bg" && greyish && Math.min(...rgb) > 240) return null
    if (kind === "border" && hex === "131316") return "border-text"
    if (kind === "border" && hex === "D1D1D6") return "border-main"
    let best: string | null = null
    let bestDistance = Infinity
    for (const swatch of colorPalette) {
      const className = `${kind}-${swatch.hue}-${swatch.shade}`
      const other = channels(paletteColorHex(className)!)
      const distance = Math.hypot(...rgb.map((value, i) => value - other[i]))
      if (distance <= 110 && distance <= bestDistance) {
        best = className
        bestDistance = distance
      }
    }
    return best
  }

  it.each(colorPalette.flatMap((swatch) => (["text", "bg", "border"] as const).map((kind) => `${kind}-${swatch.hue}-${swatch.shade}`)))(
    "%s survives a Word round trip",
    (className) => {
      expect(readBack(paletteColorHex(className)!, className.split("-")[0] as Kind)).toBe(className)
    },
  )
})
