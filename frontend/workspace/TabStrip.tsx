import { useCallback, useLayoutEffect, useRef, useState, type KeyboardEvent, type PointerEvent } from "react"
import { cn, Icon } from "../shell"
import { dragTargetIndex, dragThreshold, indicatorWidth, settleMs, settleOffset, shiftFor, type TabSpan } from "./tabDrag"
import { useWindows } from "./WindowsProvider"

interface Press {
  readonly id: string
  readonly from: number
  readonly startX: number
  readonly spans: readonly TabSpan[]
  readonly gap: number
  started: boolean
}

interface Drag {
  readonly id: string
  readonly from: number
  readonly target: number
  readonly offset: number
  readonly spans: readonly TabSpan[]
  readonly gap: number
  readonly settling: boolean
}

function span(element: HTMLElement | undefined): TabSpan {
  const rect = element?.getBoundingClientRect()
  return { left: rect?.left ?? 0, width: rect?.width ?? 0 }
}

/** The open tabs as a strip of buttons: click to activate, drag to reorder, arrows to move between them. */
export function TabStrip() {
  const { windows, activeId, setActiveId, closeWindow, moveWindow } = useWindows()
  const elements = useRef(new Map<string, HTMLElement>())
  const press = useRef<Press | null>(null)
  const settling = useRef(false)
  const clickEndsDrag = useRef(false)
  const [drag, setDrag] = useState<Drag | null>(null)
  const [animationsOff, setAnimationsOff] = useState(false)
  const [pill, setPill] = useState<{ readonly left: number; readonly width: number } | null>(null)

  // The pill follows the active tab's place and width; the active tab is scrolled into view.
  useLayoutEffect(() => {
    const element = elements.current.get(activeId)
    if (!element) {
      setPill(null)
      return
    }
    const measure = () => setPill({ left: element.offsetLeft, width: element.offsetWidth })
    measure()
    element.scrollIntoView?.({ block: "nearest", inline: "nearest" })
    const observer = typeof ResizeObserver === "undefined" ? null : new ResizeObserver(measure)
    observer?.observe(element)
    return () => observer?.disconnect()
  }, [activeId, windows])

  const pointerDown = useCallback(
    (event: PointerEvent<HTMLElement>, id: string, from: number) => {
      clickEndsDrag.current = false
      if (event.button !== 0 || settling.current) return
      event.currentTarget.setPointerCapture?.(event.pointerId)
      const spans = windows.map((window) => span(elements.current.get(window.id)))
      const gap = spans.length > 1 ? spans[1].left - (spans[0].left + spans[0].width) : 0
      press.current = { id, from, startX: event.clientX, spans, gap, started: false }
    },
    [windows],
  )

  const pointerMove = useCallback((event: PointerEvent<HTMLElement>) => {
    const current = press.current
    if (!current) return
    const offset = event.clientX - current.startX
    if (!current.started && Math.abs(offset) < dragThreshold) return
    current.started = true
    const target = dragTargetIndex(current.spans, current.from, offset)
    setDrag({ id: current.id, from: current.from, target, offset, spans: current.spans, gap: current.gap, settling: false })
  }, [])

  const pointerUp = useCallback(() => {
    const current = press.current
    press.current = null
    if (!current?.started) return
    clickEndsDrag.current = true
    setDrag((last) => {
      if (!last || last.target === last.from) return null
      settling.current = true
      const { id, target } = last
      setTimeout(() => {
        setAnimationsOff(true)
        moveWindow(id, target)
        setDrag(null)
        // Two frames without transitions, so the reordered strip does not animate into place.
        requestAnimationFrame(() =>
          requestAnimationFrame(() => {
            setAnimationsOff(false)
            settling.current = false
          }),
        )
      }, settleMs)
      return { ...last, settling: true, offset: settleOffset(last.spans, last.from, last.target) }
    })
  }, [moveWindow])

  const keyDown = (event: KeyboardEvent<HTMLDivElement>) => {
    if (event.key !== "ArrowLeft" && event.key !== "ArrowRight") return
    const index = windows.findIndex((window) => window.id === activeId)
    if (index < 0 || windows.length === 0) return
    event.preventDefault()
    const next = windows[(index + (event.key === "ArrowRight" ? 1 : -1) + windows.length) % windows.length]
    setActiveId(next.id)
    elements.current.get(next.id)?.focus()
  }

  const transitionFor = (id: string) => {
    if (animationsOff || (drag?.id === id && !drag.settling)) return "none"
    return drag ? `transform ${settleMs}ms ease` : "transform 300ms ease"
  }
  const offsetFor = (id: string, index: number) => {
    if (!drag) return 0
    if (drag.id === id) return drag.offset
    return shiftFor(index, drag.from, drag.target, drag.spans, drag.gap)
  }

  return (
    <div role="tablist" aria-label="Open files" className="no-scrollbar relative flex min-w-0 items-center gap-1 overflow-x-auto" onKeyDown={keyDown}>
      {pill && (
        <div aria-hidden className="pointer-events-none absolute top-0 bottom-0 rounded-lg bg-interactive-active" style={{ left: pill.left, width: pill.width, transition: animationsOff ? "none" : "left 300ms ease, width 300ms ease" }}>
          <div className="absolute bottom-0 h-0.5 rounded-full bg-blue-500" style={{ width: indicatorWidth(pill.width), left: (pill.width - indicatorWidth(pill.width)) / 2 }} />
        </div>
      )}
      {windows.map((window, index) => {
        const active = window.id === activeId
        return (
          <div
            key={window.id}
            ref={(element) => {
              if (element) elements.current.set(window.id, element)
              else elements.current.delete(window.id)
            }}
            role="tab"
            aria-selected={active}
            tabIndex={active ? 0 : -1}
            data-tab-id={window.id}
            title={window.title}
            className={cn("group relative flex h-8 max-w-48 shrink-0 cursor-default items-center gap-1 rounded-lg pr-1 pl-3 text-[13px] text-main select-none", drag?.id === window.id && "z-10")}
            style={{ transform: `translateX(${offsetFor(window.id, index)}px)`, transition: transitionFor(window.id) }}
            onPointerDown={(event) => pointerDown(event, window.id, index)}
            onPointerMove={pointerMove}
            onPointerUp={pointerUp}
            onPointerCancel={pointerUp}
            onClick={() => {
              if (clickEndsDrag.current) {
                clickEndsDrag.current = false
                return
              }
              setActiveId(window.id)
            }}
          >
            {/* The hidden bold copy keeps the width steady when the tab becomes active. */}
            <span className="grid min-w-0">
              <span aria-hidden className="invisible col-start-1 row-start-1 truncate font-semibold">
                {window.title}
              </span>
              <span className={cn("col-start-1 row-start-1 truncate", active ? "font-semibold" : "text-secondary")}>{window.title}</span>
            </span>
            <button
              type="button"
              title="Close window"
              aria-label="Close window"
              tabIndex={-1}
              className="flex h-5 w-5 shrink-0 items-center justify-center rounded-md text-secondary hover:bg-interactive-active hover:text-main"
              onPointerDown={(event) => event.stopPropagation()}
              onClick={(event) => {
                event.stopPropagation()
                closeWindow(window.id)
              }}
            >
              <Icon name="x-close" size={14} />
            </button>
          </div>
        )
      })}
    </div>
  )
}
