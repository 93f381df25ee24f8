/**
 * Mark and text edits carried out inside one node (or one table cell) as suggestions: a mark edit records
 * format suggestions that remember the marks before; a text edit strikes the old text and puts the new
 * text right after it. Refusals are short texts for the user; nothing here throws for a bad edit.
 */
import type { Node } from "prosemirror-model"
import type { Transaction } from "prosemirror-state"
import type { EditorView } from "prosemirror-view"
import { markProgramEdit } from "../../editor/editorActivity"
import { documentSchema, formatOriginalMarks, inlineSuggestionOf, markSuggested } from "../../document"
import { aiMarkToSchemaMark, aiRunsToInline } from "./aiBuild"
import type { MarkEdit, TextEdit } from "./vocabulary"

interface Target {
  readonly node: Node
  /** The document position where the node's content starts. */
  readonly contentStart: number
  readonly name: string
}

/** The target's text, one document position per character (-1 for the line break between blocks). */
interface TargetText {
  readonly text: string
  readonly positions: readonly number[]
}

interface Match {
  readonly from: number
  readonly to: number
}

function findTarget(doc: Node, index: number, edit: MarkEdit | TextEdit): Target | string {
  if (index < 0 || index >= doc.childCount) return `there is no node ${edit.start} to change`
  let pos = 0
  for (let i = 0; i < index; i++) pos += doc.child(i).nodeSize
  const node = doc.child(index)
  if (!edit.cell) return { node, contentStart: pos + 1, name: `node ${edit.start}` }
  const { row, col } = edit.cell
  if (node.type !== documentSchema.nodes.table) return `node ${edit.start} is not a table, so it has no cell (${row}, ${col})`
  if (row >= node.childCount || col >= node.child(row).childCount) return `node ${edit.start} has no cell at row ${row}, column ${col}`
  let cellPos = pos + 1
  for (let r = 0; r < row; r++) cellPos += node.child(r).nodeSize
  cellPos += 1
  for (let c = 0; c < col; c++) cellPos += node.child(row).child(c).nodeSize
  return { node: node.child(row).child(col), contentStart: cellPos + 1, name: `cell (${row}, ${col}) of node ${edit.start}` }
}

function isDeletedText(node: Node): boolean {
  return inlineSuggestionOf(node)?.kind === "delete"
}

function targetText(target: Target, skipDeleted: boolean): TargetText {
  let text = ""
  const positions: number[] = []
  let firstBlock = true
  const visitBlock = (block: Node, start: number) => {
    if (!firstBlock) {
      text += "\n"
      positions.push(-1)
    }
    firstBlock = false
    block.forEach((child, offset) => {
      const pos = start + offset
      if (child.isText) {
        if (skipDeleted && isDeletedText(child)) return
        const childText = child.text ?? ""
        for (let i = 0; i < childText.length; i++) positions.push(pos + i)
        text += childText
      } else if (child.type.name === "hard_break") {
        if (skipDeleted && isDeletedText(child)) return
        text += "\n"
        positions.push(pos)
      }
    })
  }
  if (target.node.isTextblock) visitBlock(target.node, target.contentStart)
  else {
    target.node.descendants((child, pos) => {
      if (!child.isTextblock) return true
      visitBlock(child, target.contentStart + pos + 1)
      return false
    })
  }
  return { text, positions }
}

// A character's position; a line break between blocks stands at the next character's place (or the
// previous one's end), so that a match never starts or ends outside the text.
function startOf(text: TargetText, index: number): number {
  for (let i = index; i < text.positions.length; i++) if (text.positions[i] >= 0) return text.positions[i]
  return endOf(text, index)
}

function endOf(text: TargetText, index: number): number {
  for (let i = index; i >= 0; i--) if (text.positions[i] >= 0) return text.positions[i] + 1
  return startOf(text, index + 1)
}

function findMatches(text: TargetText, find: string): Match[] {
  const matches: Match[] = []
  let at = text.text.indexOf(find)
  while (at >= 0) {
    matches.push({ from: startOf(text, at), to: endOf(text, at + find.length - 1) })
    at = text.text.indexOf(find, at + find.length)
  }
  return matches
}

