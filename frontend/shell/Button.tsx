import { cva } from "class-variance-authority"
import { isValidElement, type MouseEventHandler, type ReactNode, type Ref } from "react"
import { cn } from "./cn"
import { Icon } from "./Icon"
import type { IconName } from "./icons"
import { Tooltip, type TooltipOrientation } from "./Tooltip"

export type ButtonVariant = "primary" | "secondary" | "gray" | "inverse" | "transparent"
export type ButtonSize = "xs" | "s" | "m" | "l"

export interface ButtonProps {
  readonly title?: ReactNode
  /** An icon name or a drawn element. */
  readonly icon?: IconName | ReactNode
  readonly children?: ReactNode
  readonly variant?: ButtonVariant
  readonly size?: ButtonSize
  readonly iconPosition?: "left" | "right"
  readonly contentPosition?: "left" | "center" | "right" | "space-between"
  readonly onClick?: MouseEventHandler<HTMLButtonElement>
  readonly type?: "button" | "submit" | "reset"
  readonly disabled?: boolean
  readonly loading?: boolean
  readonly active?: boolean
  readonly fullWidth?: boolean
  readonly className?: string
  readonly truncate?: boolean
  readonly tooltip?: ReactNode
  readonly tooltipOrientation?: TooltipOrientation
  readonly tooltipMaxWidth?: number
  readonly tooltipDelay?: number
  readonly ref?: Ref<HTMLButtonElement>
}

const iconSizes: Readonly<Record<ButtonSize, number>> = { xs: 14, s: 16, m: 20, l: 24 }

const buttonClasses = cva(
  "inline-flex shrink-0 items-center select-none transition-colors duration-150 disabled:cursor-default disabled:opacity-50",
  {
    variants: {
      variant: {
        primary: "bg-blue-500 text-white enabled:hover:bg-blue-600 enabled:active:bg-blue-700",
        secondary: "border border-main bg-secondary text-main enabled:hover:bg-interactive-active",
        gray: "bg-interactive text-main enabled:hover:bg-interactive-active",
        inverse: "bg-inverse enabled:hover:opacity-90",
        transparent: "bg-transparent text-main enabled:hover:bg-interactive-active",
      },
      size: {
        xs: "h-6 gap-1 rounded-lg px-2 text-xs",
        s: "h-8 gap-2 rounded-xl px-3 text-[13px] leading-5",
        m: "h-10 gap-2 rounded-xl px-3 text-sm",
        l: "h-12 gap-2 rounded-2xl px-[1.125rem] text-base",
      },
      contentPosition: {
        left: "justify-start",
        center: "justify-center",
        right: "justify-end",
        "space-between": "justify-between",
      },
      square: {
        true: "justify-center px-0",
        false: "",
      },
    },
    compoundVariants: [
      { square: true, size: "xs", className: "w-6" },
      { square: true, size: "s", className: "w-8" },
      { square: true, size: "m", className: "w-10" },
      { square: true, size: "l", className: "w-12" },
    ],
  },
)

/** A button of the kit: a label, an icon or both, with an optional tooltip. */
export function Button({
  title,
  icon,
  children,
  variant = "primary",
  size = "m",
  iconPosition = "left",
  contentPosition = "center",
  onClick,
  type = "button",
  disabled,
  loading,
  active,
  fullWidth,
  className,
  truncate,
  tooltip,
  tooltipOrientation = "bottom",
  tooltipMaxWidth,
  tooltipDelay,
  ref,
}: ButtonProps) {
  const hasLabel = children !== undefined && children !== null && children !== false
  const iconSize = iconSizes[size]
  const pull = size === "xs" || size === "s" ? "0.1rem" : "0.2rem"
  const drawn = loading ? <Icon name="loading" size={iconSize} /> : typeof icon === "string" ? <Icon name={icon} size={iconSize} /> : isValidElement(icon) ? icon : null
  const square = !hasLabel && drawn !== null
  const iconAt = loading ? "right" : iconPosition
  const iconElement = drawn && (
    <span className="flex shrink-0" style={hasLabel ? (iconAt === "left" ? { marginLeft: `-${pull}` } : { marginRight: `-${pull}` }) : undefined}>
      {drawn}
    </span>
  )
  return (
    <button
      ref={ref}
      type={type}
      disabled={disabled || loading}
      aria-label={square && typeof title === "string" ? title : undefined}
      aria-busy={loading || undefined}
      onClick={onClick}
      className={cn(buttonClasses({ variant, size, contentPosition, square }), active && "bg-interactive-active", fullWidth && "w-full", className)}
    >
      {iconAt === "left" && iconElement}
      {hasLabel && <span className={cn(truncate && "min-w-0 truncate")}>{children}</span>}
      {iconAt === "right" && iconElement}
      {tooltip !== undefined && tooltip !== null && (
        <Tooltip orientation={tooltipOrientation} maxWidth={tooltipMaxWidth} delay={tooltipDelay}>
          {tooltip}
        </Tooltip>
      )}
    </button>
  )
}
