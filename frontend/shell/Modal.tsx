import { useCallback, useEffect, useRef, useState, type ReactNode } from "react"
import { createPortal } from "react-dom"
import { cn } from "./cn"
import { Icon } from "./Icon"
import { ScrollArea } from "./ScrollArea"

export type ModalSize = "xs" | "s" | "m" | "l" | "xl" | "xxl" | "full"

export interface ModalProps {
  readonly isOpen: boolean
  readonly onClose: () => void
  readonly children?: ReactNode
  readonly title?: ReactNode
  readonly size?: ModalSize
  /** Leaves out the header and the padded scroller: the children draw the whole dialog. */
  readonly bare?: boolean
}

const transitionMs = 200
const widths: Readonly<Record<Exclude<ModalSize, "full">, string>> = {
  xs: "max-w-[384px]",
  s: "max-w-[512px]",
  m: "max-w-[640px]",
  l: "max-w-[768px]",
  xl: "max-w-[896px]",
  xxl: "max-w-[1024px]",
}

// Open dialogs, newest last: Escape closes only the one on top, so a dialog opened over another leaves it open.
const openDialogs: symbol[] = []
let lockedBodies = 0
let bodyOverflow = ""

function lockBody(): () => void {
  if (lockedBodies++ === 0) {
    bodyOverflow = document.body.style.overflow
    document.body.style.overflow = "hidden"
  }
  return () => {
    if (--lockedBodies === 0) document.body.style.overflow = bodyOverflow
  }
}

/** A dialog over a dimmed backdrop; Escape without modifier keys or a press on the backdrop closes it. */
export function Modal({ isOpen, onClose, children, title, size = "m", bare = false }: ModalProps) {
  const [mounted, setMounted] = useState(isOpen)
  const [shown, setShown] = useState(false)
  const latestClose = useRef(onClose)
  useEffect(() => {
    latestClose.current = onClose
  })

  useEffect(() => {
    if (isOpen) {
      setMounted(true)
      const frame = requestAnimationFrame(() => setShown(true))
      return () => cancelAnimationFrame(frame)
    }
    setShown(false)
    const timer = setTimeout(() => setMounted(false), transitionMs)
    return () => clearTimeout(timer)
  }, [isOpen])

  useEffect(() => {
    if (!mounted) return
    return lockBody()
  }, [mounted])

  useEffect(() => {
    if (!isOpen) return
    const id = Symbol("dialog")
    openDialogs.push(id)
    const keyDown = (event: KeyboardEvent) => {
      if (event.key !== "Escape" || event.ctrlKey || event.metaKey || event.altKey || event.shiftKey) return
      if (openDialogs[openDialogs.length - 1] !== id) return
      event.preventDefault()
      latestClose.current()
    }
    window.addEventListener("keydown", keyDown)
    return () => {
      window.removeEventListener("keydown", keyDown)
      openDialogs.splice(openDialogs.indexOf(id), 1)
    }
  }, [isOpen])

  if (!mounted) return null
  const full = size === "full"
  return createPortal(
    <div
      data-modal-backdrop=""
      className={cn(
        "fixed inset-0 z-[100] flex items-center justify-center bg-black/30 backdrop-blur-[4px] transition-opacity duration-200",
        full ? "p-0" : "px-6",
        shown ? "opacity-100" : "opacity-0",
      )}
      onMouseDown={(event) => {
        if (event.target === event.currentTarget) onClose()
      }}
    >
      <div
        role="dialog"
        aria-modal="true"
        className={cn(
          "flex w-full flex-col overflow-hidden bg-white transition-transform duration-200 dark:bg-neutral-900",
          full ? "h-full" : cn("max-h-[85vh] rounded-2xl border border-main", widths[size]),
          shown ? "scale-100" : "scale-95",
        )}
        onMouseDown={(event) => event.stopPropagation()}
      >
        {bare ? (
          children
        ) : (
          <>
            <div className={cn("flex h-16 shrink-0 items-center justify-between gap-4 px-4", title !== undefined && "border-b border-main")}>
              <div className="min-w-0 truncate text-base font-semibold text-main">{title}</div>
              <button type="button" aria-label="Close" className="flex size-8 items-center justify-center rounded-lg text-secondary hover:bg-interactive-active" onClick={onClose}>
                <Icon name="x-close" size={20} />
              </button>
            </div>
            <ScrollArea fade={false} className="min-h-0 flex-1">
              <div className="p-4">{children}</div>
            </ScrollArea>
          </>
        )}
      </div>
    </div>,
    document.body,
  )
}

/** Open state for a `Modal`. */
export function useModal(initiallyOpen = false): { readonly isOpen: boolean; readonly openModal: () => void; readonly closeModal: () => void } {
  const [isOpen, setIsOpen] = useState(initiallyOpen)
  const openModal = useCallback(() => setIsOpen(true), [])
  const closeModal = useCallback(() => setIsOpen(false), [])
  return { isOpen, openModal, closeModal }
}
