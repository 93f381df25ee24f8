import type { ElementType, ReactNode } from "react"
import { cn } from "./cn"
import { Icon } from "./Icon"
import type { IconName } from "./icons"

export type BadgeColor = "red" | "blue" | "green" | "orange" | "yellow" | "teal" | "gray"

const colours: Readonly<Record<BadgeColor, string>> = {
  red: "bg-red-100 text-red-700 dark:bg-red-950 dark:text-red-300",
  blue: "bg-blue-100 text-blue-700 dark:bg-blue-950 dark:text-blue-300",
  green: "bg-green-100 text-green-700 dark:bg-green-950 dark:text-green-300",
  orange: "bg-orange-100 text-orange-700 dark:bg-orange-950 dark:text-orange-300",
  yellow: "bg-yellow-100 text-yellow-800 dark:bg-yellow-950 dark:text-yellow-300",
  teal: "bg-teal-100 text-teal-700 dark:bg-teal-950 dark:text-teal-300",
  gray: "bg-gray-100 text-gray-700 dark:bg-neutral-800 dark:text-neutral-300",
}

export interface BadgeProps {
  readonly color?: BadgeColor
  readonly text: ReactNode
  readonly icon?: IconName
  readonly size?: "s" | "m"
  readonly textClassName?: string
  /** The element drawn; a block (`div`) unless said otherwise. */
  readonly as?: ElementType
}

export function Badge({ color = "gray", text, icon, size = "m", textClassName, as: Element = "div" }: BadgeProps) {
  return (
    <Element className={cn("flex w-fit max-w-full items-center gap-1 rounded-lg font-medium", size === "s" ? "h-5 px-1.5 text-xs" : "h-7 px-2 text-[13px]", colours[color])}>
      {icon && <Icon name={icon} size={14} />}
      <span className={cn("min-w-0 truncate", textClassName)}>{text}</span>
    </Element>
  )
}
