/**
 * The assistant's vocabulary: the records the model reads a document in and answers with (edits addressing
 * top-level nodes by number, entries describing new files and folders), declared with zod. What arrives from
 * the backend is outside input: a record that fails its declaration is dropped, never repaired.
 */
import { z } from "zod"
import { colorPalette } from "../../document/palette"

/** The 27 palette colours by the name the model uses ("red-400"), in palette order. */
export const aiColorNames: readonly string[] = colorPalette.map((swatch) => `${swatch.hue}-${swatch.shade}`)

const colorNameSet: ReadonlySet<string> = new Set(aiColorNames)

export function isAiColorName(value: unknown): value is string {
  return typeof value === "string" && colorNameSet.has(value)
}

export const color = z.string().refine(isAiColorName)
const alignment = z.enum(["left", "center", "right"])
const borderStyle = z.enum(["solid", "dashed", "dotted", "double"])
const index = z.number().int().min(0)

export const mark = z.union([
  z.object({ type: z.enum(["bold", "italic", "underline", "strikethrough"]) }),
  z.object({ type: z.literal("color"), color }),
  z.object({ type: z.literal("highlight"), color }),
  z.object({ type: z.literal("link"), href: z.string().min(1) }),
])

export const run = z.object({ marks: z.array(mark), text: z.string() })

export const textNode = z.object({
  type: z.enum(["text", "heading-1", "heading-2", "heading-3"]),
  align: alignment,
  content: z.array(run),
})

export const listSubItem = z.object({ checked: z.boolean(), content: z.array(run) })

export const listItem = z.object({ checked: z.boolean(), content: z.array(run), items: z.array(listSubItem) })

export const list = z.object({ type: z.enum(["bulleted-list", "numbered-list", "task-list"]), items: z.array(listItem) })

export const blockquote = z.object({ type: z.literal("blockquote"), content: z.array(textNode) })

export const divider = z.object({ type: z.literal("divider") })

export const tableBorder = z.object({
  width: z.number().int().min(0),
  color: z.union([color, z.literal("transparent")]),
  style: borderStyle,
})

const cellBorders = z.object({
  top: tableBorder.nullable(),
  right: tableBorder.nullable(),
  bottom: tableBorder.nullable(),
  left: tableBorder.nullable(),
})

export const tableCell = z.object({ content: z.array(run), background: color.nullable(), borders: cellBorders.nullable() })

export const table = z.object({ type: z.literal("table"), rows: z.array(z.array(tableCell)) })

export const node = z.union([textNode, list, blockquote, divider, table])

export const cell = z.object({ row: index, col: index })

// `index` is the position in the final list of an edit or entry that arrives alone on a stream.
const streamed = { index: index.optional() }

export const replaceEdit = z.object({ start: index, deleteCount: index, expect: z.string(), nodes: z.array(node), ...streamed })

export const markEdit = z.object({
  start: index,
  cell: cell.nullable(),
  find: z.string().min(1),
  remove: z.boolean(),
  mark,
  ...streamed,
})

export const textEdit = z.object({ start: index, cell: cell.nullable(), find: z.string().min(1), replace: z.array(run), ...streamed })

export const absolutePathMessage = "Path must be relative to the open folder, not absolute."
export const parentSegmentMessage = 'Path must not contain "..".'

/**
 * A path relative to the open folder. A backslash is read as a separator and written as "/": on Linux it
 * is an ordinary file-name character, and "a\b" would otherwise name one file `a\b`. The file operations
 * check again, on the real path, that the entry lies inside the open folder.
 */
export const workspaceRelativePath = z
  .string()
  .min(1)
  .transform((path) => path.replaceAll("\\", "/"))
  .refine((path) => !path.startsWith("/") && !/^[A-Za-z]:/.test(path), absolutePathMessage)
  .refine((path) => !path.split("/").includes(".."), parentSegmentMessage)

export const aiEntry = z.object({
  path: workspaceRelativePath,
  kind: z.enum(["file", "folder"]),
  content: z.array(node),
  ...streamed,
})

export type AiMark = z.infer<typeof mark>
export type AiRun = z.infer<typeof run>
export type AiNode = z.infer<typeof node>
export type ReplaceEdit = z.infer<typeof replaceEdit>
export type MarkEdit = z.infer<typeof markEdit>
export type TextEdit = z.infer<typeof textEdit>
export type AiEdit = ReplaceEdit | MarkEdit | TextEdit
export type AiEntry = z.infer<typeof aiEntry>

export function isReplaceEdit(edit: AiEdit): edit is ReplaceEdit {
  return "nodes" in edit
}

export function isMarkEdit(edit: AiEdit): edit is MarkEdit {
  return "mark" in edit
}

function hasField(value: unknown, field: string): boolean {
  return typeof value === "object" && value !== null && field in value
}

/** One edit, classified by its fields (`nodes`: replace, `mark`: mark edit, else a text edit); null when it fails its declaration. */
export function parseAiEdit(value: unknown): AiEdit | null {
  const declaration = hasField(value, "nodes") ? replaceEdit : hasField(value, "mark") ? markEdit : textEdit
  const parsed = declaration.safeParse(value)
  return parsed.success ? parsed.data : null
}

/** The valid edits of a list, in their order; anything that is not a list gives none. */
export function parseAiEdits(value: unknown): AiEdit[] {
  if (!Array.isArray(value)) return []
  return value.map(parseAiEdit).filter((edit): edit is AiEdit => edit !== null)
}

/** One entry, or null when it fails its declaration. */
export function parseAiEntry(value: unknown): AiEntry | null {
  const parsed = aiEntry.safeParse(value)
  return parsed.success ? parsed.data : null
}

/** One slot per element: the entry, or null where it fails, so that positions stay; not a list gives none. */
export function parseAiEntries(value: unknown): (AiEntry | null)[] {
  return Array.isArray(value) ? value.map(parseAiEntry) : []
}

/** The path with "/" between its segments, or why it fails the path rule. */
export function checkWorkspaceRelativePath(path: unknown): { ok: true; path: string } | { ok: false; reason: string } {
  const parsed = workspaceRelativePath.safeParse(path)
  if (parsed.success) return { ok: true, path: parsed.data }
  return { ok: false, reason: parsed.error.issues.find((issue) => issue.code === "custom")?.message ?? "No file path was given." }
}
