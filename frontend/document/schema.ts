/**
 * `documentSchema`: the one schema of every document, built from ProseMirror's basic and list schemas, the
 * table package's nodes and the program's own nodes and marks; with the suggestion vocabulary that its
 * `suggestion` mark and block attribute carry.
 */
import { Schema, type DOMOutputSpec, type MarkSpec, type Node, type NodeSpec } from "prosemirror-model"
import { schema as basicSchema } from "prosemirror-schema-basic"
import { addListNodes } from "prosemirror-schema-list"
import { tableNodes } from "prosemirror-tables"
import { isImageSource, isSafeLinkHref } from "./links"
import { expandPaletteClass, paletteBackgroundClasses, paletteTextClasses } from "./palette"
import { boundSpan, tableCellAttributes } from "./tableCells"

export type SuggestionKind = "insert" | "delete" | "format"

/** A suggestion's identity, as blocks carry it in their `suggestion` attribute. */
export interface Suggestion {
  readonly id: string
  readonly kind: SuggestionKind
}

const suggestionKinds: ReadonlySet<string> = new Set(["insert", "delete", "format"])
const suggestionRef = /^(insert|delete|format):([A-Za-z0-9_-]+)$/

/** `value` as a block suggestion: a record with a non-empty `id` and a known `kind`, else null. */
export function readBlockSuggestion(value: unknown): Suggestion | null {
  if (typeof value !== "object" || value === null) return null
  const { id, kind } = value as Record<string, unknown>
  if (typeof id !== "string" || id === "" || typeof kind !== "string" || !suggestionKinds.has(kind)) return null
  return { id, kind: kind as SuggestionKind }
}

/** The valid block suggestion of a node, or null. */
export function blockSuggestionOf(node: Node): Suggestion | null {
  return readBlockSuggestion(node.attrs.suggestion)
}

/** A suggestion reference: the kind, ":" and the id ("insert:a1"). */
export function formatSuggestionRef(suggestion: Suggestion): string {
  return `${suggestion.kind}:${suggestion.id}`
}

/** Reads a suggestion reference; the id must be letters, digits, "_" and "-". */
export function parseSuggestionRef(text: string): Suggestion | null {
  const match = suggestionRef.exec(text)
  return match ? { kind: match[1] as SuggestionKind, id: match[2] } : null
}

export type TextAlign = "left" | "center" | "right"

function readTextAlign(dom: HTMLElement): TextAlign {
  const align = dom.style.textAlign
  return align === "center" || align === "right" ? align : "left"
}

function alignStyle(align: unknown): { style?: string } {
  return align === "left" ? {} : { style: `text-align: ${String(align)}` }
}

const suggestionAttr = { suggestion: { default: null } }

function withSuggestion(spec: NodeSpec): NodeSpec {
  return { ...spec, attrs: { ...spec.attrs, ...suggestionAttr } }
}

const basicNodes = basicSchema.spec.nodes
const basicMarks = basicSchema.spec.marks

function basicNode(name: string): NodeSpec {
  const spec = basicNodes.get(name)
  if (!spec) throw new Error(`${name} node missing from document schema`)
  return spec
}

const paragraph: NodeSpec = {
  ...basicNode("paragraph"),
  attrs: { align: { default: "left" }, ...suggestionAttr },
  parseDOM: [{ tag: "p", getAttrs: (dom) => ({ align: readTextAlign(dom) }) }],
  toDOM: (node) => ["p", alignStyle(node.attrs.align), 0],
}

const heading: NodeSpec = {
  ...basicNode("heading"),
  attrs: { level: { default: 1, validate: "number" }, align: { default: "left" }, ...suggestionAttr },
  marks: "link em code text_color background_color underline strikethrough subscript superscript suggestion",
  parseDOM: [1, 2, 3, 4, 5, 6].map((level) => ({
    tag: `h${level}`,
    getAttrs: (dom: HTMLElement) => ({ level, align: readTextAlign(dom) }),
  })),
  toDOM: (node) => [`h${node.attrs.level}`, alignStyle(node.attrs.align), 0],
}

const svgNamespace = "http://www.w3.org/2000/svg"

// The icon set's check mark, drawn in the text colour.
const checkMark: DOMOutputSpec = [
  `${svgNamespace} svg`,
  { width: "14", height: "14", viewBox: "0 0 24 24", fill: "none", class: "pm-task-checkbox-icon" },
  [
    `${svgNamespace} path`,
    {
      d: "M20 6 9 17l-5-5",
      stroke: "currentColor",
      "stroke-width": "2",
      "stroke-linecap": "round",
      "stroke-linejoin": "round",
    },
  ],
]

const taskList: NodeSpec = {
  content: "task_item+",
  group: "block",
  attrs: { ...suggestionAttr },
  parseDOM: [{ tag: "ul.pm-task-list", priority: 60 }],
  toDOM: () => ["ul", { class: "pm-task-list" }, 0],
}

