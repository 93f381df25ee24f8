/**
 * The editor's plugins, in the order that decides which key map handles a key first.
 */
import { chainCommands, macBaseKeymap, pcBaseKeymap, toggleMark } from "prosemirror-commands"
import { dropCursor } from "prosemirror-dropcursor"
import { gapCursor } from "prosemirror-gapcursor"
import { history, redo, undo } from "prosemirror-history"
import { keymap } from "prosemirror-keymap"
import type { MarkType } from "prosemirror-model"
import { splitListItem } from "prosemirror-schema-list"
import type { Command, Plugin } from "prosemirror-state"
import { goToNextCell } from "prosemirror-tables"
import { editReviewPlugin } from "./editReview"
import { streamingFadePlugin } from "./plugins/streamingFade"
import { documentSchema, headingBoldPlugin, insertLineBreak } from "../document"
import { isMac } from "../shell/os"
import { shortcutKeymap } from "../shell/shortcuts"
import { paginationPlugin } from "./pagination"
import { customCaretPlugin } from "./plugins/customCaret"
import { autolinkPlugin } from "./plugins/autolink"
import { dividerViewPlugin } from "./plugins/dividerView"
import { findReplacePlugin } from "./plugins/findReplace"
import { floatingMenuPlugin, type FloatingMenuState } from "./plugins/floatingMenu"
import { inputRulesPlugin, spaceRunsInputRules } from "./plugins/inputRules"
import { pastedTaskListsPlugin } from "./plugins/pastedTaskLists"
import { slashMenuPlugin, type SlashMenuReport } from "./plugins/slashMenu"
import { slashItems } from "./slashItems"
import { linkClicksPlugin } from "./plugins/linkClicks"
import { placeholderPlugin } from "./plugins/placeholder"
import { scrollAnchorPlugin } from "./plugins/scrollAnchor"
import { editorTablePlugins, type CellActionsUpdate } from "./tables"

const { nodes, marks } = documentSchema

/** Enter: splits a list item, else a task item whose new half starts unchecked. */
export const splitItem: Command = chainCommands(splitListItem(nodes.list_item), splitListItem(nodes.task_item, { checked: false }))

/** A mark toggle for a key: acts only with a view, as the toolbar's toggle does. */
function markKey(type: MarkType): Command {
  return (state, dispatch, view) => (view ? toggleMark(type)(state, dispatch, view) : false)
}

export interface EditorPluginOptions {
  /** Opens a link's address outside the program; answers whether it did. */
  readonly openLink: (href: string) => boolean
  readonly onSlashMenuUpdate?: (update: SlashMenuReport) => void
  readonly onFloatingMenuUpdate?: (update: FloatingMenuState) => void
  /** Receives the cell menu's open state. */
  readonly onCellActionsUpdate?: CellActionsUpdate
}

export function createEditorPlugins({
  openLink,
  onSlashMenuUpdate = () => {},
  onFloatingMenuUpdate = () => {},
  onCellActionsUpdate = () => {},
}: EditorPluginOptions): Plugin[] {
  const rules = inputRulesPlugin(documentSchema)
  return [
    history(),
    headingBoldPlugin,
    rules,
    spaceRunsInputRules(rules),
    slashMenuPlugin(slashItems, onSlashMenuUpdate),
    keymap(shortcutKeymap<Command>({ undo, redo })),
    keymap(shortcutKeymap<Command>({ lineBreak: insertLineBreak })),
    keymap({ Enter: splitItem }),
    keymap(shortcutKeymap<Command>({ nextTableCell: goToNextCell(1), previousTableCell: goToNextCell(-1) })),
    keymap(
      shortcutKeymap<Command>({
        bold: markKey(marks.strong),
        italic: markKey(marks.em),
        underline: markKey(marks.underline),
        strikethrough: markKey(marks.strikethrough),
      }),
    ),
    keymap(isMac ? macBaseKeymap : pcBaseKeymap),
    dropCursor(),
    gapCursor(),
    ...editorTablePlugins(onCellActionsUpdate),
    floatingMenuPlugin(onFloatingMenuUpdate),
    findReplacePlugin(),
    pastedTaskListsPlugin(),
    dividerViewPlugin(),
    linkClicksPlugin(openLink),
    autolinkPlugin(),
    placeholderPlugin(),
    streamingFadePlugin(),
    editReviewPlugin(),
    customCaretPlugin(),
    paginationPlugin(),
    scrollAnchorPlugin(),
  ]
}
