import { currentBridge } from "./bridge"
import { invoke } from "./core"

/** An event as a listener receives it. */
export interface Event<T> {
  /** The event name. */
  readonly event: string
  /** The id of the listener it is delivered to. */
  readonly id: number
  readonly payload: T
}

export type EventCallback<T> = (event: Event<T>) => void
/** Removes a listener; calling it again does nothing. */
export type UnlistenFn = () => void

interface Listener {
  readonly event: string
  readonly handler: EventCallback<unknown>
}

const listeners = new Map<number, Listener>()
let nextId = 1

/**
 * Hands an event that the host delivered to this page to its listeners, in the order they were
 * registered. The host calls it through `window.__VELLORA__.deliver`; tests call it through their fake.
 */
export function deliverEvent(event: string, payload: unknown): void {
  for (const [id, listener] of [...listeners]) {
    if (listener.event !== event || !listeners.has(id)) continue
    try {
      listener.handler({ event, id, payload })
    } catch (error) {
      console.error(`A listener of "${event}" failed:`, error)
    }
  }
}

function attachHost(): void {
  const host = typeof window === "undefined" ? undefined : window.__VELLORA__
  if (host && !host.deliver) host.deliver = deliverEvent
}

/**
 * Listens to an event emitted by the native side or by a page. Resolves, once the host has
 * registered it, to the function that removes the listener. Outside the desktop shell nothing is
 * registered and the function does nothing.
 */
export async function listen<T>(event: string, handler: EventCallback<T>): Promise<UnlistenFn> {
  if (!currentBridge()) return () => {}
  attachHost()
  const id = nextId++
  listeners.set(id, { event, handler: handler as EventCallback<unknown> })
  try {
    await invoke("plugin:event|listen", { event, handler: id })
  } catch (error) {
    listeners.delete(id)
    throw error
  }
  return () => {
    if (!listeners.delete(id)) return
    invoke("plugin:event|unlisten", { event, eventId: id }).catch((error) => {
      console.error(`Failed to unlisten "${event}":`, error)
    })
  }
}

/** Like `listen`, but the listener is removed after its first event. */
export async function once<T>(event: string, handler: EventCallback<T>): Promise<UnlistenFn> {
  let unlisten: UnlistenFn = () => {}
  let done = false
  unlisten = await listen<T>(event, (received) => {
    if (done) return
    done = true
    unlisten()
    handler(received)
  })
  if (done) unlisten()
  return unlisten
}

/** Emits an event to every window and to the native listeners. Does nothing outside the shell. */
export async function emit(event: string, payload?: unknown): Promise<void> {
  await invoke("plugin:event|emit", { event, payload: payload ?? null })
}
