import { cn } from "./cn"

export interface ToggleProps {
  readonly checked: boolean
  readonly onChange: (checked: boolean) => void
  /** The switch's name for assistive technology. */
  readonly label?: string
  readonly disabled?: boolean
  readonly className?: string
}

/** A switch: clicking it asks for the opposite state. */
export function Toggle({ checked, onChange, label, disabled, className }: ToggleProps) {
  return (
    <button
      type="button"
      role="switch"
      aria-checked={checked}
      aria-label={label}
      disabled={disabled}
      onClick={() => onChange(!checked)}
      className={cn(
        "relative inline-flex h-6 w-[42px] shrink-0 items-center rounded-full transition-colors duration-200 disabled:cursor-default disabled:opacity-50",
        checked ? "bg-blue-500" : "bg-gray-200 dark:bg-neutral-700",
        className,
      )}
    >
      <span className={cn("absolute top-0.5 left-0.5 size-5 rounded-full bg-white shadow-sm transition-transform duration-200", checked && "translate-x-[18px]")} />
    </button>
  )
}
