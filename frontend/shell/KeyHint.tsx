import type { ReactNode } from "react"
import { cn } from "./cn"

/** A key cap, as in shortcut lists. */
export function KeyHint({ children, className }: { readonly children?: ReactNode; readonly className?: string }) {
  return (
    <kbd className={cn("inline-flex h-5 min-w-5 items-center justify-center rounded-md bg-interactive px-1.5 font-sans text-xs text-secondary", className)}>
      {children}
    </kbd>
  )
}
