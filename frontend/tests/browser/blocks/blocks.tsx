// The document blocks page of the browser tests: the editor component over numbered lists, a to-do list
// and aligned pictures, and the same document as the HTML export and the PDF export page show it, each in
// a frame over the editor. `window.blocks` measures the shown surface and reads pixels of a screenshot.
import type { Node } from "prosemirror-model"
import type { EditorView } from "prosemirror-view"
import { createRoot } from "react-dom/client"
import { documentSchema, exportStandaloneHtml } from "../../../document"
import { exportStylesheet } from "../../../document/exportStylesheet"
import { Editor } from "../../../editor/Editor"
import { applyPageCssVariables } from "../../../editor/pagination"
import { preparePdfSurface, renderPdfSurface } from "../../../editor/pdfExport"
import { loadFonts } from "../layout/styles"

// A 48 x 48 picture of one strong colour, drawn here so that its pixels can be found on screen.
function picture(): string {
  const canvas = document.createElement("canvas")
  canvas.width = 48
  canvas.height = 48
  const context = canvas.getContext("2d")!
  context.fillStyle = "#c0392b"
  context.fillRect(0, 0, 48, 48)
  return canvas.toDataURL("image/png")
}
const pictureUrl = picture()
const png = Uint8Array.from(atob(pictureUrl.slice(pictureUrl.indexOf(",") + 1)), (character) => character.charCodeAt(0))

const { nodes } = documentSchema
const paragraph = (text: string) => nodes.paragraph.create(null, text ? documentSchema.text(text) : null)
const item = (text: string) => nodes.list_item.create(null, paragraph(text))
const task = (text: string, checked: boolean) => nodes.task_item.create({ checked }, paragraph(text))
const long =
  "A to-do item long enough to wrap onto a second line in every surface: it goes on about the chapters still to write, the notes to gather and the quotes to check before the draft goes out."

function blocks(): Node {
  return nodes.doc.create(null, [
    paragraph("Counted from one:"),
    nodes.ordered_list.create({ order: 1 }, ["one", "two", "three", "four", "five"].map(item)),
    paragraph("Counted from four:"),
    nodes.ordered_list.create({ order: 4 }, [item("four"), item("five")]),
    nodes.task_list.create(null, [task(long, false), task("Done item", true), task("Open item", false)]),
    ...(["center", "right", "left"] as const).map((align) => nodes.image.create({ src: pictureUrl, alt: align, width: 120, align })),
    paragraph("The end."),
  ])
}

interface Box {
  left: number
  top: number
  right: number
  bottom: number
  width: number
  height: number
}

const box = (rect: DOMRect): Box => ({ left: rect.left, top: rect.top, right: rect.right, bottom: rect.bottom, width: rect.width, height: rect.height })

/** The boxes of the text lines of an element's text, the pieces of one line (such as a space at its end) joined. */
function lines(element: Element): Box[] {
  const range = element.ownerDocument.createRange()
  range.selectNodeContents(element)
  const joined: Box[] = []
  for (const piece of Array.from(range.getClientRects(), box)) {
    if (piece.width <= 0) continue
    const line = joined.find((known) => Math.abs(known.top - piece.top) < 1)
    if (!line) {
      joined.push(piece)
      continue
    }
    line.left = Math.min(line.left, piece.left)
    line.right = Math.max(line.right, piece.right)
    line.width = line.right - line.left
  }
  return joined
}

const groups = { lists: ":scope > ol", tasks: ":scope > ul.pm-task-list", images: ":scope > .pm-image-wrapper" } as const
type Group = keyof typeof groups

/**
 * What a test checks of one surface's document content: list markers, to-do items and pictures, with the
 * group's first element scrolled to the middle of the window, clear of the editor's faded top band.
 */
async function measure(content: Element, group: Group) {
  content.querySelector(groups[group])!.scrollIntoView({ block: "center", behavior: "instant" })
  await new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(done)))
  const view = content.ownerDocument.defaultView!
  const marker = (li: Element): Box => {
    const own = li.getBoundingClientRect()
    const drawn = view.getComputedStyle(li, "::before")
    const left = own.left + parseFloat(drawn.left)
    const top = own.top + (parseFloat(drawn.top) || 0)
    const width = parseFloat(drawn.width)
    const height = parseFloat(drawn.lineHeight)
    return { left, top, width, height, right: left + width, bottom: top + height }
  }
  return {
    viewport: { width: view.innerWidth, height: view.innerHeight },
    lists: Array.from(content.querySelectorAll(":scope > ol"), (list) => ({
      start: list.getAttribute("start"),
      markers: Array.from(list.querySelectorAll(":scope > li"), marker),
    })),
    tasks: Array.from(content.querySelectorAll(":scope > ul.pm-task-list > li.pm-task-item"), (li) => {
      const control = li.querySelector(".pm-task-checkbox-control")!.getBoundingClientRect()
      const input = li.querySelector("input.pm-task-checkbox-input")!
      const text = li.querySelector(".pm-task-content > p")!
      const centre = { x: (control.left + control.right) / 2, y: (control.top + control.bottom) / 2 }
      return {
        checked: li.getAttribute("data-checked") === "true",
        fontSize: parseFloat(view.getComputedStyle(text).fontSize),
        control: box(control),
        input: box(input.getBoundingClientRect()),
        inputOpacity: view.getComputedStyle(input).opacity,
        // What a click on the box reaches: the checkbox itself in the editor.
        hit: content.ownerDocument.elementFromPoint(centre.x, centre.y)?.className ?? null,
        lines: lines(text),
      }
    }),
    images: Array.from(content.querySelectorAll(".pm-image-wrapper"), (wrapper) => ({
      align: wrapper.getAttribute("data-align") ?? "center",
      image: box(wrapper.querySelector("img")!.getBoundingClientRect()),
      column: box(wrapper.parentElement!.getBoundingClientRect()),
      columnPadding: ["paddingLeft", "paddingRight"].map((side) => parseFloat(view.getComputedStyle(wrapper.parentElement!)[side as "paddingLeft" | "paddingRight"])),
    })),
  }
}

