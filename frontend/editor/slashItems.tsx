/** The block kinds of the slash menu, which the toolbar's block-type menu also offers. */
import type { Command } from "prosemirror-state"
import type { EditorView } from "prosemirror-view"
import { documentSchema } from "../document"
import {
  boundedTableSize,
  clampTableDimension,
  defaultTableSize,
  insertBlockAtSelection,
  insertDivider,
  setHeading,
  setParagraph,
  wrapInBlockquote,
  wrapInBulletList,
  wrapInOrderedList,
  wrapInTaskList,
  type ConversionTarget,
  type TableSize,
} from "./blockCommands"
import { insertTable } from "./tables/tableCommands"
import type { SlashItem, SubmenuKey } from "./plugins/slashMenu"
import { TableSizePicker, tablePickerSize } from "./TableSizePicker"

const { nodes } = documentSchema

function command(run: Command): (view: EditorView) => void {
  return (view) => void run(view.state, view.dispatch, view)
}

function heading(level: 1 | 2 | 3): SlashItem {
  return {
    id: `heading-${level}`,
    title: `Heading ${level}`,
    icon: `h${level}`,
    shortcut: "#".repeat(level),
    keywords: [`h${level}`, ...(level === 1 ? ["title"] : level === 2 ? ["subtitle"] : []), "heading"],
    run: command(setHeading(level)),
    matchesNode: (node) => node.type === nodes.heading && node.attrs.level === level,
    placeholderValue: `Heading ${level}`,
  }
}

/** The picker's size moved by an arrow key, each dimension kept within the grid. */
export function moveTableSize(size: TableSize, key: SubmenuKey): TableSize {
  const clamp = (value: number) => clampTableDimension(value, tablePickerSize)
  switch (key) {
    case "ArrowRight":
      return { ...size, columns: clamp(size.columns + 1) }
    case "ArrowLeft":
      return { ...size, columns: clamp(size.columns - 1) }
    case "ArrowDown":
      return { ...size, rows: clamp(size.rows + 1) }
    case "ArrowUp":
      return { ...size, rows: clamp(size.rows - 1) }
  }
}

function isTableSize(value: unknown): value is TableSize {
  return typeof value === "object" && value !== null && typeof (value as TableSize).rows === "number" && typeof (value as TableSize).columns === "number"
}

export const slashItems: readonly SlashItem[] = [
  {
    id: "text",
    title: "Text",
    icon: "text",
    keywords: ["paragraph", "text", "plain"],
    run: command(setParagraph),
    matchesNode: (node) => node.type === nodes.paragraph,
  },
  heading(1),
  heading(2),
  heading(3),
  { id: "bulleted-list", title: "Bulleted list", icon: "bulleted-list", shortcut: "-", keywords: ["ul", "unordered", "bullet", "list"], run: command(wrapInBulletList) },
  { id: "numbered-list", title: "Numbered list", icon: "numbered-list", shortcut: "1.", keywords: ["ol", "ordered", "number", "list"], run: command(wrapInOrderedList) },
  { id: "task-list", title: "To-do list", icon: "to-do", shortcut: "[]", keywords: ["todo", "task", "checkbox", "check", "list"], run: command(wrapInTaskList) },
  {
    id: "divider",
    title: "Divider",
    icon: "divider",
    shortcut: "---",
    keywords: ["hr", "rule", "separator", "line", "horizontal"],
    run: (view) => view.dispatch(insertDivider(view.state).scrollIntoView()),
  },
  {
    id: "image",
    title: "Image",
    icon: "image",
    keywords: ["img", "photo", "picture", "upload"],
    run: (view) => {
      const tr = view.state.tr
      insertBlockAtSelection(view.state, nodes.image.create({ src: null, alt: null }), tr)
      view.dispatch(tr.scrollIntoView())
    },
  },
  {
    id: "table",
    title: "Table",
    icon: "table",
    trailingIcon: "chevron-right",
    keywords: ["table", "grid", "row", "column", "cell"],
    run: (view, payload) => view.dispatch(insertTable(view.state, boundedTableSize(isTableSize(payload) ? payload : defaultTableSize))),
    submenu: {
      initialState: { rows: 1, columns: 1 } satisfies TableSize,
      move: moveTableSize,
      render: (anchor, open, state, change, select) => <TableSizePicker anchor={anchor} open={open} size={state} onChange={change} onSelect={select} />,
    },
  },
  {
    id: "blockquote",
    title: "Blockquote",
    icon: "quote",
    keywords: ["quote", "blockquote", "citation"],
    run: command(wrapInBlockquote),
    matchesNode: (node) => node.type === nodes.blockquote,
  },
]

/** The toolbar's block-type entries and what each converts to. */
export const conversionTargets: ReadonlyMap<string, ConversionTarget> = new Map<string, ConversionTarget>([
  ["text", { kind: "paragraph" }],
  ["heading-1", { kind: "heading", level: 1 }],
  ["heading-2", { kind: "heading", level: 2 }],
  ["heading-3", { kind: "heading", level: 3 }],
  ["bulleted-list", { kind: "wrap", type: "bullet_list" }],
  ["numbered-list", { kind: "wrap", type: "ordered_list" }],
  ["task-list", { kind: "wrap", type: "task_list" }],
  ["blockquote", { kind: "wrap", type: "blockquote" }],
])
