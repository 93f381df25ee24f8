/**
 * The bounds of the values a stored document may hold. `document.json` comes from outside (a file someone
 * sent, a damaged disk), so its attributes are brought into range before the schema or the table code sees
 * them: whatever opens can then be shown, saved and opened again.
 */
import { isImageSource, isSafeLinkHref } from "./links"
import { readBlockSuggestion } from "./schema"
import { boundSpan, cellBorderAttributes, isCellBorder } from "./tableCells"

export { maxCellSpan } from "./tableCells"
/** The most places a table's grid (columns × rows) may have: the table code allocates one per place. */
export const maxTablePlaces = 2_000_000
/** The deepest a stored document may nest its nodes. */
export const maxDocumentDepth = 256
/** The largest length in pixels: widths of images, tables and columns. */
export const maxLength = 1_000_000
// CommonMark's ordered lists start at a number of at most nine digits.
const maxListOrder = 999_999_999

type Attrs = Record<string, unknown>

function finite(value: unknown): value is number {
  return typeof value === "number" && Number.isFinite(value)
}

function clamp(value: number, low: number, high: number): number {
  return Math.min(Math.max(value, low), high)
}

// A whole number in [low, high], or undefined (the attribute's default) for anything that is no number.
function wholeNumber(value: unknown, low: number, high: number): number | undefined {
  return finite(value) ? clamp(Math.trunc(value), low, high) : undefined
}

// A length in pixels: positive, at most `maxLength`; undefined for anything else.
function length(value: unknown): number | undefined {
  return finite(value) && value > 0 ? Math.min(value, maxLength) : undefined
}

function oneOf(value: unknown, values: readonly string[]): string | undefined {
  return typeof value === "string" && values.includes(value) ? value : undefined
}

function set(attrs: Attrs, name: string, value: unknown): void {
  if (value === undefined) delete attrs[name]
  else attrs[name] = value
}

function boundSuggestion(attrs: Attrs): void {
  if (attrs.suggestion !== undefined) set(attrs, "suggestion", readBlockSuggestion(attrs.suggestion) ?? undefined)
}

// The column widths of a cell spanning `colspan` columns: one length (or 0, unknown) per column.
function boundColumnWidths(value: unknown, colspan: number): number[] | undefined {
  if (!Array.isArray(value)) return undefined
  const widths: number[] = []
  for (let column = 0; column < colspan; column++) widths.push(length(value[column]) ?? 0)
  return widths.some((width) => width > 0) ? widths : undefined
}

const bounders: Readonly<Record<string, (attrs: Attrs) => void>> = {
  ...Object.fromEntries(["blockquote", "horizontal_rule", "code_block", "bullet_list", "task_list"].map((name) => [name, boundSuggestion])),
  paragraph(attrs) {
    set(attrs, "align", oneOf(attrs.align, ["left", "center", "right"]))
    boundSuggestion(attrs)
  },
  heading(attrs) {
    attrs.level = wholeNumber(attrs.level, 1, 6) ?? 1
    set(attrs, "align", oneOf(attrs.align, ["left", "center", "right"]))
    boundSuggestion(attrs)
  },
  ordered_list(attrs) {
    set(attrs, "order", wholeNumber(attrs.order, 0, maxListOrder))
    boundSuggestion(attrs)
  },
  task_item(attrs) {
    set(attrs, "checked", attrs.checked === true ? true : undefined)
  },
  image(attrs) {
    set(attrs, "src", isImageSource(attrs.src) ? attrs.src : undefined)
    set(attrs, "alt", typeof attrs.alt === "string" ? attrs.alt : undefined)
    set(attrs, "width", length(attrs.width))
    set(attrs, "align", oneOf(attrs.align, ["left", "center", "right"]))
    boundSuggestion(attrs)
  },
  table(attrs) {
    set(attrs, "width", length(attrs.width))
    set(attrs, "widthAnchor", oneOf(attrs.widthAnchor, ["left", "right"]))
    boundSuggestion(attrs)
  },
  table_cell(attrs) {
    const colspan = boundSpan(attrs.colspan)
    set(attrs, "colspan", colspan)
    set(attrs, "rowspan", attrs.rowspan === undefined ? undefined : boundSpan(attrs.rowspan))
    set(attrs, "colwidth", boundColumnWidths(attrs.colwidth, colspan))
    set(attrs, "backgroundColor", typeof attrs.backgroundColor === "string" && attrs.backgroundColor !== "" ? attrs.backgroundColor : undefined)
    for (const [, name] of cellBorderAttributes) if (attrs[name] !== undefined && !isCellBorder(attrs[name])) delete attrs[name]
  },
}

/** Brings the attributes of a stored node of type `type` into range, in place. */
export function boundNodeAttrs(type: string, attrs: Attrs): void {
  bounders[type]?.(attrs)
}

function isText(value: unknown): boolean {
  return value === undefined || value === null || typeof value === "string"
}

const markBounds: Readonly<Record<string, (attrs: Attrs) => boolean>> = {
  link: (attrs) => typeof attrs.href === "string" && isSafeLinkHref(attrs.href) && isText(attrs.title),
  text_color: (attrs) => isText(attrs.className),
  background_color: (attrs) => isText(attrs.className),
  suggestion: (attrs) => typeof attrs.id === "string" && typeof attrs.kind === "string" && isText(attrs.original),
}

/**
 * Whether a stored mark may stay (its text stays either way): a link must have an href that
 * `isSafeLinkHref` accepts, and the text attributes of links, colours and suggestions must be text.
 */
export function keepsMark(mark: { type: unknown; attrs?: unknown }): boolean {
  const bound = typeof mark.type === "string" && Object.hasOwn(markBounds, mark.type) ? markBounds[mark.type] : undefined
  const attrs = typeof mark.attrs === "object" && mark.attrs !== null ? (mark.attrs as Attrs) : {}
  return bound ? bound(attrs) : true
}

interface StoredNode {
  type?: unknown
  attrs?: Attrs
  content?: unknown
}

/** The error of a table whose grid would be larger than `maxTablePlaces`. */
export class TableTooLargeError extends Error {
  constructor(places: number) {
    super(`A table of ${places} places is larger than the ${maxTablePlaces} a document may hold`)
    this.name = "TableTooLargeError"
  }
}

/**
 * Fits the merged cells of a decoded table into it: no cell spans more rows than are left below its own,
 * and the grid (the widest row, cells merged from above counted, times the rows) is at most
 * `maxTablePlaces`. Throws `TableTooLargeError` for a larger grid.
 */
export function boundTable(rows: readonly StoredNode[]): void {
  // carried[r]: the columns that cells of rows above r cover in row r.
  const carried = new Array<number>(rows.length + 1).fill(0)
  let width = 0
  let covering = 0
  rows.forEach((row, index) => {
    covering += carried[index]
    let rowWidth = covering
    if (Array.isArray(row.content)) {
      for (const cell of row.content as StoredNode[]) {
        if (cell.type !== "table_cell") continue
        const attrs = cell.attrs ?? {}
        const colspan = (attrs.colspan as number | undefined) ?? 1
        const rowspan = Math.min((attrs.rowspan as number | undefined) ?? 1, rows.length - index)
        if (rowspan > 1) {
          attrs.rowspan = rowspan
          carried[index + 1] += colspan
          carried[index + rowspan] -= colspan
        } else if (cell.attrs) {
          delete cell.attrs.rowspan
        }
        rowWidth += colspan
      }
    }
    width = Math.max(width, rowWidth)
  })
  if (width * rows.length > maxTablePlaces) throw new TableTooLargeError(width * rows.length)
}
