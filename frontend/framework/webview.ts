// The calling web view and its file drag-and-drop events.
import { currentBridge } from "./bridge"
import { listen, type UnlistenFn } from "./event"

/** Pointer position in physical pixels, relative to the web view. */
export interface PhysicalPosition {
  readonly x: number
  readonly y: number
}

/** Files dragged from the system over the web view. Paths travel with enter and drop, not with over. */
export type DragDropEvent =
  | { readonly type: "enter"; readonly paths: readonly string[]; readonly position: PhysicalPosition }
  | { readonly type: "over"; readonly position: PhysicalPosition }
  | { readonly type: "drop"; readonly paths: readonly string[]; readonly position: PhysicalPosition }
  | { readonly type: "leave" }

/** The event name under which the host delivers drag-and-drop events to the web view. */
export const dragDropEventName = "vellora://drag-drop"

export interface Webview {
  readonly label: string
  /** Listens to the web view's drag-and-drop events; resolves to the function that stops listening. */
  onDragDropEvent(handler: (event: DragDropEvent) => void): Promise<UnlistenFn>
}

export function getCurrentWebview(): Webview {
  return {
    label: currentBridge()?.windowLabel ?? "main",
    onDragDropEvent: (handler) => listen<DragDropEvent>(dragDropEventName, (event) => handler(event.payload)),
  }
}
