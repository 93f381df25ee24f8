/** The divider's own view: a rule that is selected as a whole and moved by dragging it. */
import type { Node } from "prosemirror-model"
import { Plugin } from "prosemirror-state"
import type { EditorView, NodeView } from "prosemirror-view"
import { attachBlockDragHandle } from "../blockDragHandle"

export function createDividerView(_node: Node, view: EditorView, getPos: () => number | undefined): NodeView {
  const dom = document.createElement("div")
  dom.className = "pm-divider"
  dom.contentEditable = "false"
  const rule = dom.appendChild(document.createElement("hr"))
  const handle = attachBlockDragHandle({
    view,
    getPos,
    nodeType: "horizontal_rule",
    dom,
    ghostSource: () => rule,
    onMovingChange: (moving) => {
      if (moving) dom.dataset.moving = ""
      else delete dom.dataset.moving
    },
  })
  return {
    dom,
    selectNode: () => rule.classList.add("ProseMirror-selectednode"),
    deselectNode: () => rule.classList.remove("ProseMirror-selectednode"),
    stopEvent: (event) => handle.stopsEvent(event),
    ignoreMutation: () => true,
    destroy: () => handle.destroy(),
  }
}

export function dividerViewPlugin(): Plugin {
  return new Plugin({ props: { nodeViews: { horizontal_rule: createDividerView } } })
}
