/** Markdown-style shortcuts typed at the start of a block: headings, lists, to-dos and dividers. */
import { InputRule, inputRules, textblockTypeInputRule, wrappingInputRule } from "prosemirror-inputrules"
import { keymap } from "prosemirror-keymap"
import type { Schema } from "prosemirror-model"
import type { Command, Plugin, Transaction } from "prosemirror-state"
import type { EditorView } from "prosemirror-view"
import { insertDivider } from "../blockCommands"

function dividerRule(pattern: RegExp): InputRule {
  return new InputRule(pattern, (state, _match, start, end) => {
    const tr: Transaction = state.tr.delete(start, end)
    return insertDivider(state, tr)
  })
}

export function inputRulesPlugin(schema: Schema): Plugin {
  const { nodes } = schema
  return inputRules({
    rules: [
      textblockTypeInputRule(/^(#{1,3})\s$/, nodes.heading, (match) => ({ level: match[1].length })),
      wrappingInputRule(/^-\s$/, nodes.bullet_list),
      wrappingInputRule(
        /^(\d+)\.\s$/,
        nodes.ordered_list,
        (match) => ({ order: Number(match[1]) }),
        (match, list) => list.childCount + list.attrs.order === Number(match[1]),
      ),
      wrappingInputRule(/^\[ ?\]\s$/, nodes.task_list),
      dividerRule(/^---\s$/),
      dividerRule(/^----$/),
    ],
  })
}

/**
 * Space as a key press runs the rules like a typed space: some input paths deliver it as a key without a
 * text input event. When no rule fires the key goes on as usual.
 */
export function spaceRunsInputRules(rules: Plugin): Plugin {
  const runRules: Command = (state, _dispatch, view?: EditorView) => {
    if (!view || view.composing) return false
    const { from, to } = state.selection
    const handler = rules.props.handleTextInput
    return handler ? Boolean(handler.call(rules, view, from, to, " ", () => state.tr.insertText(" ", from, to))) : false
  }
  return keymap({ Space: runRules })
}
