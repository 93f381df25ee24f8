import { cn } from "./cn"
import { iconRegistry, type IconName, type IconProps } from "./icons"

export type { IconName } from "./icons"

/**
 * Draws a registered icon at `size` pixels (24, or the icon's own default), never shrinking in a
 * flex row. An unknown name is reported on the console and draws nothing.
 */
export function Icon({ name, size, className, ...props }: IconProps & { readonly name: IconName | (string & {}) }) {
  const definition = Object.hasOwn(iconRegistry, name) ? iconRegistry[name as IconName] : undefined
  if (!definition) {
    console.warn(`Icon "${name}" was not found`)
    return null
  }
  return definition.render({ size: size ?? definition.defaultSize ?? 24, className: cn("shrink-0", className), ...props })
}
