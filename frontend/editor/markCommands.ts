/** The toolbar's mark commands over a range: plain toggles, colours and links. */
import { toggleMark } from "prosemirror-commands"
import type { Mark, MarkType, Node } from "prosemirror-model"
import { TextSelection, type EditorState } from "prosemirror-state"
import type { EditorView } from "prosemirror-view"
import { documentSchema } from "../document"

export interface MarkRange {
  readonly from: number
  readonly to: number
}

function markType(name: string): MarkType {
  const type = documentSchema.marks[name]
  if (!type) throw new Error(`Unknown mark: ${name}`)
  return type
}

/** The range of an operation: the given range when valid, else a valid non-empty selection, else null. */
export function operationRange(state: EditorState, range?: MarkRange | null): MarkRange | null {
  const size = state.doc.content.size
  const valid = (candidate: MarkRange | null | undefined) => candidate && candidate.from >= 0 && candidate.from < candidate.to && candidate.to <= size
  if (valid(range)) return range!
  const { from, to } = state.selection
  return valid({ from, to }) ? { from, to } : null
}

function eachText(doc: Node, range: MarkRange, visit: (node: Node, parent: Node | null) => void): void {
  doc.nodesBetween(range.from, range.to, (node, _pos, parent) => {
    if (node.isText) visit(node, parent)
    return true
  })
}

/** Whether every text node of the range that allows the mark carries it, with at least one such node. */
function markPresent(doc: Node, type: MarkType, range: MarkRange): boolean {
  let allowing = 0
  let carrying = 0
  eachText(doc, range, (node, parent) => {
    if (parent && !parent.type.allowsMarkType(type)) return
    allowing += 1
    if (type.isInSet(node.marks)) carrying += 1
  })
  return allowing > 0 && carrying === allowing
}

function focusAndSelect(view: EditorView, range: MarkRange) {
  view.focus()
  return view.state.tr.setSelection(TextSelection.create(view.state.doc, range.from, range.to))
}

// Adds or removes a mark only over the text whose parent allows it: code blocks keep their plain text.
function addMarkWhereAllowed(state: EditorState, tr: ReturnType<EditorState["tr"]["setSelection"]>, range: MarkRange, mark: Mark): void {
  state.doc.nodesBetween(range.from, range.to, (node, pos, parent) => {
    if (!node.isText || (parent && !parent.type.allowsMarkType(mark.type))) return true
    tr.addMark(Math.max(pos, range.from), Math.min(pos + node.nodeSize, range.to), mark)
    return true
  })
}

export function isMarkActiveInRange(name: string) {
  const type = markType(name)
  return (state: EditorState, range?: MarkRange | null): boolean => {
    const operation = range ? operationRange(state, range) : null
    if (operation) return markPresent(state.doc, type, operation)
    const { selection } = state
    if (selection.empty) return Boolean(type.isInSet(state.storedMarks ?? selection.$from.marks()))
    return markPresent(state.doc, type, { from: selection.from, to: selection.to })
  }
}

/** Toggles a plain mark over the range; answers whether the toggle took effect. */
export function toggleMarkInRange(name: string) {
  const type = markType(name)
  return (view: EditorView, range?: MarkRange | null): boolean => {
    const operation = operationRange(view.state, range)
    if (!operation) {
      view.focus()
      return toggleMark(type)(view.state, view.dispatch, view)
    }
    const present = markPresent(view.state.doc, type, operation)
    const tr = focusAndSelect(view, operation)
    if (present) tr.removeMark(operation.from, operation.to, type)
    else addMarkWhereAllowed(view.state, tr, operation, type.create())
    view.dispatch(tr.scrollIntoView())
    return markPresent(view.state.doc, type, operation) === !present
  }
}

/**
 * The colour class over the range: the common value (null when no text carries the mark), or undefined
 * when the text's colours differ.
 */
export function colorMarkValue(state: EditorState, name: string, range?: MarkRange | null): string | null | undefined {
  const type = markType(name)
  const operation = operationRange(state, range)
  if (!operation) return (type.isInSet(state.storedMarks ?? state.selection.$from.marks())?.attrs.className as string | undefined) ?? null
  const values = new Set<string | null>()
  eachText(state.doc, operation, (node) => values.add((type.isInSet(node.marks)?.attrs.className as string | undefined) ?? null))
  if (values.size > 1) return undefined
  return values.values().next().value ?? null
}

export function applyColorMark(name: string) {
  const type = markType(name)
  return (view: EditorView, value: string | null, range?: MarkRange | null): boolean => {
    const operation = operationRange(view.state, range)
    if (!operation) return false
    const tr = focusAndSelect(view, operation).removeMark(operation.from, operation.to, type)
    if (value !== null) addMarkWhereAllowed(view.state, tr, operation, type.create({ className: value }))
    view.dispatch(tr.scrollIntoView())
    return colorMarkValue(view.state, name, operation) === value
  }
}

export function hasMarkInRange(name: string) {
  const type = markType(name)
  return (state: EditorState, range?: MarkRange | null): boolean => {
    const operation = operationRange(state, range)
    if (!operation) return false
    return state.doc.rangeHasMark(operation.from, operation.to, type)
  }
}

const linkType = documentSchema.marks.link

/** The address of the last link in the range (or selection), else null. */
export function linkHref(state: EditorState, range?: MarkRange | null): string | null {
  const operation = operationRange(state, range)
  let href: string | null = null
  if (!operation) {
    const mark = linkType.isInSet(state.selection.$from.marks())
    return (mark?.attrs.href as string | undefined) ?? null
  }
  eachText(state.doc, operation, (node) => {
    const mark = linkType.isInSet(node.marks)
    if (mark) href = mark.attrs.href as string
  })
  return href
}

/** The run of adjacent text nodes with the same link as the text on one side of `pos`, or null. */
function linkRun(doc: Node, pos: number, side: 1 | -1): MarkRange | null {
  const $pos = doc.resolve(pos)
  const parent = $pos.parent
  const index = side > 0 || $pos.textOffset > 0 ? $pos.index() : $pos.index() - 1
  const child = parent.maybeChild(index)
  const mark = child?.isText ? linkType.isInSet(child.marks) : undefined
  if (!mark) return null
  const carries = (at: number) => {
    const node = parent.maybeChild(at)
    return Boolean(node?.isText && mark.isInSet(node.marks))
  }
  let low = index
  let high = index
  while (carries(low - 1)) low -= 1
  while (carries(high + 1)) high += 1
  const offsets: number[] = []
  parent.forEach((_node, offset) => offsets.push(offset))
  return { from: $pos.start() + offsets[low], to: $pos.start() + offsets[high] + parent.child(high).nodeSize }
}

/** The range widened at each end over the whole run of text with the same link as the text at that end. */
export function widenToLinks(doc: Node, range: MarkRange): MarkRange {
  return {
    from: Math.min(range.from, linkRun(doc, range.from, 1)?.from ?? range.from),
    to: Math.max(range.to, linkRun(doc, range.to, -1)?.to ?? range.to),
  }
}

/** Sets the range's link to `href` (null removes it), over whole links at either end. */
export function applyLink(view: EditorView, href: string | null, range?: MarkRange | null): boolean {
  const { state } = view
  const base = range && range.from < range.to ? range : { from: state.selection.from, to: state.selection.to }
  const widened = widenToLinks(state.doc, base)
  if (widened.from >= widened.to) return false
  const tr = focusAndSelect(view, widened).removeMark(widened.from, widened.to, linkType)
  if (href !== null) addMarkWhereAllowed(state, tr, widened, linkType.create({ href }))
  view.dispatch(tr.scrollIntoView())
  return true
}
