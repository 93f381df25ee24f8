import { showCrashOverlay, type CrashOverlayForm } from "./crashOverlay"

/** What the crash reporting shows of a thrown or rejected value. */
export interface CrashRecord {
  readonly title: string
  readonly detail: string
}

/** An Error gives "Name: message" and its stack; a string itself; anything else its JSON text (or its string form). */
export function crashRecord(value: unknown): CrashRecord {
  if (value instanceof Error) return { title: `${value.name}: ${value.message}`, detail: value.stack ?? "" }
  if (typeof value === "string") return { title: value, detail: "" }
  let json: string | undefined
  try {
    json = JSON.stringify(value)
  } catch {
    json = undefined
  }
  return { title: json ? json : String(value), detail: "" }
}

/** Called at most every 30 s with an error that reached the crash reporting after the page was mounted. */
export type CrashHandler = (error: unknown) => void

export interface CrashReporterOptions {
  readonly now?: () => number
  /** A development build shows errors after mount in the overlay's corner form too. */
  readonly development?: boolean
  readonly overlay?: (form: CrashOverlayForm, record: CrashRecord) => void
}

export interface CrashReporter {
  readonly report: (error: unknown) => void
  readonly setHandler: (handler: CrashHandler | null) => void
}

const handlerInterval = 30_000

function isMounted(): boolean {
  return document.getElementById("root")?.firstElementChild != null
}

export function createCrashReporter({ now = Date.now, development = false, overlay = showCrashOverlay }: CrashReporterOptions = {}): CrashReporter {
  const seen = new Set<string>()
  let handler: CrashHandler | null = null
  let lastHandled = -Infinity
  return {
    setHandler: (next) => {
      handler = next
    },
    report: (error) => {
      const record = crashRecord(error)
      const key = record.title + record.detail.slice(0, 200)
      if (seen.has(key)) return
      seen.add(key)
      if (!isMounted()) {
        overlay("start", record)
        return
      }
      if (development) {
        overlay("corner", record)
        return
      }
      console.error("Unhandled error:", error)
      if (handler && now() - lastHandled >= handlerInterval) {
        lastHandled = now()
        handler(error)
      }
    },
  }
}

const pageReporter = createCrashReporter({ development: import.meta.env.DEV })

/** Reports a value that was thrown or rejected and that nothing else caught. */
export function reportUnhandledError(error: unknown): void {
  pageReporter.report(error)
}

/** Registers (or, with null, removes) the function that announces errors once the application is mounted. */
export function setCrashHandler(handler: CrashHandler | null): void {
  pageReporter.setHandler(handler)
}

/** Routes the window's "error" and "unhandledrejection" events to the crash reporting. */
export function installCrashListeners(target: Window = window, report: (error: unknown) => void = reportUnhandledError): void {
  target.addEventListener("error", (event: ErrorEvent) => {
    if (!event.error && !event.message) return
    report(event.error ?? event.message)
  })
  target.addEventListener("unhandledrejection", (event: PromiseRejectionEvent) => report(event.reason))
}
