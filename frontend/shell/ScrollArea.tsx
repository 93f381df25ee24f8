import { useCallback, useEffect, useRef, useState, type ReactNode, type Ref, type UIEventHandler } from "react"
import { cn } from "./cn"
import { scrollThumb, type ScrollThumb } from "./scrollThumb"

const userScrollWindowMs = 150
const fadeAfterMs = 600

export interface ScrollThumbState extends ScrollThumb {
  /** Shown after the user scrolled by wheel or touch, until it fades. */
  readonly shown: boolean
}

/**
 * The thumb of a custom scroller: attach the returned ref to the scrolling element. It is measured on
 * scroll, on resize and on any change of the content, and shown only while the user scrolls (a wheel
 * or touch movement within the last 150 ms), fading 600 ms after the last such scroll.
 */
export function useScrollThumb<T extends HTMLElement>(axis: "x" | "y" = "y"): { readonly ref: (element: T | null) => void; readonly thumb: ScrollThumbState } {
  const [element, setElement] = useState<T | null>(null)
  const [thumb, setThumb] = useState<ScrollThumbState>({ length: 0, offset: 0, needed: false, shown: false })
  const lastUserMove = useRef(-Infinity)
  const fadeTimer = useRef<ReturnType<typeof setTimeout>>(undefined)

  useEffect(() => {
    if (!element) return
    const measure = (shown?: boolean) => {
      const geometry =
        axis === "y"
          ? scrollThumb(element.clientHeight, element.scrollHeight, element.scrollTop)
          : scrollThumb(element.clientWidth, element.scrollWidth, element.scrollLeft)
      setThumb((previous) => ({ ...geometry, shown: shown ?? previous.shown }))
    }
    const userMoved = () => {
      lastUserMove.current = performance.now()
    }
    const scrolled = () => {
      if (performance.now() - lastUserMove.current > userScrollWindowMs) return measure()
      measure(true)
      clearTimeout(fadeTimer.current)
      fadeTimer.current = setTimeout(() => setThumb((previous) => ({ ...previous, shown: false })), fadeAfterMs)
    }
    measure()
    element.addEventListener("wheel", userMoved, { passive: true })
    element.addEventListener("touchmove", userMoved, { passive: true })
    element.addEventListener("scroll", scrolled, { passive: true })
    const resized = new ResizeObserver(() => measure())
    resized.observe(element)
    const changed = new MutationObserver(() => measure())
    changed.observe(element, { childList: true, subtree: true, characterData: true })
    return () => {
      clearTimeout(fadeTimer.current)
      element.removeEventListener("wheel", userMoved)
      element.removeEventListener("touchmove", userMoved)
      element.removeEventListener("scroll", scrolled)
      resized.disconnect()
      changed.disconnect()
    }
  }, [element, axis])

  return { ref: setElement, thumb }
}

export interface ScrollAreaProps {
  readonly axis?: "x" | "y"
  /** A blurred band over the top edge that the content scrolls under; on unless said otherwise. */
  readonly fade?: boolean
  readonly scrollRef?: Ref<HTMLDivElement>
  readonly onScroll?: UIEventHandler<HTMLDivElement>
  readonly className?: string
  readonly children?: ReactNode
}

function assignRef<T>(ref: Ref<T> | undefined, value: T | null): void {
  if (typeof ref === "function") ref(value)
  else if (ref) ref.current = value
}

/** A scroller without the native scrollbar, with a thin thumb that shows while the user scrolls. */
export function ScrollArea({ axis = "y", fade = true, scrollRef, onScroll, className, children }: ScrollAreaProps) {
  const { ref, thumb } = useScrollThumb<HTMLDivElement>(axis)
  const attach = useCallback(
    (element: HTMLDivElement | null) => {
      ref(element)
      assignRef(scrollRef, element)
    },
    [ref, scrollRef],
  )
  const vertical = axis === "y"
  return (
    <div className={cn("relative flex min-h-0 min-w-0 flex-col", className)}>
      {fade && vertical && <div className="panel-scroll-fade" />}
      <div
        ref={attach}
        onScroll={onScroll}
        className={cn("no-scrollbar min-h-0 min-w-0 flex-1", vertical ? "overflow-x-hidden overflow-y-auto" : "overflow-x-auto overflow-y-hidden")}
        style={fade && vertical ? { paddingTop: "3.5rem" } : undefined}
      >
        {children}
      </div>
      <div
        aria-hidden="true"
        data-scroll-thumb={axis}
        className={cn(
          "pointer-events-none absolute rounded-full bg-black/20 transition-opacity duration-300 dark:bg-white/20",
          vertical ? "top-0 right-0.5 w-1" : "bottom-0.5 left-0 h-0.5",
        )}
        style={{
          opacity: thumb.needed && thumb.shown ? 1 : 0,
          ...(vertical ? { height: thumb.length, transform: `translateY(${thumb.offset}px)` } : { width: thumb.length, transform: `translateX(${thumb.offset}px)` }),
        }}
      />
    </div>
  )
}