let view: EditorView | null = null
let shownContent: Element | null = null
let frame: HTMLIFrameElement | null = null

async function settle(document: Document) {
  await document.fonts.ready
  await Promise.all(Array.from(document.images, (image) => image.decode().catch(() => undefined)))
  await new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(done)))
}

/** A frame over the whole window, loaded with `load`; answers its document once it is ready. */
async function showFrame(load: (frame: HTMLIFrameElement) => Promise<void>): Promise<Document> {
  frame?.remove()
  frame = document.createElement("iframe")
  frame.style.cssText = "position: fixed; inset: 0; width: 100vw; height: 100vh; border: 0; z-index: 2147483647; background: #fff"
  await load(frame)
  return frame.contentDocument!
}

declare global {
  interface Window {
    blocks: typeof blocksPage
    pdfExportHtml?: string
    pdfExportRendered?: (error: string | null) => void
  }
}

const blocksPage = {
  /** Shows a surface: "editor", "html" or "pdf". */
  async show(surface: "editor" | "html" | "pdf") {
    if (surface === "editor") {
      frame?.remove()
      frame = null
      await settle(document)
      shownContent = view!.dom
      return
    }
    if (surface === "html") {
      const html = await exportStandaloneHtml(view!.state.doc, {
        title: "Blocks",
        stylesheet: exportStylesheet,
        resolveImage: async () => ({ extension: "png", data: png, mediaType: "image/png" }),
      })
      const page = await showFrame(
        (element) =>
          new Promise((done) => {
            element.addEventListener("load", () => done(), { once: true })
            element.srcdoc = html
            document.body.append(element)
          }),
      )
      await settle(page)
      shownContent = page.querySelector("article.doc-content")
      return
    }
    const handle = await renderPdfSurface(view!)
    try {
      preparePdfSurface(handle.surface)
      window.pdfExportHtml = handle.surface.outerHTML
    } finally {
      handle.destroy()
    }
    const page = await showFrame(
      (element) =>
        new Promise((done, fail) => {
          window.pdfExportRendered = (error) => (error === null ? done() : fail(new Error(error)))
          element.src = "./pdfPage.html"
          document.body.append(element)
        }),
    )
    await settle(page)
    shownContent = page.querySelector(".doc-content")
  },
  /** The shown surface's measurements with a group ("lists", "tasks" or "images") in sight. */
  measure: (group: Group) => measure(shownContent!, group),
  /**
   * The pixels of each box (CSS pixels of the window) in a PNG screenshot of the window, as rows of
   * [red, green, blue].
   */
  async pixels(screenshot: string, boxes: Box[]) {
    const image = new Image()
    image.src = `data:image/png;base64,${screenshot}`
    await image.decode()
    const canvas = document.createElement("canvas")
    canvas.width = image.naturalWidth
    canvas.height = image.naturalHeight
    const context = canvas.getContext("2d", { willReadFrequently: true })!
    context.drawImage(image, 0, 0)
    const scale = image.naturalWidth / window.innerWidth
    return boxes.map((rect) => {
      const left = Math.round(rect.left * scale)
      const top = Math.round(rect.top * scale)
      const width = Math.max(1, Math.round(rect.width * scale))
      const height = Math.max(1, Math.round(rect.height * scale))
      const data = context.getImageData(left, top, width, height).data
      const rows: number[][][] = []
      for (let y = 0; y < height; y++) {
        const row: number[][] = []
        for (let x = 0; x < width; x++) {
          const at = (y * width + x) * 4
          row.push([data[at], data[at + 1], data[at + 2]])
        }
        rows.push(row)
      }
      return rows
    })
  },
}
window.blocks = blocksPage

applyPageCssVariables()
void loadFonts().then(() =>
  createRoot(document.getElementById("root")!).render(
    <Editor
      isPageView={false}
      initialDoc={blocks()}
      openLink={() => true}
      onViewChange={(created) => {
        view = created
        if (created) document.documentElement.dataset.blocks = "ready"
      }}
    />,
  ),
)