const taskItem: NodeSpec = {
  content: "paragraph block*",
  defining: true,
  attrs: { checked: { default: false } },
  parseDOM: [
    {
      tag: "li.pm-task-item",
      priority: 60,
      contentElement: (dom) => (dom as HTMLElement).querySelector<HTMLElement>(":scope > .pm-task-content") ?? (dom as HTMLElement),
      getAttrs: (dom) => ({ checked: dom.getAttribute("data-checked") === "true" }),
    },
  ],
  toDOM: (node) => [
    "li",
    { class: "pm-task-item", "data-checked": node.attrs.checked ? "true" : "false" },
    [
      "label",
      { class: "pm-task-checkbox" },
      [
        "input",
        {
          type: "checkbox",
          class: "pm-task-checkbox-input",
          "aria-label": "Done",
          disabled: "",
          checked: node.attrs.checked ? "" : null,
        },
      ],
      ["span", { class: "pm-task-checkbox-control", "aria-hidden": "true" }, checkMark],
    ],
    ["div", { class: "pm-task-content" }, 0],
  ],
}

function styleWidth(dom: Element | null): number | null {
  const width = dom instanceof HTMLElement ? Number.parseInt(dom.style.width, 10) : Number.NaN
  return Number.isFinite(width) ? width : null
}

const image: NodeSpec = {
  group: "block",
  atom: true,
  draggable: true,
  selectable: true,
  attrs: { src: { default: null }, alt: { default: null }, width: { default: null }, align: { default: "center" }, ...suggestionAttr },
  parseDOM: [
    {
      tag: "div.pm-image-wrapper",
      getAttrs: (dom) => {
        const img = dom.querySelector("img[src]")
        if (!img || !isImageSource(img.getAttribute("src"))) return false
        const align = dom.getAttribute("data-align")
        return {
          src: img.getAttribute("src"),
          alt: img.getAttribute("alt") || null,
          width: styleWidth(dom.querySelector(".pm-image-wrap")),
          align: align === "left" || align === "right" ? align : "center",
        }
      },
    },
    {
      tag: "img[src]",
      getAttrs: (dom) => {
        const src = dom.getAttribute("src")
        return isImageSource(src) ? { src, alt: dom.getAttribute("alt") || null, width: styleWidth(dom) } : false
      },
    },
  ],
  toDOM: (node) => {
    const { src, alt, width, align } = node.attrs
    if (!isImageSource(src)) return ["div"]
    return [
      "div",
      { class: "pm-image-wrapper", "data-align": align === "center" ? null : align },
      ["div", { class: "pm-image-wrap", style: typeof width === "number" && width > 0 ? `width: ${width}px` : null }, ["img", { src, alt: alt ?? "" }]],
    ]
  },
}

const tables = tableNodes({ tableGroup: "block", cellContent: "block+", cellAttributes: tableCellAttributes })

// The width of each column of the first row, spanned columns counted; null where a width is unknown.
function firstRowColumnWidths(node: Node): (number | null)[] {
  const columns: (number | null)[] = []
  node.firstChild?.forEach((cell) => {
    const widths: unknown = cell.attrs.colwidth
    for (let column = 0; column < cell.attrs.colspan; column++) {
      const width = Array.isArray(widths) ? widths[column] : undefined
      columns.push(typeof width === "number" && width > 0 ? width : null)
    }
  })
  return columns
}

// The table's own width when set, else the sum of the first row's widths; none when any is unknown.
function knownTableWidth(node: Node, columns: readonly (number | null)[]): number | null {
  if (typeof node.attrs.width === "number") return node.attrs.width
  if (columns.length === 0 || columns.includes(null)) return null
  return columns.reduce<number>((sum, width) => sum + width!, 0)
}

const table: NodeSpec = {
  ...tables.table,
  attrs: { width: { default: null }, widthAnchor: { default: "right" }, ...suggestionAttr },
  parseDOM: [
    {
      tag: "table",
      getAttrs: (dom) => {
        const width = Number(dom.getAttribute("data-table-width") ?? Number.NaN)
        return {
          width: Number.isFinite(width) && width > 0 ? width : null,
          widthAnchor: dom.getAttribute("data-table-width-anchor") === "left" ? "left" : "right",
        }
      },
    },
  ],
  toDOM: (node) => {
    const { width, widthAnchor } = node.attrs
    const columns = firstRowColumnWidths(node)
    const known = knownTableWidth(node, columns)
    const rightAnchored = typeof width === "number" && widthAnchor !== "left"
    const style = known === null ? "" : `width: ${known}px;` + (rightAnchored ? "margin-left: auto;" : "")
    const tableAttrs =
      typeof width === "number" ? { "data-table-width": String(width), "data-table-width-anchor": widthAnchor } : {}
    return [
      "div",
      { class: "pm-table-scroll", style: style || null },
      ["div", { class: "tableWrapper" }, ["table", tableAttrs, ["colgroup", ...columns.map((width): DOMOutputSpec => ["col", width === null ? {} : { style: `width: ${width}px` }])], ["tbody", 0]]],
    ]
  },
}

const tableRow: NodeSpec = { ...tables.table_row, content: "table_cell*" }

