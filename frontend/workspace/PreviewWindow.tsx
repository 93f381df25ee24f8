// The read-only preview of a Markdown or Word file: the document drawn once as static page elements
// with the editor's content styles, under a bar that offers "Edit with Vellora". Attempts to type are
// answered by nudging the bar instead of being lost silently.
import { DOMSerializer, type Node } from "prosemirror-model"
import { useCallback, useEffect, useLayoutEffect, useRef, useState } from "react"
import { ConversionError, documentSchema } from "../document"
import { basename, Button, cn, fileExtension, Icon, openExternalLink, useNotification } from "../shell"
import { conversionService } from "./conversionService"
import { useWindows } from "./WindowsProvider"

export const nudgeMs = 1200
const pinSlack = 0.5

type PreviewState = { readonly kind: "reading" } | { readonly kind: "ready"; readonly doc: Node } | { readonly kind: "failed"; readonly message: string }

/** Whether a key press would type into an editable page: a printable character other than a space, Backspace, Delete or Enter, without Ctrl, Meta or Alt. */
export function isTypingKey(event: Pick<KeyboardEvent, "key" | "ctrlKey" | "metaKey" | "altKey">): boolean {
  if (event.ctrlKey || event.metaKey || event.altKey) return false
  if (event.key === "Backspace" || event.key === "Delete" || event.key === "Enter") return true
  return [...event.key].length === 1 && event.key !== " "
}

function StaticDocument({ doc, name }: { readonly doc: Node; readonly name: string }) {
  const article = useRef<HTMLElement>(null)
  useLayoutEffect(() => {
    const element = article.current
    if (!element) return
    element.replaceChildren(DOMSerializer.fromSchema(documentSchema).serializeFragment(doc.content))
  }, [doc])
  return (
    <div className="pm-editor-surface">
      <article
        ref={article}
        className="doc-content"
        aria-label={name}
        onClick={(event) => {
          const link = (event.target as HTMLElement).closest("a[href]")
          if (!link) return
          event.preventDefault()
          openExternalLink(link.getAttribute("href") ?? "")
        }}
      />
    </div>
  )
}

