// A PDF file drawn page by page in the tab. The web view's own PDF viewer does not show a PDF handed to
// a frame as a temporary object address, so the pages are drawn with PDF.js, loaded on first use. The
// document is released when the tab closes or shows another path, also when its reading ends late.
import { useEffect, useRef, useState } from "react"
import { fs } from "../framework"

/** Files above this size are not previewed. */
export const pdfSizeLimit = 104857600
/** Pages are drawn at most this wide, in CSS pixels. */
const pageWidthLimit = 900

type PdfState = { readonly kind: "loading" } | { readonly kind: "shown"; readonly pages: number } | { readonly kind: "message"; readonly text: string }

function messageOf(error: unknown): string {
  if (error instanceof Error && error.message) return error.message
  if (typeof error === "string" && error) return error
  return "The file could not be read."
}

type PdfJs = typeof import("pdfjs-dist/legacy/build/pdf.mjs")
let loadedPdfJs: Promise<PdfJs> | null = null

function pdfJs(): Promise<PdfJs> {
  loadedPdfJs ??= Promise.all([import("pdfjs-dist/legacy/build/pdf.mjs"), import("pdfjs-dist/legacy/build/pdf.worker.min.mjs?url")]).then(([library, worker]) => {
    library.GlobalWorkerOptions.workerSrc = worker.default
    return library
  })
  return loadedPdfJs
}

/** Why the viewer shows no pages: over the size limit, or the read's own failure. */
async function readPdf(path: string): Promise<{ readonly bytes: Uint8Array } | { readonly message: string }> {
  try {
    const info = await fs.stat(path)
    if (info.size > pdfSizeLimit) return { message: "This PDF is larger than 100 MB and can't be previewed here." }
    return { bytes: await fs.readFile(path) }
  } catch (error) {
    console.error(`Failed to preview PDF "${path}":`, error)
    return { message: messageOf(error) }
  }
}

export function PdfViewer({ path, name }: { readonly path: string; readonly name: string }) {
  const [state, setState] = useState<PdfState>({ kind: "loading" })
  const pagesBox = useRef<HTMLDivElement>(null)

  useEffect(() => {
    let live = true
    let release: (() => void) | null = null
    setState({ kind: "loading" })
    pagesBox.current?.replaceChildren()
    void (async () => {
      const read = await readPdf(path)
      if (!live) return
      if ("message" in read) {
        setState({ kind: "message", text: read.message })
        return
      }
      try {
        const library = await pdfJs()
        if (!live) return
        // A copy: the worker takes the buffer over, and the framework's own buffer cannot be handed on.
        const task = library.getDocument({ data: new Uint8Array(read.bytes) })
        release = () => void task.destroy()
        const pdf = await task.promise
        const box = pagesBox.current
        if (!live || !box) return
        const width = Math.min(pageWidthLimit, Math.max(200, box.clientWidth - 32))
        for (let number = 1; number <= pdf.numPages && live; number += 1) {
          const page = await pdf.getPage(number)
          const unscaled = page.getViewport({ scale: 1 })
          const scale = width / unscaled.width
          const ratio = window.devicePixelRatio || 1
          const viewport = page.getViewport({ scale: scale * ratio })
          const canvas = document.createElement("canvas")
          canvas.width = Math.floor(viewport.width)
          canvas.height = Math.floor(viewport.height)
          canvas.style.width = `${Math.floor(viewport.width / ratio)}px`
          canvas.style.height = `${Math.floor(viewport.height / ratio)}px`
          canvas.className = "mx-auto mb-4 block bg-white shadow-m"
          canvas.dataset.pdfPage = String(number)
          await page.render({ canvas, viewport }).promise
          if (!live) return
          box.append(canvas)
          if (number === 1) setState({ kind: "shown", pages: pdf.numPages })
        }
      } catch (error) {
        if (!live) return
        console.error(`Failed to preview PDF "${path}":`, error)
        setState({ kind: "message", text: "The system PDF viewer could not display this file." })
      }
    })()
    return () => {
      live = false
      release?.()
    }
  }, [path])

  return (
    <div className="relative h-full w-full bg-secondary" data-pdf-viewer="" data-page-count={state.kind === "shown" ? state.pages : undefined}>
      <div className="h-full w-full overflow-auto px-4 pt-14 pb-4" title={name}>
        <div ref={pagesBox} hidden={state.kind === "message"} />
      </div>
      {state.kind === "loading" && (
        <div className="absolute inset-0 flex items-center justify-center text-sm text-secondary" data-pdf-loading="">
          Loading PDF…
        </div>
      )}
      {state.kind === "message" && (
        <div className="absolute inset-0 flex flex-col items-center justify-center gap-1 p-8 text-center" data-pdf-message="">
          <p className="text-sm font-medium text-main">{name}</p>
          <p className="text-sm text-secondary">{state.text}</p>
        </div>
      )}
    </div>
  )
}
