import { cn } from "../shell/cn"

export type AvatarSize = "xs" | "s" | "m" | "l" | "xl" | "xxl"

const sizeClasses: Readonly<Record<AvatarSize, string>> = {
  xs: "size-5 text-xs rounded-sm",
  s: "size-6 text-xsm rounded-sm",
  m: "size-8 text-base rounded-md",
  l: "size-12 text-xl rounded-lg",
  xl: "size-16 text-3xl rounded-lg",
  xxl: "size-24 text-4xl rounded-lg",
}

/** The letter an avatar without a picture shows: the name's first, upper-cased; "N" (of "No data") for none. */
export function avatarInitial(name: string): string {
  const trimmed = name.trim()
  return (trimmed === "" ? "No data" : trimmed).charAt(0).toUpperCase()
}

export interface AvatarProps {
  readonly name: string
  readonly size?: AvatarSize
  readonly shape?: "square" | "rounded"
  readonly src?: string | null
  readonly interactive?: boolean
  readonly className?: string
}

export function Avatar({ name, size = "s", shape = "square", src, interactive = false, className }: AvatarProps) {
  return (
    <span
      data-slot="avatar"
      className={cn(
        "inline-flex shrink-0 items-center justify-center overflow-hidden bg-interactive font-medium text-main select-none",
        sizeClasses[size],
        shape === "rounded" && "rounded-full",
        src && "border border-main",
        interactive ? "cursor-pointer" : "cursor-default",
        className,
      )}
    >
      {src ? <img src={src} alt="avatar" className="size-full object-cover" /> : avatarInitial(name)}
    </span>
  )
}
