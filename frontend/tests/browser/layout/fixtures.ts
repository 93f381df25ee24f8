// Documents for the layout tests and the pagination benchmark, generated the same on every run from a
// fixed seed: paragraphs of plain words, and a mix of headings, lists, tables, images, quotes and code.
import type { Node } from "prosemirror-model"
import { documentSchema } from "../../../document"

const words = (
  "the page layout keeps every line inside its sheet while the writer types and the document grows " +
  "long words like internationalisation and characteristically wrap at their own places quietly " +
  "a table of figures shows rows that never split between two pages a quote moves whole"
).split(" ")

function random(seed: number): () => number {
  let state = seed >>> 0
  return () => {
    state = (Math.imul(state, 1664525) + 1013904223) >>> 0
    return state / 2 ** 32
  }
}

function sentence(next: () => number, count: number): string {
  const picked = Array.from({ length: count }, () => words[Math.floor(next() * words.length)])
  const text = picked.join(" ")
  return text[0].toUpperCase() + text.slice(1) + "."
}

function svgImage(width: number, height: number, colour: string): string {
  const svg = `<svg xmlns="http://www.w3.org/2000/svg" width="${width}" height="${height}"><rect width="100%" height="100%" fill="${colour}"/></svg>`
  return `data:image/svg+xml,${encodeURIComponent(svg)}`
}

const { nodes, marks } = documentSchema
const text = (value: string, ...markList: ReturnType<typeof marks.strong.create>[]) => documentSchema.text(value, markList)
const paragraph = (value: string) => nodes.paragraph.create(null, value ? text(value) : null)

/** Plain paragraphs of 60 to 110 words: `count` of them (about 9 to a page). */
export function paragraphsDocument(count: number, seed = 7): Node {
  const next = random(seed)
  return nodes.doc.create(null, Array.from({ length: count }, () => paragraph(sentence(next, 60 + Math.floor(next() * 50)))))
}

function table(next: () => number, rows: number, columns: number): Node {
  const cell = (value: string) => nodes.table_cell.create(null, paragraph(value))
  return nodes.table.create(
    null,
    Array.from({ length: rows }, (_, row) =>
      nodes.table_row.create(null, Array.from({ length: columns }, (_, column) => cell(row === 0 ? `Column ${column + 1}` : sentence(next, 2 + Math.floor(next() * 5))))),
    ),
  )
}

function list(type: "bullet_list" | "ordered_list", next: () => number, items: number): Node {
  return nodes[type].create(
    null,
    Array.from({ length: items }, () => nodes.list_item.create(null, paragraph(sentence(next, 8 + Math.floor(next() * 30))))),
  )
}

function taskList(next: () => number, items: number): Node {
  return nodes.task_list.create(
    null,
    Array.from({ length: items }, (_, index) => nodes.task_item.create({ checked: index % 2 === 0 }, paragraph(sentence(next, 6 + Math.floor(next() * 12))))),
  )
}

/**
 * One section of mixed content, about a page long; every fourth section holds a table, every fifth an
 * image, and section 3 an image taller than a page's text area.
 */
function section(next: () => number, index: number): Node[] {
  const styled = nodes.paragraph.create(null, [
    text(sentence(next, 12) + " "),
    text("Bold words", marks.strong.create()),
    text(", "),
    text("a link", marks.link.create({ href: "https://example.com/" })),
    text(" and "),
    text("italic words", marks.em.create()),
    text(" " + sentence(next, 30)),
  ])
  const blocks: Node[] = [
    nodes.heading.create({ level: 1 + (index % 3) }, text(`Section ${index + 1}: ${sentence(next, 3)}`)),
    paragraph(sentence(next, 70 + Math.floor(next() * 40))),
    styled,
    list("bullet_list", next, 3),
    paragraph(sentence(next, 40)),
    nodes.code_block.create(null, text(`const line${index} = "${"x".repeat(40)}" + ${Array.from({ length: 30 }, (_, k) => `value${k}`).join(" + ")}\nreturn line${index}`)),
    nodes.blockquote.create(null, paragraph(sentence(next, 25))),
    list("ordered_list", next, 2),
    paragraph(""),
    paragraph(sentence(next, 50)),
  ]
  if (index % 4 === 1) blocks.push(table(next, 6 + (index % 5), 3 + (index % 2)))
  if (index % 5 === 2) blocks.push(nodes.image.create({ src: svgImage(600, 260, "#93c5fd"), alt: "A picture" }))
  if (index === 3) blocks.push(nodes.image.create({ src: svgImage(600, 1400, "#fca5a5"), alt: "A tall picture" }))
  if (index % 6 === 5) blocks.push(taskList(next, 3))
  blocks.push(nodes.horizontal_rule.create())
  return blocks
}

/** `sections` sections of mixed content (each about one page). */
export function mixedDocument(sections: number, seed = 11): Node {
  const next = random(seed)
  return nodes.doc.create(null, Array.from({ length: sections }, (_, index) => section(next, index)).flat())
}

/** One block of every node type, in a fixed order (the typography probe's selectors rely on it). */
export function typographyDocument(): Node {
  const next = random(3)
  return nodes.doc.create(null, [
    nodes.paragraph.create(null, [
      text(sentence(next, 10) + " "),
      text("bold", marks.strong.create()),
      text(" and "),
      text("italic", marks.em.create()),
      text(" and "),
      text("a link", marks.link.create({ href: "https://example.com/" })),
    ]),
    nodes.heading.create({ level: 1 }, text("Heading one")),
    paragraph(""),
    nodes.heading.create({ level: 2 }, text("Heading two")),
    nodes.heading.create({ level: 3 }, text("Heading three")),
    nodes.blockquote.create(null, paragraph(sentence(next, 12))),
    nodes.code_block.create(null, text("let total = 0\nfor (const value of values) total += value")),
    nodes.horizontal_rule.create(),
    list("bullet_list", next, 2),
    list("ordered_list", next, 2),
    table(next, 3, 3),
  ])
}

/** Named fixtures of the layout tests. */
export function fixture(name: string): Node {
  if (name === "paragraphs-3") return paragraphsDocument(14)
  if (name === "mixed-40") return mixedDocument(34)
  if (name === "empty") return nodes.doc.create(null, paragraph(""))
  if (name === "typography") return typographyDocument()
  const sized = /^mixed-sections-(\d+)$/.exec(name)
  if (sized) return mixedDocument(Number(sized[1]))
  throw new Error(`Unknown fixture: ${name}`)
}
