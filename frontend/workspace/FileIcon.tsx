import { useEffect, useRef, useState, type ReactNode } from "react"
import { cn, isImagePath } from "../shell"
import { ExplorerIcon } from "../shell/ExplorerIcon"
import { requestThumbnail } from "./thumbnails"

export interface FileIconProps {
  readonly iconName?: string
  readonly path: string
  readonly isDirectory?: boolean
  readonly size?: number
  readonly className?: string
  /** Drawn in place of an image's thumbnail until it is made, when no icon name is given. */
  readonly fallback?: ReactNode
}

/**
 * A file's icon; an image file shows its thumbnail once it is made (the named icon until then). The
 * thumbnail is asked for only once the box is on screen.
 */
export function FileIcon({ iconName, path, isDirectory = false, size = 16, className, fallback }: FileIconProps) {
  const image = !isDirectory && isImagePath(path)
  const box = useRef<HTMLSpanElement>(null)
  const [thumbnail, setThumbnail] = useState<{ readonly path: string; readonly src: string } | null>(null)

  useEffect(() => {
    if (!image) return
    let live = true
    const ask = () => {
      void requestThumbnail(path).then((src) => {
        if (live && src) setThumbnail({ path, src })
      })
    }
    const element = box.current
    if (typeof IntersectionObserver === "undefined" || !element) {
      ask()
      return () => {
        live = false
      }
    }
    const observer = new IntersectionObserver((entries) => {
      if (!entries.some((entry) => entry.isIntersecting)) return
      observer.disconnect()
      ask()
    })
    observer.observe(element)
    return () => {
      live = false
      observer.disconnect()
    }
  }, [image, path])

  if (!image) return iconName ? <ExplorerIcon name={iconName} size={size} className={className} /> : null
  const shown = thumbnail?.path === path ? thumbnail.src : null
  return (
    <span ref={box} className={cn("inline-flex shrink-0 items-center justify-center overflow-hidden rounded-[3px]", className)} style={{ width: size, height: size }} data-file-icon="image">
      {shown ? <img src={shown} alt="" draggable={false} className="h-full w-full object-cover" data-thumbnail="" /> : iconName ? <ExplorerIcon name={iconName} size={size} /> : (fallback ?? null)}
    </span>
  )
}
