import { useEffect, useRef, type ClipboardEvent, type KeyboardEvent } from "react"
import { cn } from "../shell/cn"

export interface CodeInputProps {
  readonly value: string
  readonly onChange: (value: string) => void
  readonly length?: number
  readonly disabled?: boolean
  readonly autoFocus?: boolean
  readonly error?: boolean
  readonly onComplete?: (value: string) => void
  readonly id?: string
  readonly name?: string
}

const onlyDigits = (text: string) => text.replace(/[^0-9]/g, "")

/** A row of one-digit boxes for a sign-in code: typing moves on, Backspace moves back, a paste fills the row. */
export function CodeInput({ value, onChange, length = 6, disabled = false, autoFocus = true, error = false, onComplete, id, name }: CodeInputProps) {
  const boxes = useRef<(HTMLInputElement | null)[]>([])
  const focusBox = (index: number) => {
    const box = boxes.current[Math.max(0, Math.min(index, length - 1))]
    box?.focus()
    box?.select()
  }

  const report = (next: string) => {
    onChange(next)
    if (next.length === length) onComplete?.(next)
  }

  // Box i set to a digit or to nothing; empty entries inside the row fall out, so later digits move left.
  const setBox = (index: number, entry: string) => {
    const entries = value.split("")
    while (entries.length < length) entries.push("")
    entries[index] = entry
    report(entries.join("").trimEnd())
  }

  const typed = (index: number, text: string) => {
    const digits = onlyDigits(text)
    if (digits === "") return setBox(index, "")
    if (digits.length === 1) {
      setBox(index, digits)
      if (index + 1 < length) focusBox(index + 1)
      return
    }
    const entries = value.split("")
    while (entries.length < length) entries.push("")
    let written = 0
    for (; written < digits.length && index + written < length; written += 1) entries[index + written] = digits[written]
    report(entries.join("").trimEnd().slice(0, length))
    focusBox(index + written)
  }

  const keyDown = (index: number, event: KeyboardEvent<HTMLInputElement>) => {
    switch (event.key) {
      case "Backspace":
        event.preventDefault()
        if (value[index] !== undefined && value[index] !== "") {
          setBox(index, "")
        } else if (index > 0) {
          setBox(index - 1, "")
          focusBox(index - 1)
        }
        return
      case "ArrowLeft":
        event.preventDefault()
        return focusBox(index - 1)
      case "ArrowRight":
        event.preventDefault()
        return focusBox(index + 1)
      case "Home":
        event.preventDefault()
        return focusBox(0)
      case "End":
        event.preventDefault()
        return focusBox(length - 1)
    }
  }

  const pasted = (event: ClipboardEvent<HTMLInputElement>) => {
    const digits = onlyDigits(event.clipboardData.getData("text"))
    if (digits === "") return
    event.preventDefault()
    const next = digits.slice(0, length)
    report(next)
    focusBox(Math.min(digits.length, length - 1))
  }

  const first = useRef(true)
  useEffect(() => {
    if (!first.current) return
    first.current = false
    if (autoFocus && !disabled) focusBox(Math.min(value.length, length - 1))
    // Only when it is first shown.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [])

  const half = length % 2 === 0 ? length / 2 : -1
  return (
    <div id={id} className="flex items-center justify-center gap-2">
      {Array.from({ length }, (_, index) => (
        <div key={index} className="contents">
          {index === half && <span aria-hidden="true" className="size-1.5 shrink-0 rounded-full bg-neutral-400" />}
          <input
            ref={(element) => {
              boxes.current[index] = element
            }}
            type="text"
            inputMode="numeric"
            autoComplete="off"
            pattern="[0-9]*"
            name={name === undefined ? undefined : `${name}-${index}`}
            aria-label={`Digit ${index + 1}`}
            aria-invalid={error || undefined}
            disabled={disabled}
            value={value[index] ?? ""}
            onChange={(event) => typed(index, event.target.value)}
            onKeyDown={(event) => keyDown(index, event)}
            onPaste={pasted}
            onFocus={(event) => event.target.select()}
            className={cn(
              "size-12 rounded-2xl border border-main bg-white text-center text-xl text-main outline-none dark:bg-neutral-800",
              "focus:border-primary focus:ring-1 focus:ring-green-600/20 disabled:cursor-not-allowed disabled:opacity-70",
              error && "border-red-500 ring-1 ring-red-500/20",
            )}
          />
        </div>
      ))}
    </div>
  )
}
