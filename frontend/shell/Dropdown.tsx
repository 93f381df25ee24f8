import { useCallback, useEffect, useLayoutEffect, useRef, useState, type MouseEvent, type ReactNode, type RefObject } from "react"
import { createPortal } from "react-dom"
import { cn } from "./cn"
import { placeDropdown, type DropdownOrientation, type HorizontalPosition, type Placement, type Rect } from "./dropdownPlacement"
import { ScrollArea } from "./ScrollArea"

export type DropdownSize = "xs" | "s" | "m" | "l" | "xl" | "custom" | "toggle-fit" | "content-fit"

type Content = ReactNode | ((close: () => void) => ReactNode)

export interface DropdownSection {
  /** A dividing line between it and the content; on unless said otherwise. */
  readonly separated?: boolean
  readonly children: Content
}

export interface DropdownProps {
  readonly toggleContent: ReactNode
  readonly dropdownSize?: DropdownSize
  readonly customWidth?: number
  readonly dropdownOrientation?: DropdownOrientation
  readonly horizontalPosition?: HorizontalPosition
  readonly triggerOnHover?: boolean
  readonly triggerOnDoubleClick?: boolean
  readonly triggerOnContextMenu?: boolean
  readonly defaultOpen?: boolean
  /** Controls the open state from outside; changes are then asked for through `isOpenChange`. */
  readonly open?: boolean
  readonly children?: Content
  /** A fixed height for the content, in pixels. */
  readonly contentHeight?: number
  readonly header?: DropdownSection
  readonly footer?: DropdownSection
  readonly onClose?: () => void
  readonly isOpenChange?: (open: boolean) => void
  readonly toggleFull?: boolean
  readonly positionRef?: RefObject<HTMLElement | null>
  readonly anchorRect?: Rect
  readonly additionalTriggerRef?: RefObject<HTMLElement | null>
  readonly noDropdownStyles?: boolean
}

const widths: Readonly<Partial<Record<DropdownSize, number>>> = { xs: 140, s: 180, m: 240, l: 280, xl: 420 }
const fadeMs = 200
const hoverCloseDelayMs = 50
const hoverSlack = 8

function render(content: Content | undefined, close: () => void): ReactNode {
  return typeof content === "function" ? content(close) : content
}

function rectOf(element: Element): Rect {
  const { left, top, right, bottom, width, height } = element.getBoundingClientRect()
  return { left, top, right, bottom, width, height }
}

function pointAt(x: number, y: number): Rect {
  return { left: x, top: y, right: x, bottom: y, width: 0, height: 0 }
}

function within(rect: DOMRect, x: number, y: number, slack: number): boolean {
  return x >= rect.left - slack && x <= rect.right + slack && y >= rect.top - slack && y <= rect.bottom + slack
}

