import { clsx, type ClassValue } from "clsx"
import { extendTailwindMerge } from "tailwind-merge"

// The core stylesheet's own tokens, so that tailwind-merge sorts them into the right conflict groups:
// without this `text-xsm` would count as a text colour and knock out `text-main`.
const mergeClasses = extendTailwindMerge({
  extend: {
    theme: {
      text: ["xsm"],
      color: ["primary", "secondary", "secondary-light", "main", "interactive", "interactive-active", "inverse"],
      shadow: ["m"],
    },
  },
})

/**
 * Joins class values (strings, arrays, objects of flags; falsy values dropped) and resolves
 * conflicting utility classes, the later one winning.
 */
export function cn(...classes: ClassValue[]): string {
  return mergeClasses(clsx(classes))
}
