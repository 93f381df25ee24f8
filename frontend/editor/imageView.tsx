/**
 * The image node view: the picture with two resize handles and an actions bar (alignment, copy, save,
 * replace), or, for an image without a source, a placeholder that picks or takes a dropped file.
 */
import type { Node } from "prosemirror-model"
import type { EditorView, NodeView } from "prosemirror-view"
import { useEffect, useState, type ReactNode } from "react"
import { createRoot, type Root } from "react-dom/client"
import { Button, Dropdown, Icon } from "../shell"
import { isImagePath } from "../shell/fileKind"
import { attachBlockDragHandle } from "./blockDragHandle"
import { copyImageToClipboard, downloadImage, pickImageFile, setImageAttributes, setImageSource } from "./imageActions"
import { firstImageFile, importImageFile, storeImageBytes } from "./images"

/** The narrowest an image is resized to, in pixels. */
export const minImageWidth = 80
const copiedMs = 1500

export type Alignment = "left" | "center" | "right"

// Sources whose picture failed to load, so that a re-render of the same source stays broken.
const brokenSources = new Set<string>()

export interface AlignMenuProps {
  readonly value: string
  readonly onSelect: (value: Alignment) => void
  readonly subject?: "text" | "image"
}

const alignments: ReadonlyArray<readonly [Alignment, string]> = [
  ["left", "Left"],
  ["center", "Center"],
  ["right", "Right"],
]

/** The alignment menu, opening on hover; an unknown value shows as "Left". */
export function AlignMenu({ value, onSelect, subject = "text" }: AlignMenuProps) {
  const current: Alignment = value === "center" || value === "right" ? value : "left"
  const icon = (align: Alignment) => (subject === "image" ? `image-alignment-${align}` : `align-${align}`) as Parameters<typeof Icon>[0]["name"]
  return (
    <Dropdown dropdownSize="xs" triggerOnHover toggleContent={<Button variant="transparent" size="xs" icon={icon(current)} title="Alignment" />}>
      {(close) =>
        alignments.map(([align, label]) => (
          <button
            key={align}
            type="button"
            className="dropdown-cell w-full flex items-center gap-2"
            data-active={align === current || undefined}
            onMouseDown={(event) => event.preventDefault()}
            onClick={() => {
              close()
              onSelect(align)
            }}
          >
            <Icon name={icon(align)} size={16} />
            {label}
          </button>
        ))
      }
    </Dropdown>
  )
}

interface ActionsBarProps {
  readonly src: string
  readonly alt: string | null
  readonly align: string
  readonly onAlign: (align: Alignment) => void
  readonly onReplace: () => void
}

/** The bar over a picture: alignment, copy (with a short "Copied!" confirmation), save and replace. */
export function ImageActionsBar({ src, alt, align, onAlign, onReplace }: ActionsBarProps) {
  const [copied, setCopied] = useState(false)
  useEffect(() => {
    if (!copied) return
    const timer = setTimeout(() => setCopied(false), copiedMs)
    return () => clearTimeout(timer)
  }, [copied])
  const button = "text-secondary"
  return (
    <>
      <AlignMenu subject="image" value={align} onSelect={onAlign} />
      <Button
        variant="transparent"
        size="xs"
        className={button}
        icon={copied ? "check" : "copy"}
        title="Copy image"
        tooltip={copied ? "Copied!" : "Copy"}
        onClick={() => {
          copyImageToClipboard(src).then(
            () => setCopied(true),
            (error) => console.warn("Failed to copy image:", error),
          )
        }}
      />
      <Button
        variant="transparent"
        size="xs"
        className={button}
        icon="download"
        title="Download image"
        tooltip="Download"
        onClick={() => {
          downloadImage(src, alt).catch((error) => console.warn("Failed to save image:", error))
        }}
      />
      <Button variant="transparent" size="xs" className={button} icon="refresh" title="Replace image" tooltip="Replace" onClick={onReplace} />
    </>
  )
}

function Placeholder({ dragged, onPick }: { readonly dragged: boolean; readonly onPick: () => void }) {
  return (
    <button type="button" className="pm-image-placeholder" aria-label="Upload image" onMouseDown={(event) => event.preventDefault()} onClick={onPick}>
      <Icon name="image-filled" size={24} />
      <span>{dragged ? "Drop the image here" : "Click to upload or drag & drop an image"}</span>
    </button>
  )
}

class ImageNodeView implements NodeView {
  readonly dom: HTMLDivElement
  private node: Node
  private root: Root | null = null
  private hover = false
  private selected = false
  private dragged = false
  private endResize: (() => void) | null = null
  private moving = false
  private readonly dragHandle: ReturnType<typeof attachBlockDragHandle>

