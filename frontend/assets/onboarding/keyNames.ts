// The onboarding texts name keys only as "{{shortcutId}}", which becomes that shortcut's first chord as
// the shortcuts dialog shows it, so that a document never promises a key the program binds to
// something else.
import { formatShortcut, shortcutIds, type ShortcutId } from "../../shell/shortcuts"

const keyReference = /\{\{(\w+)\}\}/g

/** The shortcut ids the text refers to, in order of appearance. */
export function keyReferences(text: string): string[] {
  return [...text.matchAll(keyReference)].map(([, id]) => id)
}

/** The text with every key reference replaced by its chord; an id the table lacks is an error. */
export function withKeyNames(text: string): string {
  return text.replace(keyReference, (_, id: string) => {
    if (!(shortcutIds as readonly string[]).includes(id)) throw new Error(`The onboarding text names an unknown shortcut: ${id}`)
    return formatShortcut(id as ShortcutId, "linux")
  })
}
