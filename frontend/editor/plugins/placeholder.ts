/** The hint shown in the empty block that holds the caret. */
import type { Node } from "prosemirror-model"
import { Plugin, PluginKey } from "prosemirror-state"
import { Decoration, DecorationSet } from "prosemirror-view"

export const defaultPlaceholder = 'Type "/" for commands or start writing…'

/** The placeholder a block of this kind shows of its own (the slash menu's items), or null. */
export type BlockPlaceholder = (node: Node) => string | null

/** Placeholders of the block kinds the slash menu inserts; headings name their level. */
export const blockPlaceholders: BlockPlaceholder = (node) => {
  if (node.type.name === "heading") return `Heading ${Math.min(Math.max(1, node.attrs.level | 0), 6)}`
  return null
}

export const placeholderKey = new PluginKey("placeholder")

export function placeholderPlugin(text = defaultPlaceholder, ofBlock: BlockPlaceholder = blockPlaceholders): Plugin {
  return new Plugin({
    key: placeholderKey,
    props: {
      decorations(state) {
        const { selection } = state
        if (!selection.empty) return null
        const { $from } = selection
        const parent = $from.parent
        if (!parent.isTextblock || parent.content.size > 0) return null
        const own = ofBlock(parent)
        const shown = own ?? ($from.depth === 1 ? text : null)
        if (shown === null) return null
        const start = $from.before()
        return DecorationSet.create(state.doc, [
          Decoration.node(start, start + parent.nodeSize, { class: "pm-placeholder", "data-placeholder": shown }),
        ])
      },
    },
  })
}
