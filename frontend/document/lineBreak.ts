/** The line-break command that the editor binds. */
import type { Command } from "prosemirror-state"

/** Inside a code block inserts a newline character; elsewhere replaces the selection with a `hard_break`. */
export const insertLineBreak: Command = (state, dispatch) => {
  const { $from } = state.selection
  if ($from.parent.type.spec.code) {
    dispatch?.(state.tr.insertText("\n").scrollIntoView())
    return true
  }
  dispatch?.(state.tr.replaceSelectionWith(state.schema.nodes.hard_break.create()).scrollIntoView())
  return true
}
