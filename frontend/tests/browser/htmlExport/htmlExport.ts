// Makes the standalone HTML page of a small document in the browser, as the Export command does: the
// export stylesheet with its fonts, and pictures read as data. The browser test then opens the page with
// the network off.
import { documentSchema, exportStandaloneHtml } from "../../../document"
import { convertWithCanvas } from "../../../document/exportImages"
import { exportStylesheet } from "../../../document/exportStylesheet"

// A 48 x 48 picture of one colour.
const png = Uint8Array.from(
  atob("iVBORw0KGgoAAAANSUhEUgAAADAAAAAwCAIAAADYYG7QAAAAJklEQVR4nO3NMQEAAAjDMMC/5yFjRyM1X8ZJgUAgEAgEAoFA8AAWRwFdp1ZMBQAAAABJRU5ErkJggg=="),
  (character) => character.charCodeAt(0),
)

function sample() {
  const { nodes, marks } = documentSchema
  const text = (value: string, ...marked: string[]) => documentSchema.text(value, marked.map((name) => marks[name].create()))
  return nodes.doc.create(null, [
    nodes.heading.create({ level: 1 }, text("Standalone page")),
    nodes.paragraph.create(null, [text("Plain, "), text("bold", "strong"), text(" and "), text("italic", "em"), text(" words.")]),
    nodes.image.create({ src: "assets/picture.png", alt: "A square", width: 48 }),
    nodes.paragraph.create(null, text("The end.")),
  ])
}

declare global {
  interface Window {
    makeExport: () => Promise<string>
    toPng: (base64: string, mediaType: string) => Promise<string | null>
  }
}

window.makeExport = () =>
  exportStandaloneHtml(sample(), {
    title: "Standalone page",
    stylesheet: exportStylesheet,
    resolveImage: async () => ({ extension: "png", data: png, mediaType: "image/png" }),
  })
// The book's conversion of a picture the engine decodes (WebP) into PNG, in Base64 both ways.
window.toPng = async (base64, mediaType) => {
  const png = await convertWithCanvas({ data: Uint8Array.from(atob(base64), (character) => character.charCodeAt(0)), mediaType })
  return png ? btoa(Array.from(png, (byte) => String.fromCharCode(byte)).join("")) : null
}
document.documentElement.dataset.htmlExport = "ready"
