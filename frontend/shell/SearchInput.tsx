import type { InputHTMLAttributes, Ref } from "react"
import { cn } from "./cn"
import { Icon } from "./Icon"

export interface SearchInputProps extends Omit<InputHTMLAttributes<HTMLInputElement>, "value" | "onChange" | "className"> {
  readonly value: string
  readonly onChange: (value: string) => void
  /** Adds a close button titled "Close". */
  readonly onClose?: () => void
  readonly fullWidth?: boolean
  readonly variant?: "default" | "minimal"
  readonly className?: string
  readonly ref?: Ref<HTMLInputElement>
}

export function SearchInput({ value, onChange, onClose, placeholder, disabled, fullWidth, variant = "default", className, ref, ...inputProps }: SearchInputProps) {
  return (
    <div
      className={cn(
        "flex h-8 items-center gap-2 rounded-xl px-2.5 text-sm text-main",
        variant === "default" && "border border-main bg-secondary focus-within:border-blue-500 focus-within:ring-[3px] focus-within:ring-green-600/20",
        fullWidth ? "w-full" : "w-60",
        disabled && "opacity-50",
        className,
      )}
    >
      <Icon name="search" size={14} className="text-secondary" />
      <input
        ref={ref}
        type="search"
        value={value}
        placeholder={placeholder}
        disabled={disabled}
        onChange={(event) => onChange(event.target.value)}
        className="min-w-0 flex-1 bg-transparent outline-none placeholder:text-secondary-light [&::-webkit-search-cancel-button]:hidden"
        {...inputProps}
      />
      {onClose && (
        <button type="button" aria-label="Close" className="flex size-5 items-center justify-center rounded-md text-secondary hover:bg-interactive-active" onClick={onClose}>
          <Icon name="x-close" size={14} />
        </button>
      )}
    </div>
  )
}
