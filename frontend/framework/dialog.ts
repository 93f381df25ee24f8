// Native dialog plugin client. Every dialog is modal to the calling window and answers asynchronously.
import { invokePlugin } from "./core"

export interface DialogFilter {
  readonly name: string
  /** Extensions without the dot, such as "vellor". */
  readonly extensions: readonly string[]
}

export interface OpenDialogOptions {
  readonly title?: string
  readonly defaultPath?: string
  readonly filters?: readonly DialogFilter[]
  /** Choose folders instead of files. */
  readonly directory?: boolean
  readonly multiple?: boolean
}

export interface SaveDialogOptions {
  readonly title?: string
  /** The proposed path or file name. */
  readonly defaultPath?: string
  readonly filters?: readonly DialogFilter[]
}

export type MessageKind = "info" | "warning" | "error"

export interface MessageDialogOptions {
  readonly title?: string
  readonly kind?: MessageKind
  readonly okLabel?: string
}

export interface ConfirmDialogOptions extends MessageDialogOptions {
  readonly cancelLabel?: string
}

/** The chosen path (a list with `multiple`), or null when cancelled and outside the shell. */
export function open(options: OpenDialogOptions & { multiple: true }): Promise<string[] | null>
export function open(options?: OpenDialogOptions): Promise<string | null>
export function open(options: OpenDialogOptions = {}): Promise<string | string[] | null> {
  return invokePlugin("plugin:dialog|open", { options }, null)
}

/** The chosen destination, or null when cancelled and outside the shell. */
export function save(options: SaveDialogOptions = {}): Promise<string | null> {
  return invokePlugin("plugin:dialog|save", { options }, null)
}

/** Shows a message with one button. */
export async function message(text: string, options: MessageDialogOptions | string = {}): Promise<void> {
  const resolved = typeof options === "string" ? { title: options } : options
  await invokePlugin("plugin:dialog|message", { message: text, ...resolved, buttons: "Ok" }, null)
}

// The shell answers true for Ok or Yes, false for Cancel or No, and null for a dialog closed without a button.
function choice(text: string, options: ConfirmDialogOptions | string, buttons: "OkCancel" | "YesNo"): Promise<boolean | null> {
  const resolved = typeof options === "string" ? { title: options } : options
  return invokePlugin<boolean | null>("plugin:dialog|message", { message: text, ...resolved, buttons }, false)
}

async function question(text: string, options: ConfirmDialogOptions | string, buttons: "OkCancel" | "YesNo"): Promise<boolean> {
  return (await choice(text, options, buttons)) === true
}

/** Asks with Ok and Cancel (or the given labels); true for Ok, false when cancelled and outside the shell. */
export function confirm(text: string, options: ConfirmDialogOptions | string = {}): Promise<boolean> {
  return question(text, options, "OkCancel")
}

/** Asks with Yes and No (or the given labels); true for Yes, false for No and outside the shell. */
export function ask(text: string, options: ConfirmDialogOptions | string = {}): Promise<boolean> {
  return question(text, options, "YesNo")
}

/**
 * Asks like `confirm`, for a question whose dismissal must not count as Cancel: true for Ok, false for
 * Cancel, null when the dialog was closed without a button (Escape, its window's close button); false
 * outside the shell.
 */
export function confirmChoice(text: string, options: ConfirmDialogOptions | string = {}): Promise<boolean | null> {
  return choice(text, options, "OkCancel")
}

export interface ChoiceDialogOptions {
  readonly title?: string
  readonly kind?: MessageKind
  /** Two or three labels, shown in this order; the last is the default. */
  readonly buttons: readonly string[]
}

/** Asks with the given buttons: the label chosen, or null when the dialog was closed without one and outside the shell. */
export function choose(text: string, options: ChoiceDialogOptions): Promise<string | null> {
  return invokePlugin<string | null>("plugin:dialog|message", { message: text, ...options }, null)
}