  constructor(
    node: Node,
    private readonly view: EditorView,
    private readonly getPos: () => number | undefined,
  ) {
    this.node = node
    this.dom = document.createElement("div")
    this.dom.className = "pm-image-wrapper"
    this.dom.contentEditable = "false"
    this.dom.addEventListener("vellor:image-node-drag-state", this.onDragState)
    this.dom.addEventListener("vellor:image-node-path-drop", this.onPathDrop)
    this.dom.addEventListener("dragenter", this.onDragOver)
    this.dom.addEventListener("dragover", this.onDragOver)
    this.dom.addEventListener("dragleave", this.onDragLeave)
    this.dom.addEventListener("drop", this.onDrop)
    // The picture itself drags the image among the blocks; its controls and the placeholder do not.
    this.dragHandle = attachBlockDragHandle({
      view,
      getPos,
      nodeType: "image",
      dom: this.dom,
      isSurface: (event) =>
        event.target instanceof Element && event.target.closest(".pm-image-wrap") !== null && !event.target.closest(".pm-image-placeholder, .pm-image-handle, .pm-image-actions-bar"),
      ghostSource: (dom) => dom.querySelector("img") ?? dom,
      onMovingChange: (moving) => {
        this.moving = moving
        this.refreshState()
      },
    })
    this.render()
  }

  private get src(): string | null {
    const src: unknown = this.node.attrs.src
    return typeof src === "string" && src !== "" ? src : null
  }

  private render(): void {
    this.endResize?.()
    this.unmountLater()
    this.dom.replaceChildren()
    const src = this.src
    if (src === null) {
      this.dom.removeAttribute("data-align")
      // A root of its own inside the wrapper: the next render empties the wrapper before the old root
      // unmounts, and React can only unmount from the container it rendered into.
      const host = this.dom.appendChild(document.createElement("div"))
      host.style.display = "contents"
      this.mount(host, () => <Placeholder dragged={this.dragged} onPick={() => this.pickAndSet("Failed to pick image:")} />)
    } else {
      const align = this.node.attrs.align
      if (align === "center" || !align) this.dom.removeAttribute("data-align")
      else this.dom.setAttribute("data-align", align)
      const wrap = document.createElement("div")
      wrap.className = "pm-image-wrap"
      const width = this.node.attrs.width
      if (typeof width === "number" && width > 0) wrap.style.width = `${width}px`
      const img = document.createElement("img")
      img.draggable = false
      img.src = src
      img.alt = this.node.attrs.alt ?? ""
      img.addEventListener("load", () => this.setBroken(src, false))
      img.addEventListener("error", () => this.setBroken(src, true))
      wrap.append(img)
      for (const side of ["left", "right"] as const) {
        const handle = document.createElement("div")
        handle.className = `pm-image-handle pm-image-handle-${side}`
        handle.draggable = false
        handle.addEventListener("pointerdown", (event) => this.startResize(event, side, wrap, handle))
        wrap.append(handle)
      }
      const bar = document.createElement("div")
      bar.className = "pm-image-actions-bar absolute top-2 right-2 flex gap-1 rounded-xl p-1 glass-container-subtle glass-element-fill"
      bar.addEventListener("mousedown", (event) => event.preventDefault())
      wrap.append(bar)
      wrap.addEventListener("pointerenter", () => this.setHover(true))
      wrap.addEventListener("pointerleave", () => this.setHover(false))
      this.dom.append(wrap)
      this.mount(bar, () => (
        <ImageActionsBar
          src={src}
          alt={this.node.attrs.alt}
          align={this.node.attrs.align}
          onAlign={(value) => {
            if (value !== this.node.attrs.align) setImageAttributes(this.view, this.getPos, { align: value })
            this.view.focus()
          }}
          onReplace={() => this.pickAndSet("Failed to replace image:")}
        />
      ))
    }
    this.refreshState()
  }

  private renderContent: (() => ReactNode) | null = null

  private mount(host: HTMLElement, content: () => ReactNode): void {
    this.renderContent = content
    this.root = createRoot(host)
    this.root.render(content())
  }

  private rerender(): void {
    if (this.root && this.renderContent) this.root.render(this.renderContent())
  }

  private unmountLater(): void {
    const root = this.root
    this.root = null
    if (root) queueMicrotask(() => root.unmount())
  }

  private get broken(): boolean {
    const src = this.src
    return src !== null && brokenSources.has(src)
  }

  private setBroken(src: string, broken: boolean): void {
    if (broken) brokenSources.add(src)
    else brokenSources.delete(src)
    this.refreshState()
  }

  private setHover(hover: boolean): void {
    this.hover = hover
    this.refreshState()
  }

  private refreshState(): void {
    const filled = this.src !== null
    const state = filled
      ? this.moving
        ? "moving"
        : this.selected
          ? "selected"
          : this.hover
            ? "hover"
            : "default"
      : this.dragged
        ? "dragged"
        : this.selected
          ? "selected"
          : "empty"
    this.dom.setAttribute("data-editor-state", state)
    this.dom.setAttribute("data-image-content", filled ? "filled" : "empty")
    this.dom.toggleAttribute("data-image-broken", this.broken)
    const bar = this.dom.querySelector<HTMLElement>(".pm-image-actions-bar")
    if (bar) bar.dataset.visible = String((state === "hover" || state === "selected") && !this.broken)
    if (!filled) this.rerender()
  }

