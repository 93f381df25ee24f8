/**
 * A document as the model reads it (`documentToAiNodes`): one record per top-level node, numbered from 0,
 * in the vocabulary's terms. What the vocabulary cannot say (code, images) is named by its type only.
 */
import type { Mark, Node } from "prosemirror-model"
import { cellBorderAttributes, isCellBorder } from "../../document"
import { isAiColorName, type AiMark, type AiRun } from "./vocabulary"

type AiRecord = Record<string, unknown>

const listTypes: Readonly<Record<string, string>> = {
  bullet_list: "bulleted-list",
  ordered_list: "numbered-list",
  task_list: "task-list",
}

function isList(node: Node): boolean {
  return node.type.name in listTypes
}

function reportedMark(mark: Mark): AiMark | null {
  const { name } = mark.type
  if (name === "strong") return { type: "bold" }
  if (name === "em") return { type: "italic" }
  if (name === "underline" || name === "strikethrough") return { type: name }
  const className: unknown = mark.attrs.className
  if (name === "text_color" && typeof className === "string" && className.startsWith("text-")) {
    return { type: "color", color: className.slice("text-".length) }
  }
  if (name === "background_color" && typeof className === "string" && className.startsWith("bg-")) {
    return { type: "highlight", color: className.slice("bg-".length) }
  }
  if (name === "link" && typeof mark.attrs.href === "string") return { type: "link", href: mark.attrs.href }
  return null
}

const lineBreak = (): AiRun => ({ marks: [], text: "\n" })

function inlineRuns(block: Node): AiRun[] {
  const runs: AiRun[] = []
  block.forEach((child) => {
    if (child.isText) {
      runs.push({ marks: child.marks.map(reportedMark).filter((mark): mark is AiMark => mark !== null), text: child.text ?? "" })
    } else if (child.type.name === "hard_break") {
      runs.push(lineBreak())
    }
  })
  return runs
}

// Neighbouring runs with equal marks become one; empty runs go.
function mergeRuns(runs: readonly AiRun[]): AiRun[] {
  const merged: AiRun[] = []
  for (const run of runs) {
    if (run.text === "") continue
    const last = merged[merged.length - 1]
    if (last && JSON.stringify(last.marks) === JSON.stringify(run.marks)) merged[merged.length - 1] = { marks: last.marks, text: last.text + run.text }
    else merged.push(run)
  }
  return merged
}

function flatRuns(node: Node): AiRun[] {
  if (node.isTextblock) return inlineRuns(node)
  const runs: AiRun[] = []
  let first = true
  node.forEach((child) => {
    if (isList(child)) return
    if (!first) runs.push(lineBreak())
    first = false
    runs.push(...flatRuns(child))
  })
  return runs
}

/** A node's flattened text: its text blocks' runs with a line break between children, nested lists left out. */
export function flattenedRuns(node: Node): AiRun[] {
  return mergeRuns(flatRuns(node))
}

function alignOf(node: Node): string {
  const align: unknown = node.attrs.align
  return align === "center" || align === "right" ? align : "left"
}

function textRecord(node: Node): AiRecord {
  if (node.type.name === "heading") {
    const level = Math.min(Math.max(Number(node.attrs.level) || 1, 1), 3)
    return { type: `heading-${level}`, align: alignOf(node), content: mergeRuns(inlineRuns(node)) }
  }
  return { type: "text", align: alignOf(node), content: mergeRuns(inlineRuns(node)) }
}

function subItems(item: Node): AiRecord[] {
  const records: AiRecord[] = []
  const walk = (list: Node) => {
    list.forEach((nested) => {
      records.push({ checked: nested.attrs.checked === true, content: flattenedRuns(nested) })
      nested.forEach((child) => {
        if (isList(child)) walk(child)
      })
    })
  }
  item.forEach((child) => {
    if (isList(child)) walk(child)
  })
  return records
}

function reportedBorder(value: unknown): AiRecord | null {
  if (!isCellBorder(value)) return null
  let color: string
  if (value.color === "transparent") color = "transparent"
  else if (value.color.startsWith("border-") && isAiColorName(value.color.slice("border-".length))) color = value.color.slice("border-".length)
  else return null
  return { width: value.width, color, style: value.style ?? "solid" }
}

function cellRecord(cell: Node): AiRecord {
  const className: unknown = cell.attrs.backgroundColor
  const background = typeof className === "string" && className.startsWith("bg-") && isAiColorName(className.slice(3)) ? className.slice(3) : null
  const sides = Object.fromEntries(cellBorderAttributes.map(([side, attribute]) => [side, reportedBorder(cell.attrs[attribute])]))
  const borders = Object.values(sides).some((side) => side !== null) ? sides : null
  const record: AiRecord = { content: flattenedRuns(cell), background, borders }
  if (cell.attrs.colspan > 1) record.colspan = cell.attrs.colspan
  if (cell.attrs.rowspan > 1) record.rowspan = cell.attrs.rowspan
  return record
}

function nodeRecord(node: Node): AiRecord {
  const { name } = node.type
  if (name === "paragraph" || name === "heading") return textRecord(node)
  if (name === "blockquote") {
    const content: AiRecord[] = []
    node.forEach((child) => {
      content.push(child.type.name === "paragraph" || child.type.name === "heading" ? textRecord(child) : { type: "text", align: "left", content: flattenedRuns(child) })
    })
    return { type: "blockquote", content }
  }
  if (name === "horizontal_rule") return { type: "divider" }
  if (isList(node)) {
    const items: AiRecord[] = []
    node.forEach((item) => items.push({ checked: item.attrs.checked === true, content: flattenedRuns(item), items: subItems(item) }))
    return { type: listTypes[name], items }
  }
  if (name === "table") {
    const rows: AiRecord[][] = []
    node.forEach((row) => {
      const cells: AiRecord[] = []
      row.forEach((cell) => cells.push(cellRecord(cell)))
      rows.push(cells)
    })
    return { type: "table", rows }
  }
  if (name === "code_block") return { type: "code" }
  return { type: name }
}

/** The records of a document's top-level nodes, each with its number `n` first. */
export function documentAiRecords(doc: Node): AiRecord[] {
  const records: AiRecord[] = []
  doc.forEach((child, _offset, n) => records.push({ n, ...nodeRecord(child) }))
  return records
}

/** The text form the model reads: "[", one indented compact record per line, "]"; "[]" for no nodes. */
export function documentToAiNodes(doc: Node): string {
  const records = documentAiRecords(doc)
  if (records.length === 0) return "[]"
  return `[\n${records.map((record) => `  ${JSON.stringify(record)}`).join(",\n")}\n]`
}
