/** The program's own attributes of table cells: a background colour and a border record per side. */
import type { CellAttributes, MutableAttrs } from "prosemirror-tables"
import { expandPaletteClass, paletteCssColors, paletteBorderClasses } from "./palette"

export type CellBorderStyle = "solid" | "dashed" | "dotted" | "double"

/**
 * One side's border: `color` is a palette border class, "transparent", "border-main" (the table's own
 * border colour) or "border-text" (the current text colour); `width` in pixels, 0 or more; an absent
 * `style` means "solid".
 */
export interface CellBorder {
  readonly color: string
  readonly width: number
  readonly style?: CellBorderStyle
}

export type CellSide = "top" | "right" | "bottom" | "left"

/** The cell attribute of each side, in the order the cell lists them. */
export const cellBorderAttributes: ReadonlyArray<readonly [CellSide, string]> = [
  ["top", "borderTop"],
  ["right", "borderRight"],
  ["bottom", "borderBottom"],
  ["left", "borderLeft"],
]

const borderStyles: ReadonlySet<string> = new Set(["solid", "dashed", "dotted", "double"])

/** The widest and tallest a merged cell may be, in columns or rows: the table code allocates per place. */
export const maxCellSpan = 1000

/** A cell span as a whole number from 1 to `maxCellSpan`; 1 for anything that is no number. */
export function boundSpan(value: unknown): number {
  return typeof value === "number" && Number.isFinite(value) ? Math.min(Math.max(Math.trunc(value), 1), maxCellSpan) : 1
}

/** Whether `value` is a border record: a non-empty colour, a finite width of 0 or more, a known style. */
export function isCellBorder(value: unknown): value is CellBorder {
  if (typeof value !== "object" || value === null) return false
  const { color, width, style } = value as Record<string, unknown>
  return (
    typeof color === "string" &&
    color !== "" &&
    typeof width === "number" &&
    Number.isFinite(width) &&
    width >= 0 &&
    (style === undefined || (typeof style === "string" && borderStyles.has(style)))
  )
}

function borderColors(color: string): { readonly light: string; readonly dark: string } {
  if (color === "border-main") return { light: "var(--pm-table-border-color)", dark: "var(--pm-table-border-color)" }
  if (color === "border-text") return { light: "currentColor", dark: "currentColor" }
  if (paletteBorderClasses.has(color)) return paletteCssColors(color)
  return { light: color, dark: color }
}

function appendClass(attrs: MutableAttrs, className: string): void {
  const present = typeof attrs.class === "string" ? attrs.class.split(/\s+/).filter(Boolean) : []
  for (const name of className.split(/\s+/)) if (!present.includes(name)) present.push(name)
  attrs.class = present.join(" ")
}

function appendStyle(attrs: MutableAttrs, style: string): void {
  attrs.style = (typeof attrs.style === "string" ? attrs.style : "") + style
}

function readBorder(dom: HTMLElement, side: CellSide): CellBorder | null {
  const text = dom.getAttribute(`data-border-${side}`)
  if (!text) return null
  const [widthText, color = "", style = "solid"] = text.split("|")
  const width = widthText.trim() === "" ? Number.NaN : Number(widthText)
  const border = { color, width, style: (style || "solid") as CellBorderStyle }
  return isCellBorder(border) ? border : null
}

function writeBorder(side: CellSide, value: unknown, attrs: MutableAttrs): void {
  if (!isCellBorder(value)) return
  const style = value.style ?? "solid"
  const { light, dark } = borderColors(value.color)
  const name = `--cell-border-${side}`
  attrs[`data-border-${side}`] = `${value.width}|${value.color}|${style}`
  appendStyle(
    attrs,
    `${name}: ${value.width}px ${style} var(${name}-color);` +
      `${name}-light: ${light};${name}-dark: ${dark};${name}-width: ${value.width}px;`,
  )
}

/** The extra cell attributes handed to the table package: `backgroundColor` and the four borders. */
export const tableCellAttributes: Record<string, CellAttributes> = {
  backgroundColor: {
    default: null,
    getFromDOM: (dom) => dom.getAttribute("data-background-color") || null,
    setDOMAttr: (value, attrs) => {
      if (typeof value !== "string" || value === "") return
      attrs["data-background-color"] = value
      appendClass(attrs, expandPaletteClass(value))
    },
  },
  ...Object.fromEntries(
    cellBorderAttributes.map(([side, attribute]): [string, CellAttributes] => [
      attribute,
      {
        default: null,
        getFromDOM: (dom) => readBorder(dom, side),
        setDOMAttr: (value, attrs) => writeBorder(side, value, attrs),
      },
    ]),
  ),
}