// Pasted cells bring their spans from outside: they are bounded before the table code sees them.
const tableCell: NodeSpec = {
  ...tables.table_cell,
  parseDOM: tables.table_cell.parseDOM?.map((rule) => ({
    ...rule,
    getAttrs: (dom: HTMLElement) => {
      const attrs = typeof rule.getAttrs === "function" ? rule.getAttrs(dom) : {}
      return attrs ? { ...attrs, colspan: boundSpan(attrs.colspan), rowspan: boundSpan(attrs.rowspan) } : attrs
    },
  })),
}

function orderedListOrder(dom: HTMLElement): number {
  const start = Number(dom.getAttribute("start") ?? 1)
  return Number.isInteger(start) ? start : 1
}

function buildNodes() {
  const listNodes = addListNodes(basicNodes.remove("image"), "paragraph block*", "block")
  const orderedList = listNodes.get("ordered_list")!
  return listNodes
    .update("paragraph", paragraph)
    .update("heading", heading)
    .update("blockquote", withSuggestion(basicNode("blockquote")))
    .update("horizontal_rule", withSuggestion(basicNode("horizontal_rule")))
    .update("code_block", withSuggestion(basicNode("code_block")))
    .update("bullet_list", withSuggestion(listNodes.get("bullet_list")!))
    .update(
      "ordered_list",
      withSuggestion({
        ...orderedList,
        parseDOM: [{ tag: "ol", getAttrs: (dom) => ({ order: orderedListOrder(dom) }) }],
        // The typography numbers items with a counter of its own, which a start attribute does not move;
        // the list sets where that counter starts, in every surface that draws the document.
        toDOM: (node) => {
          const order = node.attrs.order as number
          return order === 1 ? ["ol", 0] : ["ol", { start: order, style: `counter-reset: list-counter ${order - 1}` }, 0]
        },
      }),
    )
    .append({ task_list: taskList, task_item: taskItem, image, table, table_row: tableRow, table_cell: tableCell })
}

function paletteSpan(classes: ReadonlySet<string>): MarkSpec["parseDOM"] {
  return [
    {
      tag: "span[class]",
      getAttrs: (dom) => {
        const className = Array.from(dom.classList).find((name) => classes.has(name))
        return className ? { className } : false
      },
    },
  ]
}

const plainMark = (tag: string): MarkSpec => ({ parseDOM: [{ tag }], toDOM: () => [tag, 0] })

function buildMarks() {
  const link = basicMarks.get("link")
  if (!link) throw new Error("link mark missing from the basic schema")
  return basicMarks
    .update("link", {
      ...link,
      parseDOM: [
        {
          tag: "a[href]",
          getAttrs: (dom) => {
            const href = dom.getAttribute("href") ?? ""
            return isSafeLinkHref(href) ? { href, title: dom.getAttribute("title") } : false
          },
        },
      ],
      // A link that reached the document some other way is still never rendered with an unsafe address.
      toDOM: (mark) => {
        const { href, title } = mark.attrs
        return ["a", { href: typeof href === "string" && isSafeLinkHref(href) ? href : null, title }, 0]
      },
    })
    .append({
      text_color: {
        attrs: { className: { default: null } },
        parseDOM: paletteSpan(paletteTextClasses),
        toDOM: (mark) => ["span", { class: expandPaletteClass(mark.attrs.className ?? "") || null }, 0],
      },
      background_color: {
        attrs: { className: { default: null } },
        parseDOM: paletteSpan(paletteBackgroundClasses),
        toDOM: (mark) => ["span", { class: expandPaletteClass(mark.attrs.className ?? "") || null }, 0],
      },
      underline: {
        parseDOM: [{ tag: "u" }, { style: "text-decoration", consuming: false, getAttrs: (value) => (/underline/.test(value) ? null : false) }],
        toDOM: () => ["u", 0],
      },
      strikethrough: {
        parseDOM: [
          { tag: "s" },
          { tag: "del" },
          { tag: "strike" },
          { style: "text-decoration", consuming: false, getAttrs: (value) => (/line-through/.test(value) ? null : false) },
        ],
        toDOM: () => ["s", 0],
      },
      subscript: { ...plainMark("sub"), excludes: "superscript" },
      superscript: { ...plainMark("sup"), excludes: "subscript" },
      suggestion: {
        attrs: { id: {}, kind: {}, original: { default: null } },
        inclusive: false,
        parseDOM: [
          {
            tag: "span[data-suggestion]",
            getAttrs: (dom) => {
              const suggestion = parseSuggestionRef(dom.getAttribute("data-suggestion") ?? "")
              return suggestion ? { ...suggestion, original: dom.getAttribute("data-original") } : false
            },
          },
        ],
        toDOM: (mark) => [
          "span",
          {
            class: `pm-suggestion pm-suggestion-${mark.attrs.kind}`,
            "data-suggestion": formatSuggestionRef({ id: mark.attrs.id, kind: mark.attrs.kind }),
            "data-original": typeof mark.attrs.original === "string" ? mark.attrs.original : null,
          },
          0,
        ],
      },
    })
}

/** The document schema. Node and mark names, and their order, are part of the stored formats. */
export const documentSchema = new Schema({ nodes: buildNodes(), marks: buildMarks() })