/** `find` as messages quote it: cut to 40 characters, with "…" when it was longer. */
export function quoteFind(find: string): string {
  const chars = Array.from(find)
  return `"${chars.length > 40 ? `${chars.slice(0, 40).join("")}…` : find}"`
}

/** The inline pieces of a match: each inline node cut to the match, with its position. */
function inlineParts(doc: Node, match: Match): { node: Node; from: number; to: number }[] {
  const parts: { node: Node; from: number; to: number }[] = []
  doc.nodesBetween(match.from, match.to, (node, pos) => {
    if (!node.isInline) return true
    const from = Math.max(pos, match.from)
    const to = Math.min(pos + node.nodeSize, match.to)
    if (to > from) parts.push({ node, from, to })
    return false
  })
  return parts
}

export interface InlineEditOptions {
  /** The group of the suggestions made; null makes plain changes (inside an inserted block). */
  readonly suggestionId: string | null
  /** Where the change goes; the view's own dispatch by default. */
  readonly dispatch?: (tr: Transaction) => void
}

/**
 * Carries out a mark or text edit on the top-level node at live index `index`. Answers a refusal text, or
 * undefined after dispatching the change.
 */
export function applyInlineAiEdit(view: EditorView, edit: MarkEdit | TextEdit, index: number, { suggestionId, dispatch = (tr) => view.dispatch(markProgramEdit(tr)) }: InlineEditOptions): string | undefined {
  const { state } = view
  const target = findTarget(state.doc, index, edit)
  if (typeof target === "string") return target
  const text = targetText(target, suggestionId !== null)
  const matches = findMatches(text, edit.find)
  if (matches.length === 0) return `${target.name} does not contain ${quoteFind(edit.find)}`
  const suggestion = documentSchema.marks.suggestion
  const tr = state.tr

  if ("mark" in edit) {
    const mark = aiMarkToSchemaMark(edit.mark)
    if (!mark) return `A link with that scheme can't be stored in ${target.name}`
    for (const match of matches) {
      for (const part of inlineParts(tr.doc, match)) {
        if (!part.node.isText || isDeletedText(part.node)) continue
        const original = formatOriginalMarks(part.node)
        const hadSuggestion = inlineSuggestionOf(part.node) !== null
        if (edit.remove) tr.removeMark(part.from, part.to, mark.type)
        else tr.addMark(part.from, part.to, mark)
        if (!hadSuggestion && suggestionId !== null) tr.addMark(part.from, part.to, suggestion.create({ id: suggestionId, kind: "format", original }))
      }
    }
    dispatch(tr)
    return undefined
  }

  if (matches.length > 1) return `${quoteFind(edit.find)} appears ${matches.length} times in ${target.name} — name one of them with more of the words around it`
  const match = matches[0]
  const replacement = aiRunsToInline(edit.replace)
  const parts = inlineParts(tr.doc, match).filter((part) => !isDeletedText(part.node))
  const insertIds = new Set(parts.map((part) => inlineSuggestionOf(part.node)).map((s) => (s?.kind === "insert" ? s.id : null)))
  const groupId = suggestionId === null ? null : insertIds.size === 1 && !insertIds.has(null) ? [...insertIds][0]! : suggestionId
  for (const part of [...parts].reverse()) {
    if (groupId === null || inlineSuggestionOf(part.node)?.kind === "insert") tr.delete(part.from, part.to)
    else tr.addMark(part.from, part.to, suggestion.create({ id: groupId, kind: "delete" }))
  }
  if (replacement.size > 0) {
    const at = tr.mapping.map(match.to)
    tr.insert(at, groupId === null ? replacement : markSuggested(replacement, { id: groupId, kind: "insert" }))
  }
  dispatch(tr)
  return undefined
}

/** Whether `expect` still names the node's text: both normalised and cut to 60 characters, one a prefix of the other. */
export function expectMatches(expect: string, text: string): boolean {
  const normal = (value: string) => value.replace(/\s+/g, " ").trim().toLowerCase().slice(0, 60)
  const a = normal(expect)
  if (a === "") return true
  const b = normal(text)
  return a.startsWith(b) || b.startsWith(a)
}
