// A generated document for the benchmarks: headings, paragraphs with marks and links, lists, tables, images.
const { documentSchema } = await import("../../frontend/document/schema.ts")

const schema = documentSchema
const { nodes, marks } = schema
const words = "the quick brown fox jumps over a lazy dog while seven writers draft long chapters of their next book".split(" ")

let seed = 1
function random(n) {
  seed = (seed * 1103515245 + 12345) % 2147483648
  return seed % n
}

function sentence(length) {
  return Array.from({ length }, () => words[random(words.length)]).join(" ")
}

function paragraph() {
  const parts = [schema.text(sentence(25) + " ")]
  if (random(2)) parts.push(schema.text(sentence(3), [marks.strong.create()]), schema.text(" "))
  if (random(3) === 0) parts.push(schema.text(sentence(2), [marks.link.create({ href: "https://example.com/page" })]), schema.text(" "))
  if (random(4) === 0) parts.push(schema.text(sentence(2), [marks.text_color.create({ className: "text-red-400" })]), schema.text(" "))
  parts.push(schema.text(sentence(30) + "."))
  return nodes.paragraph.create(random(8) === 0 ? { align: "center" } : null, parts)
}

function list() {
  return nodes.bullet_list.create(null, Array.from({ length: 4 }, () => nodes.list_item.create(null, nodes.paragraph.create(null, schema.text(sentence(8))))))
}

function table() {
  const cell = (text, attrs) => nodes.table_cell.create(attrs, nodes.paragraph.create(null, schema.text(text)))
  return nodes.table.create(null, Array.from({ length: 5 }, (_, row) =>
    nodes.table_row.create(null, Array.from({ length: 4 }, (_, column) =>
      cell(sentence(3), row === 0 && column === 1 ? { backgroundColor: "bg-blue-200", colwidth: [120] } : null)))))
}

function page(number, paragraphs) {
  const blocks = [nodes.heading.create({ level: 2 }, schema.text(`Chapter ${number}: ${sentence(4)}`))]
  for (let i = 0; i < paragraphs; i++) blocks.push(paragraph())
  blocks.push(list())
  if (number % 3 === 0) blocks.push(table())
  if (number % 5 === 0) blocks.push(nodes.image.create({ src: `assets/${"ab".repeat(32)}.png`, width: 400 }))
  if (number % 2 === 0) blocks.push(nodes.blockquote.create(null, paragraph()))
  if (number % 4 === 0) blocks.push(nodes.code_block.create(null, schema.text(`let x = ${number}\nconsole.log(x * 2)`)))
  if (number % 7 === 0) {
    const item = (checked) => nodes.task_item.create({ checked }, nodes.paragraph.create(null, schema.text(sentence(6))))
    blocks.push(nodes.task_list.create(null, [item(true), item(false)]))
  }
  return blocks
}

/** A document of `pages` pages of `paragraphs` paragraphs each; the same every run. */
export function sampleDocument(pages, paragraphs = 33) {
  seed = 1
  return nodes.doc.create(null, Array.from({ length: pages }, (_, i) => page(i + 1, paragraphs)).flat())
}
