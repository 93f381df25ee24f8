/**
 * The input every assistant composer shares: the attached contexts as chips, the "+" picker, the text
 * field and the controls (model picker and one action button). Inline, the field sits in the row between
 * the picker and the controls while its text fits one line and moves to a row of its own once it does not.
 */
import { useCallback, useEffect, useLayoutEffect, useRef, useState, type KeyboardEvent, type ReactNode, type Ref } from "react"
import { Button } from "../../shell/Button"
import { cn } from "../../shell/cn"
import { useAppModals } from "../../shell/appModals"
import { fs } from "../../framework"
import { Icon } from "../../shell/Icon"
import { dragDetail, dropZoneAt, nativeFileDragEvent, useExplorerDropZone, type NativeFileDragDetail } from "../../shell/dragDrop"
import type { TreeNode } from "../../workspace/fileTree"
import { AttachmentChipList } from "../attachments"
import { useAi } from "./AiProvider"
import { ContextPicker } from "./ContextPicker"
import { contextForPath, isContextPath, type AiContext } from "./contexts"
import { ModelPicker } from "./ModelPicker"

export type ComposerLayout = "inline" | "stacked"

export interface InlineComposerProps {
  readonly layout?: ComposerLayout
  readonly placeholder: string
  /** The input's accessible label. */
  readonly label: string
  /** The chips. */
  readonly attachments: readonly AiContext[]
  /** The id of the composer's drop zone. */
  readonly dropZone: string
  /** Given the trimmed text; resolving to false gives the text back to a still empty input. */
  readonly onSend: (text: string) => Promise<boolean | void> | boolean | void
  readonly isStreaming?: boolean
  readonly onStop?: () => void
  readonly onMic?: () => void
  readonly inputRef?: Ref<HTMLTextAreaElement>
  /** Shown above the chips. */
  readonly children?: ReactNode
}

/** One line is 24 px; a copy taller than one and a half lines no longer fits in the row. */
export const oneLineLimit = 36
export const inputMaxHeight = 120
const lineHeight = 24

const textClasses = "text-sm leading-6 whitespace-pre-wrap break-words"

function setRef<T>(ref: Ref<T> | undefined, value: T | null) {
  if (typeof ref === "function") ref(value)
  else if (ref) (ref as { current: T | null }).current = value
}

/** A hidden copy of the text, laid out in its parent's width, that reports its height. */
function Measure({ text, onHeight, slot }: { readonly text: string; readonly onHeight: (height: number) => void; readonly slot: string }) {
  const copy = useRef<HTMLDivElement>(null)
  const report = useRef(onHeight)
  report.current = onHeight
  const measure = useCallback(() => {
    if (copy.current) report.current(copy.current.offsetHeight)
  }, [])
  useLayoutEffect(measure, [text, measure])
  useEffect(() => {
    const element = copy.current?.parentElement
    if (!element || typeof ResizeObserver === "undefined") return
    const observer = new ResizeObserver(measure)
    observer.observe(element)
    return () => observer.disconnect()
  }, [measure])
  return (
    <div ref={copy} aria-hidden="true" data-slot={slot} className={cn("pointer-events-none invisible absolute inset-x-0 top-0", textClasses)}>
      {/* A trailing line break still counts as a line. */}
      {text.endsWith("\n") ? `${text}\u200b` : text || "\u200b"}
    </div>
  )
}

const acceptsNode = (node: TreeNode) => !node.isDirectory && isContextPath(node.path)

async function isFolder(path: string): Promise<boolean> {
  try {
    return (await fs.stat(path)).isDirectory
  } catch {
    return true
  }
}

/**
 * The composer as a drop zone: explorer entries dropped on it, and files dragged in from the system and
 * released over it, become contexts when they are documents or images. Answers whether a drag is over it.
 */
function useContextDrop(zone: string, enabled: boolean, addContext: (context: AiContext) => void): { readonly isOver: boolean; readonly props: object } {
  const explorer = useExplorerDropZone(zone, enabled, acceptsNode, (nodes) => {
    for (const node of nodes) addContext(contextForPath(node.path))
  })
  const [nativeOver, setNativeOver] = useState(false)
  const add = useRef(addContext)
  add.current = addContext
  useEffect(() => {
    if (!enabled) {
      setNativeOver(false)
      return
    }
    const heard = (event: Event) => {
      const detail = dragDetail<NativeFileDragDetail>(event)
      if (!detail || detail.type === "leave") return setNativeOver(false)
      const here = dropZoneAt(detail.clientX, detail.clientY) === zone
      if (detail.type !== "drop") return setNativeOver(here && detail.paths.some(isContextPath))
      setNativeOver(false)
      if (!here) return
      void (async () => {
        for (const path of detail.paths) {
          if (isContextPath(path) && !(await isFolder(path))) add.current(contextForPath(path))
        }
      })()
    }
    window.addEventListener(nativeFileDragEvent, heard)
    return () => window.removeEventListener(nativeFileDragEvent, heard)
  }, [zone, enabled])
  return { isOver: explorer.isOver || nativeOver, props: explorer.props }
}

