/** A grid of colour swatches: "Default" and the palette's colours, for text, highlights and table cells. */
import type { CSSProperties } from "react"
import { colorPalette, paletteCssColors } from "../document"
import { cn } from "../shell/cn"
import { Icon } from "../shell/Icon"

export interface ColorSwatch {
  readonly name: string
  /** The stored class, or null for "Default". */
  readonly value: string | null
  /** The classes that paint the swatch. */
  readonly className: string
  /** The CSS colour that paints it, where no palette class does ("transparent", "currentColor"). */
  readonly color?: string
}

const firstClass = (pair: string) => pair.split(" ")[0]

export const textColorSwatches: readonly ColorSwatch[] = [
  { name: "Default", value: null, className: "text-gray-400" },
  ...colorPalette.map((swatch) => ({ name: swatch.name, value: firstClass(swatch.text), className: swatch.background })),
]

export const highlightColorSwatches: readonly ColorSwatch[] = [
  { name: "Default", value: null, className: "text-gray-400" },
  ...colorPalette.map((swatch) => ({ name: swatch.name, value: firstClass(swatch.background), className: swatch.background })),
]

/** The CSS colour of the class that paints a swatch ("bg-red-400" and the like), gray 300 otherwise. */
export function swatchColor(className: string): string {
  const first = firstClass(className)
  return /^(?:bg|text|border)-[a-z]+-\d+/.test(first) ? paletteCssColors(first.replace(/\/\d+$/, "")).light : "var(--color-gray-300)"
}

function shadeOf(className: string): number {
  return Number(/-(\d+)(?:\s|$)/.exec(firstClass(className))?.[1] ?? 0)
}

export interface SwatchPickerProps {
  readonly swatches: readonly ColorSwatch[]
  /** The selected value; undefined when nothing is selected (mixed colours). */
  readonly selectedValue: string | null | undefined
  readonly onChange: (value: string | null) => void
}

export function SwatchPicker({ swatches, selectedValue, onChange }: SwatchPickerProps) {
  return (
    <div className="grid grid-cols-4 gap-1.5 p-2" onMouseDown={(event) => event.preventDefault()} data-floating-menu="">
      {swatches.map((swatch) => {
        const selected = selectedValue !== undefined && swatch.value === selectedValue
        const color = swatch.color ?? swatchColor(swatch.className)
        const empty = swatch.value === null || color === "transparent"
        const style = { "--swatch-outline": color === "transparent" ? swatchColor(swatch.className) : color, backgroundColor: empty ? undefined : color } as CSSProperties
        return (
          <button
            key={swatch.name}
            type="button"
            aria-label={swatch.name}
            title={swatch.name}
            aria-pressed={selectedValue !== undefined ? selected : undefined}
            style={style}
            className="flex size-6 items-center justify-center rounded-full outline-offset-2 hover:outline-2 hover:outline-[var(--swatch-outline)] focus-visible:outline-2 focus-visible:outline-[var(--swatch-outline)]"
            onClick={() => onChange(swatch.value)}
          >
            {empty && <Icon name="slash-circle" size={24} className="text-gray-400" />}
            {selected && !empty && <Icon name="check-bold" size={14} className={cn(shadeOf(swatch.className) >= 600 ? "text-white" : "text-black")} />}
            {!selected && !empty && <span className="sr-only">{swatch.name}</span>}
          </button>
        )
      })}
    </div>
  )
}