/** A panel that opens from a toggle, placed beside it within the window. */
export function Dropdown({
  toggleContent,
  dropdownSize = "m",
  customWidth,
  dropdownOrientation = "bottom",
  horizontalPosition = "left",
  triggerOnHover = false,
  triggerOnDoubleClick = false,
  triggerOnContextMenu = false,
  defaultOpen = false,
  open: controlledOpen,
  children,
  contentHeight,
  header,
  footer,
  onClose,
  isOpenChange,
  toggleFull = false,
  positionRef,
  anchorRect,
  additionalTriggerRef,
  noDropdownStyles = false,
}: DropdownProps) {
  const [ownOpen, setOwnOpen] = useState(defaultOpen)
  const open = controlledOpen ?? ownOpen
  const toggle = useRef<HTMLDivElement>(null)
  const panel = useRef<HTMLDivElement>(null)
  const pointer = useRef<Rect | null>(null)
  const [mounted, setMounted] = useState(open)
  const [placement, setPlacement] = useState<Placement | null>(null)
  const [shown, setShown] = useState(false)
  const [toggleWidth, setToggleWidth] = useState<number | null>(null)
  const callbacks = useRef({ onClose, isOpenChange })
  useEffect(() => {
    callbacks.current = { onClose, isOpenChange }
  })

  const setOpen = useCallback(
    (next: boolean) => {
      if (controlledOpen === undefined) setOwnOpen(next)
      callbacks.current.isOpenChange?.(next)
      if (!next) callbacks.current.onClose?.()
    },
    [controlledOpen],
  )
  const close = useCallback(() => setOpen(false), [setOpen])

  const width = dropdownSize === "custom" ? (customWidth ?? 240) : dropdownSize === "toggle-fit" ? (toggleWidth ?? 240) : widths[dropdownSize]

  // Mount on opening, stay mounted for the fade after closing.
  useEffect(() => {
    if (open) {
      setMounted(true)
      return
    }
    setShown(false)
    const timer = setTimeout(() => {
      setMounted(false)
      setPlacement(null)
    }, fadeMs)
    return () => clearTimeout(timer)
  }, [open])

  const kept = useRef<Placement | null>(null)
  const place = useCallback(() => {
    const element = panel.current
    if (!element) return false
    const anchor = positionRef?.current ? rectOf(positionRef.current) : (anchorRect ?? pointer.current ?? (toggle.current ? rectOf(toggle.current) : null))
    if (!anchor || (anchor.width === 0 && anchor.height === 0 && anchor.left === 0 && anchor.top === 0)) return false
    const content = element.querySelector<HTMLElement>("[data-dropdown-content]")
    const naturalHeight = (element.offsetHeight - (content?.offsetHeight ?? 0)) + (content?.scrollHeight ?? 0)
    const next = placeDropdown({
      anchor,
      viewport: { width: window.innerWidth, height: window.innerHeight },
      orientation: dropdownOrientation,
      horizontal: horizontalPosition,
      width: width ?? element.offsetWidth,
      contentHeight: naturalHeight,
      keep: kept.current ?? undefined,
    })
    kept.current ??= next
    setPlacement(next)
    return true
  }, [positionRef, anchorRect, dropdownOrientation, horizontalPosition, width])

  useLayoutEffect(() => {
    if (!open || !mounted) return
    kept.current = null
    if (toggle.current) setToggleWidth(toggle.current.offsetWidth)
    let frame = 0
    // An anchor not laid out yet (all zero) gets one more try on the next frame.
    if (!place()) frame = requestAnimationFrame(() => place())
    const showFrame = requestAnimationFrame(() => setShown(true))
    return () => {
      cancelAnimationFrame(frame)
      cancelAnimationFrame(showFrame)
    }
  }, [open, mounted, place])

  useEffect(() => {
    if (!open || !mounted) return
    const replace = () => place()
    const resized = new ResizeObserver(replace)
    if (panel.current) resized.observe(panel.current)
    window.addEventListener("resize", replace)
    window.addEventListener("scroll", replace, true)
    return () => {
      resized.disconnect()
      window.removeEventListener("resize", replace)
      window.removeEventListener("scroll", replace, true)
    }
  }, [open, mounted, place])

  // Outside presses close it.
  useEffect(() => {
    if (!open) return
    const type = triggerOnContextMenu ? "pointerdown" : "mousedown"
    const pressed = (event: Event) => {
      const target = event.target as Node
      if (panel.current?.contains(target)) return
      if (!triggerOnContextMenu && toggle.current?.contains(target)) return
      close()
    }
    document.addEventListener(type, pressed, true)
    return () => document.removeEventListener(type, pressed, true)
  }, [open, triggerOnContextMenu, close])

  // Hover mode: close 50 ms after the pointer has left both the toggle and the panel (each widened by 8 px).
  useEffect(() => {
    if (!open || !triggerOnHover) return
    let timer: ReturnType<typeof setTimeout> | undefined
    const moved = (event: PointerEvent) => {
      const inside = [toggle.current, panel.current].some((element) => element && within(element.getBoundingClientRect(), event.clientX, event.clientY, hoverSlack))
      if (inside) {
        clearTimeout(timer)
        timer = undefined
      } else if (!timer) {
        timer = setTimeout(close, hoverCloseDelayMs)
      }
    }
    document.addEventListener("pointermove", moved)
    return () => {
      clearTimeout(timer)
      document.removeEventListener("pointermove", moved)
    }
  }, [open, triggerOnHover, close])

  useEffect(() => {
    const element = additionalTriggerRef?.current
    if (!element) return
    const clicked = () => {
      if (!open) setOpen(true)
    }
    element.addEventListener("click", clicked)
    return () => element.removeEventListener("click", clicked)
  }, [additionalTriggerRef, open, setOpen])

  const triggers = {
    onClick: triggerOnHover || triggerOnDoubleClick || triggerOnContextMenu ? undefined : () => setOpen(!open),
    onDoubleClick: triggerOnDoubleClick ? () => setOpen(true) : undefined,
    onContextMenu: triggerOnContextMenu
      ? (event: MouseEvent) => {
          event.preventDefault()
          pointer.current = pointAt(event.clientX, event.clientY)
          kept.current = null
          if (open) place()
          else setOpen(true)
        }
      : undefined,
    onPointerEnter: triggerOnHover ? () => !open && setOpen(true) : undefined,
  }

  const section = (part: DropdownSection | undefined, kind: "header" | "footer") =>
    part && <div className={cn(`dropdown-${kind}`, part.separated !== false && "separated")}>{render(part.children, close)}</div>

  return (
    <>
      <div ref={toggle} className={cn(toggleFull ? "flex w-full" : "inline-flex")} {...triggers}>
        {toggleContent}
      </div>
      {mounted &&
        createPortal(
          <div
            ref={panel}
            data-dropdown=""
            className={cn(noDropdownStyles ? "fixed z-[19999]" : "dropdown-list", "transition-[opacity,left,top,width] duration-200", shown && placement ? "opacity-100" : "pointer-events-none opacity-0 transition-none")}
            style={{
              left: placement?.left ?? -9999,
              top: placement?.top ?? -9999,
              width,
              maxHeight: placement?.maxHeight,
            }}
          >
            {noDropdownStyles ? (
              render(children, close)
            ) : (
              <>
                {section(header, "header")}
                <ScrollArea fade={false} className={cn("min-h-0", contentHeight === undefined && "flex-1")}>
                  <div data-dropdown-content="" className="dropdown-scroll" style={contentHeight !== undefined ? { height: contentHeight } : undefined}>
                    {render(children, close)}
                  </div>
                </ScrollArea>
                {section(footer, "footer")}
              </>
            )}
          </div>,
          document.body,
        )}
    </>
  )
}