export function InlineComposer({ layout = "inline", placeholder, label, attachments, dropZone, onSend, isStreaming = false, onStop, onMic, inputRef, children }: InlineComposerProps) {
  const { canSend, sendBlockedReason, addContext, removeContext } = useAi()
  const { openAuth } = useAppModals()
  const [text, setText] = useState("")
  const textRef = useRef(text)
  textRef.current = text
  const input = useRef<HTMLTextAreaElement | null>(null)
  const [wraps, setWraps] = useState(false)
  const [inputHeight, setInputHeight] = useState(lineHeight)

  const signedOut = sendBlockedReason === "signed-out"
  const blocked = !canSend
  // An image still uploading has no address yet: the request would go without it.
  const uploading = attachments.some((context) => context.status === "uploading")
  const trimmed = text.trim()
  const sendable = trimmed !== "" && !isStreaming && !blocked && !uploading
  const ownRow = layout === "stacked" || wraps
  const drop = useContextDrop(dropZone, !signedOut, addContext)

  const shownPlaceholder = signedOut ? "Login to edit with AI" : sendBlockedReason === "offline" ? "Offline — reconnect to send a message" : placeholder

  const send = async () => {
    if (!sendable) return
    const typed = text
    setText("")
    textRef.current = ""
    let taken: boolean | void = false
    try {
      taken = await onSend(trimmed)
    } catch (error) {
      console.error("Sending failed:", error)
      taken = false
    }
    if (taken === false && textRef.current === "") setText(typed)
  }

  const keyDown = (event: KeyboardEvent<HTMLTextAreaElement>) => {
    if (event.key === "Escape") {
      event.currentTarget.blur()
      return
    }
    // Enter that ends an input method's composition belongs to the composition.
    if (event.key === "Enter" && !event.shiftKey && !event.nativeEvent.isComposing && event.keyCode !== 229) {
      event.preventDefault()
      void send()
    }
  }

  const attachInput = useCallback(
    (element: HTMLTextAreaElement | null) => {
      input.current = element
      setRef(inputRef, element)
    },
    [inputRef],
  )

  // One text field for both places, moved by the flex order alone, so that it keeps the focus and the caret.
  const rowMeasure = layout === "inline" && <Measure text={text} slot="composer-row-measure" onHeight={(height) => setWraps(height > oneLineLimit)} />
  const field = (
    <div className={cn("relative min-w-0", ownRow ? "order-first basis-full px-1" : "flex-1 self-center")} data-slot="composer-input">
      {!ownRow && rowMeasure}
      <Measure text={text} slot="composer-input-measure" onHeight={(height) => setInputHeight(Math.max(lineHeight, height))} />
      <textarea
        ref={attachInput}
        rows={1}
        value={text}
        aria-label={label}
        placeholder={shownPlaceholder}
        onChange={(event) => setText(event.target.value)}
        onKeyDown={keyDown}
        style={{ height: Math.min(inputHeight, inputMaxHeight), overflowY: inputHeight > inputMaxHeight ? "auto" : "hidden" }}
        className={cn("block w-full resize-none bg-transparent text-main outline-none placeholder:text-secondary", textClasses, "transition-[height] duration-150 motion-reduce:transition-none")}
      />
    </div>
  )

  let action: ReactNode
  if (signedOut) {
    action = (
      <Button variant="primary" size="xs" onClick={openAuth}>
        Login
      </Button>
    )
  } else if (isStreaming) {
    action = <Button variant="inverse" size="xs" icon="stop-filled" title="Stop" tooltip="Stop" onClick={onStop} />
  } else if (text !== "") {
    action = <Button variant="primary" size="xs" icon="arrow-up" title="Send" tooltip="Send" disabled={!sendable} onClick={() => void send()} />
  } else {
    action = <Button variant="transparent" size="xs" icon="microphone" title="Voice input" tooltip="Voice input" disabled={!onMic || blocked} onClick={onMic} />
  }

  return (
    <div className="relative flex flex-col gap-2 rounded-2xl border border-main bg-main p-2 shadow-sm" data-slot="inline-composer" data-layout={ownRow ? "own-row" : "in-row"} {...drop.props}>
      {children}
      <AttachmentChipList contexts={attachments} onRemove={removeContext} />
      <div className="flex flex-wrap items-end gap-2">
        <ContextPicker disabled={blocked} />
        {field}
        {ownRow && (
          <div className="relative min-w-0 flex-1 self-stretch" data-slot="composer-row-space">
            {rowMeasure}
          </div>
        )}
        <div className="flex shrink-0 items-center gap-1" data-slot="composer-controls">
          {!signedOut && <ModelPicker disabled={blocked || isStreaming} />}
          {action}
        </div>
      </div>
      {drop.isOver && (
        <div className="pointer-events-none absolute inset-0 z-10 flex items-center justify-center gap-2 rounded-2xl border-2 border-dashed border-blue-500 bg-main/90 text-sm text-main" data-slot="composer-drop-overlay">
          <Icon name="plus" size={16} />
          Drop file here to add a context
        </div>
      )}
    </div>
  )
}
