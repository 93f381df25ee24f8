/** Typed web addresses become links: "http://", "https://" or "www." and what follows, trimmed of punctuation. */
import type { Mark, Node } from "prosemirror-model"
import { Plugin, PluginKey, type Transaction } from "prosemirror-state"
import { normalizeLink } from "../../shell/externalLinks"

export const autolinkKey = new PluginKey("autolink")

const address = /(?:https?:\/\/|www\.)[^\s<>"'`]+/gi
const trailing = /[.,;:!?'"]+$/

/** The address as linked: trailing punctuation removed, then unbalanced closing parentheses. */
export function trimAddress(text: string): string {
  let trimmed = text.replace(trailing, "")
  while (trimmed.endsWith(")") && !trimmed.includes("(")) trimmed = trimmed.slice(0, -1).replace(trailing, "")
  return trimmed
}

interface Range {
  readonly from: number
  readonly to: number
}

function changedRanges(transactions: readonly Transaction[]): Range[] {
  const ranges: Range[] = []
  for (const tr of transactions) {
    if (!tr.docChanged) continue
    tr.steps.forEach((step, index) => {
      const later = tr.mapping.slice(index + 1)
      step.getMap().forEach((_oldStart, _oldEnd, newStart, newEnd) => ranges.push({ from: later.map(newStart, -1), to: later.map(newEnd, 1) }))
    })
    // Ranges of earlier transactions are mapped through the later ones.
    const after = transactions.slice(transactions.indexOf(tr) + 1)
    for (let index = 0; index < ranges.length; index += 1) {
      let { from, to } = ranges[index]
      for (const next of after) {
        from = next.mapping.map(from, -1)
        to = next.mapping.map(to, 1)
      }
      ranges[index] = { from, to }
    }
  }
  return ranges
}

// The runs of text with an equal link mark that overlap [from, to) inside one block.
function linkRunsOver(block: Node, start: number, from: number, to: number): { from: number; to: number; mark: Mark; text: string }[] {
  const runs: { from: number; to: number; mark: Mark; text: string }[] = []
  block.forEach((child, offset) => {
    const pos = start + offset
    const mark = child.isText ? child.marks.find((candidate) => candidate.type.name === "link") : undefined
    const last = runs.at(-1)
    if (mark && last && last.to === pos && last.mark.eq(mark)) {
      last.to = pos + child.nodeSize
      last.text += child.text
    } else if (mark) {
      runs.push({ from: pos, to: pos + child.nodeSize, mark, text: child.text! })
    }
  })
  return runs.filter((run) => run.from < to && run.to > from)
}

function linkBlock(tr: Transaction, block: Node, start: number): void {
  const link = block.type.schema.marks.link
  const code = block.type.schema.marks.code
  const text = block.textBetween(0, block.content.size, undefined, "\ufffc")
  for (const match of text.matchAll(address)) {
    const trimmed = trimAddress(match[0])
    if (trimmed === "") continue
    const from = start + match.index
    const to = from + trimmed.length
    if (code && tr.doc.rangeHasMark(from, to, code)) continue
    const href = normalizeLink(trimmed)
    if (href === null) continue
    const runs = linkRunsOver(block, start, from, to)
    // A link the user made to another address is theirs to keep.
    if (runs.some((run) => normalizeLink(run.text) !== run.mark.attrs.href)) continue
    if (runs.length === 1 && runs[0].from === from && runs[0].to === to && runs[0].mark.attrs.href === href) continue
    tr.removeMark(from, to, link)
    tr.addMark(from, to, link.create({ href }))
  }
}

export function autolinkPlugin(): Plugin {
  return new Plugin({
    key: autolinkKey,
    appendTransaction(transactions, old, state) {
      if (!state.schema.marks.link || transactions.some((tr) => tr.getMeta(autolinkKey))) return null
      const ranges = changedRanges(transactions)
      if (ranges.length === 0) return null
      const tr = state.tr
      const seen = new Set<number>()
      // A range can span blocks it left as they were (replace-all covers groups of matches with one step):
      // those hold no new text, so nothing of theirs is linked. Nodes are immutable, so an unchanged block
      // is the very node of the document before.
      let before: Set<Node> | null = null
      const unchanged = (node: Node) => (before ??= new Set(old.doc.children)).has(node)
      for (const range of ranges) {
        const from = Math.max(0, Math.min(range.from, state.doc.content.size))
        const to = Math.max(from, Math.min(range.to, state.doc.content.size))
        const wide = state.doc.resolve(from).index(0) !== state.doc.resolve(to).index(0)
        state.doc.nodesBetween(from, to, (node, pos, parent) => {
          if (wide && parent === state.doc && unchanged(node)) return false
          if (!node.isTextblock) return true
          if (!node.type.spec.code && !seen.has(pos)) {
            seen.add(pos)
            linkBlock(tr, node, pos + 1)
          }
          return false
        })
      }
      return tr.docChanged ? tr.setMeta(autolinkKey, true) : null
    },
  })
}
