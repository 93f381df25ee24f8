/**
 * The task-item node view: the schema's drawing with a live checkbox, whose change sets the item's
 * `checked` in one transaction.
 */
import { DOMSerializer, type Node } from "prosemirror-model"
import type { EditorView, NodeView, ViewMutationRecord } from "prosemirror-view"

class TaskItemView implements NodeView {
  readonly dom: HTMLElement
  readonly contentDOM: HTMLElement
  private readonly input: HTMLInputElement
  private readonly checkbox: HTMLElement

  constructor(
    private node: Node,
    private readonly view: EditorView,
    private readonly getPos: () => number | undefined,
  ) {
    const spec = node.type.spec.toDOM!(node)
    const { dom, contentDOM } = DOMSerializer.renderSpec(document, spec)
    this.dom = dom as HTMLElement
    this.contentDOM = contentDOM as HTMLElement
    this.checkbox = this.dom.querySelector<HTMLElement>(".pm-task-checkbox")!
    this.checkbox.contentEditable = "false"
    // A press on the box must not move the caret or start a selection.
    this.checkbox.addEventListener("mousedown", (event) => event.preventDefault())
    this.input = this.dom.querySelector<HTMLInputElement>("input.pm-task-checkbox-input")!
    this.input.disabled = false
    this.input.addEventListener("change", this.onChange)
  }

  private readonly onChange = () => {
    const pos = this.getPos()
    if (pos === undefined || !this.view.editable) {
      this.input.checked = this.node.attrs.checked === true
      return
    }
    this.view.dispatch(this.view.state.tr.setNodeMarkup(pos, undefined, { ...this.node.attrs, checked: this.input.checked }))
  }

  update(node: Node): boolean {
    if (node.type !== this.node.type) return false
    this.node = node
    this.input.checked = node.attrs.checked === true
    this.dom.setAttribute("data-checked", node.attrs.checked ? "true" : "false")
    return true
  }

  stopEvent(event: Event): boolean {
    return event.target instanceof globalThis.Node && this.checkbox.contains(event.target)
  }

  ignoreMutation(record: ViewMutationRecord): boolean {
    return record.target === this.dom ? record.type === "attributes" : this.checkbox.contains(record.target)
  }

  destroy(): void {
    this.input.removeEventListener("change", this.onChange)
  }
}

/** The node view of `task_item` for an editor view. */
export function createTaskItemView(node: Node, view: EditorView, getPos: () => number | undefined): NodeView {
  return new TaskItemView(node, view, getPos)
}
