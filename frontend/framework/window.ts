// The calling window. The page may query it and start a window drag; it cannot otherwise change it.
import { currentBridge } from "./bridge"
import { invokePlugin } from "./core"

export interface AppWindow {
  readonly label: string
  title(): Promise<string>
  isMaximized(): Promise<boolean>
  isFocused(): Promise<boolean>
  /** Starts moving the window with the pointer (call on a primary-button press in a drag region). */
  startDragging(): Promise<void>
  /** Maximises or restores the window (a double click in a drag region). */
  toggleMaximize(): Promise<void>
}

function windowCall<T>(label: string, command: string, fallback: T): Promise<T> {
  return invokePlugin(`plugin:window|${command}`, { label }, fallback)
}

/** The window this page runs in; its label is "main" outside the shell. */
export function getCurrentWindow(): AppWindow {
  const label = currentBridge()?.windowLabel ?? "main"
  return {
    label,
    title: () => windowCall(label, "title", ""),
    isMaximized: () => windowCall(label, "is_maximized", false),
    isFocused: () => windowCall(label, "is_focused", false),
    startDragging: async () => {
      await windowCall(label, "start_dragging", null)
    },
    toggleMaximize: async () => {
      await windowCall(label, "internal_toggle_maximize", null)
    },
  }
}
