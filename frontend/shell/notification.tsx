import { createContext, useCallback, useContext, useEffect, useMemo, useRef, useState, type ReactNode } from "react"
import { cn } from "./cn"
import { Icon } from "./Icon"
import type { IconName } from "./icons"

export type NotificationType = "success" | "error" | "alert" | "info"

export interface NotificationAction {
  readonly label: string
  readonly onClick: () => void
}

export interface NotificationOptions {
  readonly subtitle?: string
  readonly action?: NotificationAction
  /** Close by itself after `duration`; true unless said otherwise. */
  readonly autoClose?: boolean
  /** Milliseconds on screen when closing by itself; 5000 unless said otherwise. */
  readonly duration?: number
}

export type ShowNotification = (type: NotificationType, title: string, options?: NotificationOptions) => void

interface Notification extends NotificationOptions {
  /** The time it was shown, in milliseconds; each call makes a fresh toast. */
  readonly key: number
  readonly type: NotificationType
  readonly title: string
}

const appearance: Readonly<Record<NotificationType, { readonly icon: IconName; readonly colour: string }>> = {
  success: { icon: "check-circle", colour: "text-green-500" },
  error: { icon: "x-circle", colour: "text-red-500" },
  alert: { icon: "alert-circle", colour: "text-yellow-500" },
  info: { icon: "info-circle", colour: "text-blue-500" },
}

const enterDelayMs = 10
const transitionMs = 300

const NotificationContext = createContext<{ readonly showNotification: ShowNotification } | null>(null)
NotificationContext.displayName = "NotificationContext"

function Toast({ notification, onRemove }: { readonly notification: Notification; readonly onRemove: (key: number) => void }) {
  const { key, type, title, subtitle, action, autoClose = true, duration = 5000 } = notification
  const [visible, setVisible] = useState(false)
  const [closing, setClosing] = useState(false)

  useEffect(() => {
    const timer = setTimeout(() => setVisible(true), enterDelayMs)
    return () => clearTimeout(timer)
  }, [])
  useEffect(() => {
    if (!autoClose || closing) return
    const timer = setTimeout(() => setClosing(true), duration)
    return () => clearTimeout(timer)
  }, [autoClose, duration, closing])
  useEffect(() => {
    if (!closing) return
    setVisible(false)
    const timer = setTimeout(() => onRemove(key), transitionMs)
    return () => clearTimeout(timer)
  }, [closing, key, onRemove])

  const { icon, colour } = appearance[type]
  return (
    <div
      role="status"
      aria-live="polite"
      data-notification-type={type}
      className={cn(
        "fixed bottom-5 left-1/2 z-[9999] flex max-w-[calc(100vw-2rem)] -translate-x-1/2 items-center gap-4 rounded-lg bg-gray-900 px-3 py-2 shadow-m transition-[opacity,translate] duration-300 ease-in-out",
        visible ? "translate-y-0 opacity-100" : "translate-y-5 opacity-0",
      )}
    >
      <Icon name={icon} size={24} className={colour} />
      <div className="flex min-w-0 flex-col">
        <p className="text-sm font-medium break-words text-white">{title}</p>
        {subtitle && <p className="text-[11px] break-words text-gray-400">{subtitle}</p>}
      </div>
      {action && (
        <button
          type="button"
          className="flex h-8 shrink-0 items-center gap-1.5 rounded-lg border border-gray-700 bg-gray-900 px-3 text-sm text-white hover:bg-gray-800"
          onClick={() => {
            action.onClick()
            setClosing(true)
          }}
        >
          <Icon name="back" size={14} />
          {action.label}
        </button>
      )}
      <button
        type="button"
        aria-label="Close notification"
        className="flex size-6 shrink-0 items-center justify-center rounded-md text-white/70 hover:text-white"
        onClick={() => setClosing(true)}
      >
        <Icon name="x-close" size={16} />
      </button>
    </div>
  )
}

/** Holds the one toast on screen: each new notification replaces the one shown, nothing is queued. */
export function NotificationProvider({ children }: { readonly children?: ReactNode }) {
  const [current, setCurrent] = useState<Notification | null>(null)
  const lastKey = useRef(0)

  const showNotification = useCallback<ShowNotification>((type, title, options = {}) => {
    // Two calls within one millisecond still make two toasts.
    const key = Math.max(Date.now(), lastKey.current + 1)
    lastKey.current = key
    setCurrent({ ...options, key, type, title })
  }, [])
  const remove = useCallback((key: number) => setCurrent((shown) => (shown?.key === key ? null : shown)), [])
  const value = useMemo(() => ({ showNotification }), [showNotification])

  return (
    <NotificationContext.Provider value={value}>
      {children}
      {current && <Toast key={current.key} notification={current} onRemove={remove} />}
    </NotificationContext.Provider>
  )
}

export function useNotification(): { readonly showNotification: ShowNotification } {
  const value = useContext(NotificationContext)
  if (!value) throw new Error("useNotification must be used within NotificationProvider")
  return value
}
