/** Pasted bulleted lists whose every item starts with "[ ] " or "[x] " become to-do lists. */
import { Fragment, Slice, type Node } from "prosemirror-model"
import { Plugin } from "prosemirror-state"
import { documentSchema } from "../../document"

const { nodes } = documentSchema
const prefix = /^\[([ xX])\]\s+/

function taskItemOf(item: Node): Node | null {
  const first = item.firstChild
  if (!first || first.type !== nodes.paragraph) return null
  const match = prefix.exec(first.textContent)
  if (!match) return null
  const paragraph = first.cut(match[0].length)
  return nodes.task_item.create({ checked: match[1] !== " " }, item.content.replaceChild(0, paragraph))
}

function transformFragment(fragment: Fragment): Fragment {
  let changed = false
  const children: Node[] = []
  fragment.forEach((child) => {
    let next = child
    if (child.type === nodes.bullet_list) {
      const items: Node[] = []
      child.forEach((item) => {
        const task = taskItemOf(item)
        if (task) items.push(task)
      })
      if (items.length === child.childCount && items.length > 0) next = nodes.task_list.create(null, items.map((item) => item.copy(transformFragment(item.content))))
    }
    if (next === child && !child.isTextblock && !child.isLeaf) {
      const content = transformFragment(child.content)
      if (content !== child.content) next = child.copy(content)
    }
    if (next !== child) changed = true
    children.push(next)
  })
  return changed ? Fragment.fromArray(children) : fragment
}

/** The slice with its task-like bulleted lists turned into to-do lists, at any depth; unchanged otherwise. */
export function transformPastedTaskLists(slice: Slice): Slice {
  const content = transformFragment(slice.content)
  return content === slice.content ? slice : new Slice(content, slice.openStart, slice.openEnd)
}

export function pastedTaskListsPlugin(): Plugin {
  return new Plugin({ props: { transformPasted: (slice) => transformPastedTaskLists(slice) } })
}