  private pickAndSet(warning: string): void {
    pickImageFile()
      .then(async (picked) => {
        if (!picked) return
        const src = await importImageFile(this.view, picked.path)
        setImageSource(this.view, this.getPos, src, picked.alt)
      })
      .catch((error) => console.warn(warning, error))
  }

  private startResize(event: PointerEvent, side: "left" | "right", wrap: HTMLElement, handle: HTMLElement): void {
    if (event.button !== 0) return
    event.preventDefault()
    event.stopPropagation()
    this.endResize?.()
    const startX = event.clientX
    const startWidth = wrap.getBoundingClientRect().width
    const max = Math.max(minImageWidth, this.dom.clientWidth)
    const clamp = (width: number) => Math.round(Math.min(Math.max(width, minImageWidth), max))
    let width = clamp(startWidth)
    handle.setPointerCapture?.(event.pointerId)
    const body = document.body.style
    const saved = { cursor: body.cursor, userSelect: body.userSelect }
    body.cursor = "ew-resize"
    body.userSelect = "none"
    const move = (moved: PointerEvent) => {
      const delta = moved.clientX - startX
      width = clamp(side === "right" ? startWidth + delta : startWidth - delta)
      wrap.style.width = `${width}px`
    }
    const up = () => {
      finish()
      setImageAttributes(this.view, this.getPos, { width: clamp(width) })
    }
    const cancel = () => {
      finish()
      this.render()
    }
    const finish = () => {
      handle.removeEventListener("pointermove", move)
      handle.removeEventListener("pointerup", up)
      handle.removeEventListener("pointercancel", cancel)
      if (handle.hasPointerCapture?.(event.pointerId)) handle.releasePointerCapture(event.pointerId)
      body.cursor = saved.cursor
      body.userSelect = saved.userSelect
      this.endResize = null
    }
    handle.addEventListener("pointermove", move)
    handle.addEventListener("pointerup", up)
    handle.addEventListener("pointercancel", cancel)
    this.endResize = finish
  }

  private readonly onDragState = (event: Event) => {
    if (this.src !== null) return
    this.dragged = (event as CustomEvent<boolean>).detail === true
    this.refreshState()
  }

  private readonly onPathDrop = (event: Event) => {
    const { path, alt } = (event as CustomEvent<{ path: string; alt: string | null }>).detail ?? {}
    if (this.src !== null || typeof path !== "string" || !isImagePath(path)) return
    this.dragged = true
    this.refreshState()
    importImageFile(this.view, path)
      .then((src) => setImageSource(this.view, this.getPos, src, alt ?? null))
      .catch((error) => console.warn(`Failed to drop image "${path}":`, error))
      .finally(() => {
        this.dragged = false
        this.refreshState()
      })
  }

  private readonly onDragOver = (event: DragEvent) => {
    if (this.src !== null) return
    event.preventDefault()
    event.stopPropagation()
    if (event.dataTransfer) event.dataTransfer.dropEffect = "copy"
    if (!this.dragged) {
      this.dragged = true
      this.refreshState()
    }
  }

  private readonly onDragLeave = (event: DragEvent) => {
    if (this.src !== null || (event.relatedTarget instanceof globalThis.Node && this.dom.contains(event.relatedTarget))) return
    this.dragged = false
    this.refreshState()
  }

  private readonly onDrop = (event: DragEvent) => {
    if (this.src !== null) return
    this.dragged = false
    this.refreshState()
    const file = firstImageFile(event.dataTransfer)
    if (!file) return
    event.preventDefault()
    event.stopPropagation()
    file
      .arrayBuffer()
      .then((buffer) => storeImageBytes(this.view, new Uint8Array(buffer), file.type, file.name))
      .then((src) => setImageSource(this.view, this.getPos, src, file.name || null))
      .catch((error) => console.warn("Failed to drop image:", error))
  }

  update(node: Node): boolean {
    if (node.type !== this.node.type) return false
    const same = node.attrs.src === this.node.attrs.src && node.attrs.width === this.node.attrs.width && node.attrs.align === this.node.attrs.align && node.attrs.alt === this.node.attrs.alt
    this.node = node
    if (!same) this.render()
    return true
  }

  selectNode(): void {
    this.selected = true
    this.dom.classList.add("ProseMirror-selectednode")
    this.refreshState()
  }

  deselectNode(): void {
    this.selected = false
    this.dom.classList.remove("ProseMirror-selectednode")
    this.refreshState()
  }

  stopEvent(event: Event): boolean {
    const target = event.target
    if (!(target instanceof Element)) return false
    return target.closest(".pm-image-placeholder, .pm-image-handle, .pm-image-actions-bar") !== null || this.dragHandle.stopsEvent(event)
  }

  ignoreMutation(): boolean {
    return true
  }

  destroy(): void {
    this.dragHandle.destroy()
    this.endResize?.()
    this.unmountLater()
    this.dom.removeEventListener("vellor:image-node-drag-state", this.onDragState)
    this.dom.removeEventListener("vellor:image-node-path-drop", this.onPathDrop)
  }
}

/** The node view of `image` for an editor view. */
export function createImageNodeView(node: Node, view: EditorView, getPos: () => number | undefined): NodeView {
  return new ImageNodeView(node, view, getPos)
}
