// The one seam between the front-end and the desktop shell. In the shell the host injects
// `window.__VELLORA__` at document start (the command channel, the window label and the event entry
// point); outside it no bridge exists and every framework call yields its default. Tests install a
// fake here (see `testing.ts`).

/** Arguments of a command: a JSON object, or raw bytes for the commands that take a body. */
export type InvokeArgs = Record<string, unknown> | Uint8Array | ArrayBuffer

export interface InvokeOptions {
  /** Request headers sent with a raw-bytes body. Values must be visible ASCII (percent-encode the rest). */
  readonly headers?: Readonly<Record<string, string>>
}

/** How commands reach the native side. Resolves with the JSON answer (or bytes); rejects with the message text. */
export interface NativeBridge {
  invoke(command: string, args: InvokeArgs, options: InvokeOptions): Promise<unknown>
  /** Label of the window this page runs in. */
  readonly windowLabel: string
  /**
   * Whether the native side serves a plugin family ("fs", "store", …). The plugin clients yield their
   * defaults for a family it does not serve, as they do in a plain browser.
   */
  servesPlugin(family: string): boolean
}

/** What the host injects into the page of a desktop-shell window. */
interface HostGlobal {
  /**
   * Sends a command over the window's command channel. Resolves with the parsed JSON answer (null for
   * an empty one) or a `Uint8Array`; rejects with the message text.
   */
  invoke(command: string, args: InvokeArgs, headers: Readonly<Record<string, string>>): Promise<unknown>
  label: string
  /** The plugin families that the application registered ("event", "fs", …). */
  plugins?: readonly string[]
  /** Called by the host with an event delivered to this page. */
  deliver?: (event: string, payload: unknown) => void
  /** Values the program hands every page at start ("backendUrl"). */
  settings?: Readonly<Record<string, unknown>>
}

declare global {
  interface Window {
    __VELLORA__?: HostGlobal
  }
}

// A high surrogate without its low half, or a low one without its high half.
const loneSurrogate = /[\uD800-\uDBFF](?![\uDC00-\uDFFF])|(?<![\uD800-\uDBFF])[\uDC00-\uDFFF]/g

// The engine's own check where it has one: the expression takes tens of milliseconds over a long
// document's text, which every draft of it is sent as.
interface WellFormedString {
  isWellFormed?(): boolean
  toWellFormed?(): string
}
const nativeCheck = typeof (String.prototype as WellFormedString).isWellFormed === "function" && typeof (String.prototype as WellFormedString).toWellFormed === "function"

function wellFormedText(text: string): string {
  const checked = text as WellFormedString
  if (nativeCheck) return checked.isWellFormed!() ? text : checked.toWellFormed!()
  loneSurrogate.lastIndex = 0
  return loneSurrogate.test(text) ? text.replace(loneSurrogate, "\uFFFD") : text
}

/**
 * `value` with every lone UTF-16 surrogate in its texts and member names replaced by U+FFFD; the value
 * itself when it holds none. JavaScript strings may hold them (a crafted document, a model's answer, a
 * paste cut inside a pair), but UTF-8 and the native side's JSON reader cannot, so a command carrying one
 * would be refused whole.
 */
export function wellFormedArgs(value: unknown): unknown {
  if (typeof value === "string") return wellFormedText(value)
  if (Array.isArray(value)) {
    const items = value.map(wellFormedArgs)
    return items.some((item, index) => item !== value[index]) ? items : value
  }
  if (value === null || typeof value !== "object" || Object.getPrototypeOf(value) !== Object.prototype) return value
  let changed = false
  const entries = Object.entries(value).map(([name, item]) => {
    const entry = [wellFormedText(name), wellFormedArgs(item)] as const
    if (entry[0] !== name || entry[1] !== item) changed = true
    return entry
  })
  return changed ? Object.fromEntries(entries) : value
}

function hostBridge(host: HostGlobal): NativeBridge {
  return {
    windowLabel: host.label,
    servesPlugin: (family) => host.plugins?.includes(family) ?? false,
    async invoke(command, args, options) {
      try {
        const sent = args instanceof Uint8Array || args instanceof ArrayBuffer ? args : (wellFormedArgs(args) as InvokeArgs)
        return await host.invoke(command, sent, options.headers ?? {})
      } catch (error) {
        throw error instanceof Error ? error.message : String(error)
      }
    },
  }
}

let installed: NativeBridge | null | undefined

/** The bridge in use, or null outside the desktop shell. */
export function currentBridge(): NativeBridge | null {
  if (installed === undefined) {
    const host = typeof window === "undefined" ? undefined : window.__VELLORA__
    installed = host ? hostBridge(host) : null
  }
  return installed
}

/**
 * Replaces the bridge: a fake in tests, null to act as a plain browser, undefined to detect the host
 * again. Answers a function that restores the one before.
 */
export function installBridge(bridge: NativeBridge | null | undefined): () => void {
  const previous = installed
  installed = bridge
  return () => {
    installed = previous
  }
}

/** A value the desktop shell handed the page at start; undefined outside it or when not given. */
export function hostSetting(name: string): unknown {
  const settings = typeof window === "undefined" ? undefined : window.__VELLORA__?.settings
  return settings && Object.hasOwn(settings, name) ? settings[name] : undefined
}
