import { useRef, type InputHTMLAttributes, type ReactNode, type Ref } from "react"
import { cn } from "./cn"
import { Icon, type IconName } from "./Icon"

export type TextFieldSize = "s" | "m" | "l"

export interface TextFieldProps extends Omit<InputHTMLAttributes<HTMLInputElement>, "size" | "value" | "onChange" | "className"> {
  readonly id?: string
  readonly name?: string
  readonly label?: ReactNode
  readonly placeholder?: string
  readonly value?: string
  readonly onChange?: (value: string) => void
  /** Marks the label "(optional)". */
  readonly optional?: boolean
  readonly error?: boolean
  readonly disabled?: boolean
  readonly fullWidth?: boolean
  readonly size?: TextFieldSize
  readonly icon?: IconName | ReactNode
  readonly iconPosition?: "left" | "right"
  readonly iconClassName?: string
  readonly inputClassName?: string
  readonly glassEffect?: boolean
  readonly className?: string
  readonly ref?: Ref<HTMLInputElement>
}

const rowClasses: Readonly<Record<TextFieldSize, string>> = {
  s: "h-8 text-sm px-2.5 rounded-xl",
  m: "h-10 text-sm px-3 rounded-2xl",
  l: "h-12 px-4 rounded-2xl",
}
const iconSizes: Readonly<Record<TextFieldSize, number>> = { s: 14, m: 16, l: 18 }

/** A text input in a bordered row, with an optional icon and label; a press on the row focuses the input. */
export function TextField({
  id,
  name,
  label,
  placeholder,
  value,
  onChange,
  optional = false,
  error = false,
  disabled = false,
  fullWidth = false,
  size = "l",
  icon,
  iconPosition = "left",
  iconClassName,
  inputClassName,
  glassEffect = false,
  className,
  ref,
  ...inputProps
}: TextFieldProps) {
  const input = useRef<HTMLInputElement | null>(null)
  const drawnIcon =
    icon === undefined || icon === null ? null : (
      <span className={cn("flex shrink-0 text-secondary", iconClassName)}>{typeof icon === "string" ? <Icon name={icon as IconName} size={iconSizes[size]} /> : icon}</span>
    )
  const row = (
    <div
      data-slot="text-field"
      className={cn(
        "flex items-center gap-2 border border-main bg-white text-main dark:bg-neutral-800",
        "focus-within:border-primary focus-within:ring-1 focus-within:ring-green-600/20",
        rowClasses[size],
        error && "border-red-500 ring-1 ring-red-500/20",
        disabled && "cursor-not-allowed opacity-70",
        glassEffect && "glass-element-fill glass-container-subtle",
        fullWidth && "w-full",
        !label && className,
      )}
      onMouseDown={(event) => {
        if (disabled || event.target === input.current) return
        event.preventDefault()
        input.current?.focus()
      }}
    >
      {iconPosition === "left" && drawnIcon}
      <input
        ref={(element) => {
          input.current = element
          if (typeof ref === "function") ref(element)
          else if (ref) ref.current = element
        }}
        id={id}
        name={name}
        value={value}
        placeholder={placeholder}
        disabled={disabled}
        aria-invalid={error || undefined}
        onChange={(event) => onChange?.(event.target.value)}
        className={cn("min-w-0 flex-1 border-0 bg-transparent outline-none placeholder:text-secondary disabled:cursor-not-allowed", inputClassName)}
        {...inputProps}
      />
      {iconPosition === "right" && drawnIcon}
    </div>
  )
  if (!label) return row
  return (
    <div className={cn("flex flex-col gap-1.5", fullWidth && "w-full", className)}>
      <label htmlFor={id} className="flex items-center gap-1 text-sm font-medium text-main">
        {label}
        {optional && <span className="ml-auto font-normal text-secondary">(optional)</span>}
      </label>
      {row}
    </div>
  )
}