export function PreviewWindow({ path }: { readonly path: string }) {
  const name = basename(path)
  const [state, setState] = useState<PreviewState>({ kind: "reading" })
  const [converting, setConverting] = useState(false)
  const [floating, setFloating] = useState(false)
  const [nudged, setNudged] = useState(false)
  const [status, setStatus] = useState("")
  const busy = useRef(false)
  const root = useRef<HTMLDivElement>(null)
  const scroller = useRef<HTMLDivElement>(null)
  const bar = useRef<HTMLDivElement>(null)
  const nudgeTimer = useRef<ReturnType<typeof setTimeout> | undefined>(undefined)
  const { windows, openFile, closeWindow } = useWindows()
  const { showNotification } = useNotification()

  useEffect(() => {
    let live = true
    setState({ kind: "reading" })
    conversionService()
      .preview(path)
      .then(
        (doc) => live && setState({ kind: "ready", doc }),
        (error: unknown) => {
          console.error(`Failed to read "${path}":`, error)
          if (live) setState({ kind: "failed", message: error instanceof ConversionError ? error.message : "The file could not be read." })
        },
      )
    return () => {
      live = false
    }
  }, [path])

  const nudge = useCallback(() => {
    setNudged(true)
    setStatus("This file is read-only. Press Edit with Vellora to make changes.")
    clearTimeout(nudgeTimer.current)
    nudgeTimer.current = setTimeout(() => setNudged(false), nudgeMs)
    const element = bar.current
    const reduced = typeof matchMedia === "function" && matchMedia("(prefers-reduced-motion: reduce)").matches
    if (element && !reduced && typeof element.animate === "function")
      element.animate([{ transform: "scale(1)" }, { transform: "scale(1.02)", offset: 0.35 }, { transform: "scale(0.995)", offset: 0.7 }, { transform: "scale(1)" }], { duration: 320, easing: "ease-out" })
  }, [])
  useEffect(() => () => clearTimeout(nudgeTimer.current), [])

  // Typing is answered only while this preview is the shown tab and the document is on screen.
  const ready = state.kind === "ready"
  useEffect(() => {
    if (!ready) return
    const aimed = (target: EventTarget | null) => {
      const element = root.current
      if (!element || element.closest("[hidden]")) return false
      if (!(target instanceof Element)) return false
      if (target.closest("button, a")) return false
      return target === document.body || element.contains(target)
    }
    const keyed = (event: KeyboardEvent) => {
      if (isTypingKey(event) && aimed(event.target)) nudge()
    }
    const pasted = (event: ClipboardEvent) => {
      if (aimed(event.target)) nudge()
    }
    window.addEventListener("keydown", keyed)
    window.addEventListener("paste", pasted)
    return () => {
      window.removeEventListener("keydown", keyed)
      window.removeEventListener("paste", pasted)
    }
  }, [ready, nudge])

  const scrolled = useCallback(() => {
    const area = scroller.current
    const element = bar.current
    if (!area || !element) return
    const offset = element.getBoundingClientRect().top - area.getBoundingClientRect().top
    setFloating(area.scrollTop > 0 && Math.abs(offset - stickyTop) <= pinSlack)
  }, [])

  const editWithVellora = useCallback(async () => {
    if (busy.current) return
    busy.current = true
    setConverting(true)
    const previewId = windows.find((window) => window.path === path)?.id
    try {
      const opened = await conversionService().edit(path)
      openFile(opened, basename(opened))
      if (previewId) closeWindow(previewId)
    } catch (error) {
      console.error(`Failed to convert "${path}":`, error)
      showNotification("error", `Couldn't open "${name}" with Vellora`, {
        subtitle: error instanceof ConversionError ? error.message : "The file could not be converted.",
      })
    } finally {
      busy.current = false
      setConverting(false)
    }
  }, [path, name, windows, openFile, closeWindow, showNotification])

  if (state.kind === "reading") return <div className="h-full w-full bg-main" data-preview="reading" />
  if (state.kind === "failed")
    return (
      <div className="flex h-full w-full flex-col items-center justify-center gap-1 bg-secondary p-8 text-center" data-preview="failed">
        <p className="text-sm font-medium text-main">{name}</p>
        <p className="text-sm text-secondary">{state.message}</p>
      </div>
    )
  const kind = fileExtension(path) === "docx" ? "Word" : "Markdown"
  return (
    <div ref={root} className="h-full w-full bg-main" data-preview="ready">
      <div ref={scroller} className="h-full w-full overflow-y-auto" onScroll={scrolled}>
        <div className="pm-editor px-4 pt-14">
          <div
            ref={bar}
            className={cn(
              "sticky top-2 z-10 mx-auto mb-4 flex max-w-[50rem] items-center justify-between gap-3 rounded-lg border bg-main px-3 py-2 text-sm transition-[border-color,box-shadow,margin] duration-200",
              nudged ? "border-primary" : "border-main",
              floating && "-mx-2 shadow-lg",
            )}
            data-readonly-bar=""
            data-floating={floating ? "" : undefined}
            data-nudged={nudged ? "" : undefined}
          >
            <span className="flex items-center gap-2 text-secondary">
              <Icon name="lock" size={14} />
              <span>
                This {kind} file is read only
              </span>
            </span>
            <Button
              variant="primary"
              size="s"
              icon="edit"
              loading={converting}
              onClick={() => void editWithVellora()}
            >
              Edit with Vellora
            </Button>
          </div>
          <StaticDocument doc={state.doc} name={name} />
        </div>
      </div>
      <div role="status" aria-live="polite" className="sr-only">
        {status}
      </div>
    </div>
  )
}

// The bar's sticky offset from the top of the scroll area, in px (Tailwind's top-2).
const stickyTop = 8
