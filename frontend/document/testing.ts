/** Document builders for the tests of this folder, over `documentSchema`. */
import { readFileSync } from "node:fs"
import { join } from "node:path"
import type { Node } from "prosemirror-model"
import { builders } from "prosemirror-test-builder"
import { documentSchema } from "./schema"

export const b = builders(documentSchema, {
  p: { nodeType: "paragraph" },
  h1: { nodeType: "heading", level: 1 },
  h2: { nodeType: "heading", level: 2 },
  h3: { nodeType: "heading", level: 3 },
  quote: { nodeType: "blockquote" },
  hr: { nodeType: "horizontal_rule" },
  pre: { nodeType: "code_block" },
  br: { nodeType: "hard_break" },
  ol: { nodeType: "ordered_list" },
  ul: { nodeType: "bullet_list" },
  li: { nodeType: "list_item" },
  tasks: { nodeType: "task_list" },
  task: { nodeType: "task_item" },
  img: { nodeType: "image" },
  tr: { nodeType: "table_row" },
  td: { nodeType: "table_cell" },
  a: { markType: "link" },
  color: { markType: "text_color" },
  highlight: { markType: "background_color" },
  u: { markType: "underline" },
  s: { markType: "strikethrough" },
  sub: { markType: "subscript" },
  sup: { markType: "superscript" },
  suggested: { markType: "suggestion" },
})

const { doc, p, h1, h2, quote, hr, pre, br, ol, ul, li, tasks, task, img, table, tr, td } = b
const { a, em, strong, code, color, highlight, u, s, sub, sup, suggested } = b

const solid = { color: "border-red-400", width: 2, style: "solid" }

/** A document that uses every node and mark, with attributes away from their defaults. */
export function everyNodeAndMark(): Node {
  return doc(
    h1({ align: "center", suggestion: { id: "h1", kind: "insert" } }, "Title ", em("slanted")),
    h2("Second"),
    p(
      "Plain ",
      strong("bold"),
      " ",
      em("italic"),
      " ",
      code("code"),
      " ",
      a({ href: "https://example.com/a", title: "Example" }, "link"),
      " ",
      color({ className: "text-red-400" }, "red"),
      " ",
      highlight({ className: "bg-yellow-200" }, "marked"),
      " ",
      u("under"),
      " ",
      s("struck"),
      " H",
      sub("2"),
      "O x",
      sup("2"),
      " ",
      suggested({ id: "s1", kind: "insert" }, "added"),
      " ",
      suggested({ id: "s2", kind: "format", original: '[{"type":"em"}]' }, strong("formatted")),
      br(),
      "after break",
    ),
    p({ align: "right" }, "Right"),
    quote({ suggestion: { id: "q1", kind: "delete" } }, p("Quoted"), p("Twice")),
    hr(),
    pre("let x = 1\n  indented\n"),
    ol({ order: 3 }, li(p("three")), li(p("four"), ul(li(p("nested"))))),
    ul(li(p("one")), li(p("two"))),
    tasks(task({ checked: true }, p("done")), task(p("open"))),
    img({ src: "assets/" + "a".repeat(64) + ".png", alt: "An image", width: 320, align: "left" }),
    img({ src: "https://example.com/b.png" }),
    table(
      { width: 400, widthAnchor: "left" },
      tr(
        td({ colwidth: [150], backgroundColor: "bg-blue-200" }, p("A")),
        td({ colwidth: [250], borderTop: solid, borderLeft: { color: "border-main", width: 1, style: "dashed" } }, p("B")),
      ),
      tr(td({ colspan: 2, colwidth: [150, 250] }, p("C"), p("D"))),
    ),
    p(),
  )
}

/** Puts the palette's stylesheet into the test page, so colours read the theme's values; answers its removal. */
export function installPaletteStylesheet(): () => void {
  const style = document.createElement("style")
  style.textContent = readFileSync(join(import.meta.dirname, "palette.css"), "utf8")
  document.head.appendChild(style)
  return () => style.remove()
}
