import { useLayoutEffect, useRef, useState } from "react"
import { cn } from "./cn"

export type SelectOption = string | { readonly value: string; readonly label: string; readonly isDisabled?: boolean }

export interface SelectProps {
  readonly options: readonly SelectOption[]
  readonly value: string
  readonly onChange: (value: string) => void
  /** The tab list's name for assistive technology. */
  readonly label?: string
  readonly fullWidth?: boolean
  readonly className?: string
}

function normalise(option: SelectOption) {
  return typeof option === "string" ? { value: option, label: option, isDisabled: false } : { isDisabled: false, ...option }
}

/** A segmented switcher: a row of options over a highlight that slides to the chosen one. */
export function Select({ options, value, onChange, label, fullWidth, className }: SelectProps) {
  const track = useRef<HTMLDivElement>(null)
  const [slider, setSlider] = useState<{ readonly left: number; readonly width: number } | null>(null)
  const [ready, setReady] = useState(false)
  const placedOnce = useRef(false)

  useLayoutEffect(() => {
    const element = track.current
    if (!element) return
    const measure = () => {
      const chosen = element.querySelector<HTMLElement>('[aria-selected="true"]')
      setSlider(chosen ? { left: chosen.offsetLeft, width: chosen.offsetWidth } : null)
    }
    measure()
    const resized = new ResizeObserver(measure)
    resized.observe(element)
    return () => resized.disconnect()
  }, [value, options])

  // The highlight shows from the second frame on; its first placement is instant, later ones slide.
  useLayoutEffect(() => {
    let second = 0
    const first = requestAnimationFrame(() => {
      second = requestAnimationFrame(() => setReady(true))
    })
    return () => {
      cancelAnimationFrame(first)
      cancelAnimationFrame(second)
    }
  }, [])
  const animate = placedOnce.current && ready
  if (slider && ready) placedOnce.current = true

  return (
    <div ref={track} role="tablist" aria-label={label} className={cn("switcher", fullWidth && "full-width", ready && "is-ready", className)}>
      <div
        className="switcher-slider"
        aria-hidden="true"
        style={{ width: slider?.width ?? 0, transform: `translateX(${slider?.left ?? 0}px)`, transition: animate ? undefined : "none" }}
      />
      {options.map(normalise).map((option) => (
        <button
          key={option.value}
          type="button"
          role="tab"
          aria-selected={option.value === value}
          disabled={option.isDisabled}
          className="switcher-option"
          onClick={() => option.value !== value && onChange(option.value)}
        >
          {option.label}
        </button>
      ))}
    </div>
  )
}
