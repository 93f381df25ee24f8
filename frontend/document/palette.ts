/**
 * The colour palette of text colours, highlight colours, and table cell colours and borders.
 *
 * Marks and cells store only the light class of a swatch ("text-red-400"); rendering expands it to its
 * pair with the dark-theme class. The colour values themselves are the stylesheet's custom properties
 * "--color-<hue>-<shade>" (`palette.css`), so exports follow the live theme.
 */

/** One swatch: its display name and the class pairs for text, background and border. */
export interface PaletteSwatch {
  readonly name: string
  readonly hue: string
  readonly shade: number
  readonly text: string
  readonly background: string
  readonly border: string
}

const hues: ReadonlyArray<readonly [string, readonly number[]]> = [
  ["Gray", [200, 400, 600]],
  ["Red", [200, 400, 600, 800]],
  ["Orange", [200, 400, 600, 800]],
  ["Yellow", [200, 400, 600, 800]],
  ["Green", [200, 400, 600, 800]],
  ["Teal", [200, 400, 600, 800]],
  ["Blue", [200, 400, 600, 800]],
]

function classPair(prefix: string, hue: string, shade: number): string {
  return `${prefix}-${hue}-${shade} dark:${prefix}-${hue}-${1000 - shade}`
}

/** The twenty-seven swatches in palette order: the three greys, then each hue at 200, 400, 600 and 800. */
export const colorPalette: readonly PaletteSwatch[] = hues.flatMap(([displayHue, shades]) =>
  shades.map((shade) => {
    const hue = displayHue.toLowerCase()
    return {
      name: `${displayHue} ${shade}`,
      hue,
      shade,
      text: classPair("text", hue, shade),
      background: classPair("bg", hue, shade),
      border: classPair("border", hue, shade),
    }
  }),
)

function firstClass(pair: string): string {
  return pair.slice(0, pair.indexOf(" "))
}

/** The stored text classes ("text-red-400"), in palette order. */
export const paletteTextClasses: ReadonlySet<string> = new Set(colorPalette.map((swatch) => firstClass(swatch.text)))

/** The stored background classes ("bg-red-400"), in palette order. */
export const paletteBackgroundClasses: ReadonlySet<string> = new Set(
  colorPalette.map((swatch) => firstClass(swatch.background)),
)

/** The stored border classes ("border-red-400"), in palette order. */
export const paletteBorderClasses: ReadonlySet<string> = new Set(colorPalette.map((swatch) => firstClass(swatch.border)))

/** Every colour a cell border may store: the border classes, then "transparent", "border-main" and "border-text". */
export const cellBorderColors: ReadonlySet<string> = new Set([
  ...paletteBorderClasses,
  "transparent",
  "border-main",
  "border-text",
])

const pairByClass: ReadonlyMap<string, string> = new Map(
  colorPalette.flatMap((swatch) =>
    [swatch.text, swatch.background, swatch.border].map((pair) => [firstClass(pair), pair] as const),
  ),
)

/** The class pair of a stored palette class ("text-red-400 dark:text-red-600"); any other class unchanged. */
export function expandPaletteClass(className: string): string {
  return pairByClass.get(className) ?? className
}

const colourClass = /^(?:text|bg|border)-([a-z]+-\d{2,3})$/
const hexColour = /^#([0-9a-fA-F]{6})$/

function rootCustomProperty(name: string): string {
  if (typeof document === "undefined") return ""
  return getComputedStyle(document.documentElement).getPropertyValue(name).trim()
}

/**
 * The six upper-case hex digits of the first colour class in `classList` ("text-red-400", "bg-…",
 * "border-…") whose custom property "--color-<hue>-<shade>" has a value on the root element; null when
 * that value is not "#" and six hex digits, or when no class qualifies.
 */
export function paletteColorHex(classList: string): string | null {
  for (const className of classList.split(/\s+/)) {
    const match = colourClass.exec(className)
    if (!match) continue
    const value = rootCustomProperty(`--color-${match[1]}`)
    if (!value) continue
    const hex = hexColour.exec(value)
    return hex ? hex[1].toUpperCase() : null
  }
  return null
}

function cssColorOf(className: string): string {
  return `var(--color-${className.replace(/^(?:text|bg|border)-/, "")})`
}

/** The CSS colours of a stored class in the light and the dark theme (the light one twice when it has no pair). */
export function paletteCssColors(className: string): { readonly light: string; readonly dark: string } {
  const pair = pairByClass.get(className)
  const light = cssColorOf(className)
  if (!pair) return { light, dark: light }
  return { light, dark: cssColorOf(pair.slice(pair.indexOf(" ") + "dark:".length + 1)) }
}
