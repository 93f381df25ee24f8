import { useEffect, useRef, useState, type CSSProperties, type ReactNode } from "react"
import { createPortal } from "react-dom"
import { cn } from "./cn"

export type TooltipOrientation = "top" | "bottom" | "bottom-right" | "left" | "right"

export interface TooltipProps {
  readonly children: ReactNode
  readonly orientation?: TooltipOrientation
  /** Lets the text wrap at this width in pixels; without it the tooltip keeps to one line. */
  readonly maxWidth?: number
  readonly className?: string
  /** The pointer may move onto the tooltip: hiding waits 150 ms and is cancelled while the pointer is on it. */
  readonly interactive?: boolean
  /** Milliseconds from the pointer entering the parent to showing; 0 shows at once. */
  readonly delay?: number
}

const gap = 8
const interactiveHideDelayMs = 150

/** Where the tooltip goes for a parent rectangle: a fixed point and the translation that puts the tooltip's box there. */
export function tooltipPosition(parent: DOMRect, orientation: TooltipOrientation): CSSProperties {
  switch (orientation) {
    case "top":
      return { left: parent.left + parent.width / 2, top: parent.top - gap, transform: "translate(-50%, -100%)" }
    case "bottom":
      return { left: parent.left + parent.width / 2, top: parent.bottom + gap, transform: "translateX(-50%)" }
    case "bottom-right":
      return { left: parent.right, top: parent.bottom + gap, transform: "translateX(-100%)" }
    case "left":
      return { left: parent.left - gap, top: parent.top + parent.height / 2, transform: "translate(-100%, -50%)" }
    case "right":
      return { left: parent.right + gap, top: parent.top + parent.height / 2, transform: "translateY(-50%)" }
  }
}

/** A label that shows while the pointer rests on the element this is rendered in. */
export function Tooltip({ children, orientation = "bottom", maxWidth, className, interactive = false, delay = 400 }: TooltipProps) {
  const marker = useRef<HTMLSpanElement>(null)
  const [parentRect, setParentRect] = useState<DOMRect | null>(null)
  const overTooltip = useRef(false)
  const timers = useRef<{ show?: ReturnType<typeof setTimeout>; hide?: ReturnType<typeof setTimeout> }>({})

  useEffect(() => {
    const parent = marker.current?.parentElement
    if (!parent) return
    const clear = () => {
      clearTimeout(timers.current.show)
      clearTimeout(timers.current.hide)
    }
    const show = () => setParentRect(parent.getBoundingClientRect())
    const hideNow = () => {
      clear()
      setParentRect(null)
    }
    const enter = () => {
      clear()
      if (delay <= 0) show()
      else timers.current.show = setTimeout(show, delay)
    }
    const leave = () => {
      clearTimeout(timers.current.show)
      if (!interactive) return hideNow()
      timers.current.hide = setTimeout(() => {
        if (!overTooltip.current) setParentRect(null)
      }, interactiveHideDelayMs)
    }
    parent.addEventListener("mouseenter", enter)
    parent.addEventListener("mouseleave", leave)
    parent.addEventListener("pointerdown", hideNow)
    window.addEventListener("blur", hideNow)
    return () => {
      clear()
      parent.removeEventListener("mouseenter", enter)
      parent.removeEventListener("mouseleave", leave)
      parent.removeEventListener("pointerdown", hideNow)
      window.removeEventListener("blur", hideNow)
    }
  }, [delay, interactive])

  return (
    <>
      <span ref={marker} hidden />
      {parentRect &&
        createPortal(
          <div
            role="tooltip"
            className={cn(
              "fixed z-[29999] rounded-lg bg-gray-900 px-2 py-1 text-[13px] leading-5 font-medium text-white dark:bg-neutral-800",
              maxWidth === undefined ? "whitespace-nowrap" : "whitespace-normal",
              !interactive && "pointer-events-none",
              className,
            )}
            style={{ ...tooltipPosition(parentRect, orientation), maxWidth }}
            onMouseEnter={() => {
              overTooltip.current = true
              clearTimeout(timers.current.hide)
            }}
            onMouseLeave={() => {
              overTooltip.current = false
              timers.current.hide = setTimeout(() => setParentRect(null), interactiveHideDelayMs)
            }}
          >
            {children}
          </div>,
          document.body,
        )}
    </>
  )
}
