/** The formatting toolbar that floats by a pointer selection. */
import { useLayoutEffect, useRef, useState, type KeyboardEvent, type ReactNode } from "react"
import { createPortal } from "react-dom"
import type { TextAlign } from "../document"
import { paletteCssColors } from "../document"
import { Button } from "../shell/Button"
import { cn } from "../shell/cn"
import { Dropdown } from "../shell/Dropdown"
import { Icon } from "../shell/Icon"
import { KeyHint } from "../shell/KeyHint"
import { normalizeLink } from "../shell/externalLinks"
import type { IconName } from "../shell/icons"
import { formatShortcut } from "../shell/shortcuts"
import { closeTransientMenus } from "../shell/transientMenus"
import { useEditorAssistant } from "./assistant"
import { placeToolbar, type FloatingMenuState, type ToolbarPlacement } from "./plugins/floatingMenu"
import { slashItems } from "./slashItems"
import { highlightColorSwatches, SwatchPicker, textColorSwatches } from "./SwatchPicker"

export interface ToolbarItem {
  readonly kind: "toggle" | "link" | "color"
  readonly id: string
  readonly title: string
  readonly icon: IconName
  readonly mark: string
}

export const toolbarItems: readonly ToolbarItem[] = [
  { kind: "toggle", id: "bold", title: "Bold", icon: "bold", mark: "strong" },
  { kind: "toggle", id: "italic", title: "Italic", icon: "italic", mark: "em" },
  { kind: "toggle", id: "underline", title: "Underline", icon: "underline", mark: "underline" },
  { kind: "toggle", id: "strikethrough", title: "Strikethrough", icon: "strikethrough", mark: "strikethrough" },
  { kind: "link", id: "link", title: "Link", icon: "link", mark: "link" },
  { kind: "color", id: "text-color", title: "Text color", icon: "text-color", mark: "text_color" },
  { kind: "color", id: "background-color", title: "Highlight", icon: "brush", mark: "background_color" },
]

export interface FloatingToolbarProps {
  readonly state: FloatingMenuState
  readonly onClose: () => void
  readonly items: readonly ToolbarItem[]
  readonly onToggle: (item: ToolbarItem) => boolean
  readonly onColor: (item: ToolbarItem, value: string | null) => boolean
  readonly onLink: (href: string | null) => boolean
  readonly getLinkHref: () => string | null
  readonly getColorValue: (item: ToolbarItem) => string | null | undefined
  readonly isItemActive: (item: ToolbarItem) => boolean
  readonly isItemEnabled: (item: ToolbarItem) => boolean
  readonly currentNodeItemId: string
  readonly onNodeConvert: (itemId: string) => void
  readonly currentAlign: TextAlign
  readonly onAlign: (align: TextAlign) => void
}

/** Whether Ask AI can act now, and the action: the assistant takes the selection it was told about. */
export function useAskAi(): { readonly askAi: () => void; readonly canAskAi: boolean } {
  const assistant = useEditorAssistant()
  return {
    canAskAi: assistant.canAskAi(),
    askAi: () => {
      if (!assistant.canAskAi()) return
      closeTransientMenus()
      assistant.askAi()
    },
  }
}

/** The window event on which the assistant's floating composer takes the focus. */
export const focusFloatingAiEvent = "vellor:focus-floating-ai"

/** Tells the assistant's floating composer to take the focus. */
export function focusFloatingAi(): void {
  window.dispatchEvent(new Event(focusFloatingAiEvent))
}

const Divider = () => <div className="mx-0.5 h-5 w-px shrink-0 bg-interactive-active" />

type OpenMenu = "link" | "text-color" | "background-color" | "align" | "block" | null

function LinkEditor({ current, onApply }: { readonly current: string | null; readonly onApply: (href: string | null) => boolean }) {
  const [text, setText] = useState(current ?? "")
  const normalized = normalizeLink(text)
  const keyDown = (event: KeyboardEvent<HTMLInputElement>) => {
    event.stopPropagation()
    if (event.key === "Enter" && normalized) {
      event.preventDefault()
      onApply(normalized)
    }
  }
  return (
    <div className="flex items-center gap-2 rounded-xl border border-main bg-secondary p-1.5 shadow-m" data-floating-menu="" onMouseDown={(event) => event.stopPropagation()}>
      <Icon name="link" size={16} className="ml-1 text-secondary" />
      <input
        aria-label="Link URL"
        placeholder="Enter URL..."
        autoFocus={current === null}
        className="h-7 min-w-0 flex-1 bg-transparent text-[13px] text-main outline-none placeholder:text-secondary-light"
        value={text}
        onChange={(event) => setText(event.target.value)}
        onKeyDown={keyDown}
      />
      {current !== null ? (
        <Button size="xs" variant="transparent" className="text-red-500" onClick={() => onApply(null)}>
          Remove
        </Button>
      ) : (
        <Button size="xs" variant="gray" disabled={!normalized} onClick={() => normalized && onApply(normalized)}>
          Add link
        </Button>
      )}
    </div>
  )
}

const alignments: readonly { readonly align: TextAlign; readonly title: string; readonly icon: IconName }[] = [
  { align: "left", title: "Align left", icon: "align-left" },
  { align: "center", title: "Align center", icon: "align-center" },
  { align: "right", title: "Align right", icon: "align-right" },
]

const blockItemIds = ["text", "heading-1", "heading-2", "heading-3", "bulleted-list", "numbered-list", "task-list", "blockquote"]
const listIds = new Set(["bulleted-list", "numbered-list", "task-list"])

export function FloatingToolbar(props: FloatingToolbarProps) {
  const { state, onClose, items } = props
  const box = useRef<HTMLDivElement>(null)
  const [placement, setPlacement] = useState<ToolbarPlacement | null>(null)
  const [openMenu, setOpenMenu] = useState<OpenMenu>(null)
  const [, refresh] = useState(0)
  const { askAi, canAskAi } = useAskAi()

  useLayoutEffect(() => {
    if (!state.open) {
      setOpenMenu(null)
      setPlacement(null)
      return
    }
    const element = box.current
    if (!element || !state.anchor) return
    const place = () => setPlacement(placeToolbar(state.anchor!, { width: element.offsetWidth, height: element.offsetHeight }, { width: window.innerWidth, height: window.innerHeight }))
    place()
    const observer = new ResizeObserver(place)
    observer.observe(element)
    return () => observer.disconnect()
  }, [state])

  if (!state.open) return null
  const menu = (id: OpenMenu) => ({ open: openMenu === id, isOpenChange: (open: boolean) => setOpenMenu(open ? id : openMenu === id ? null : openMenu) })
  const blockItems = slashItems.filter((item) => blockItemIds.includes(item.id))
  const currentBlock = blockItems.find((item) => item.id === props.currentNodeItemId) ?? blockItems[0]
  const align = alignments.find((entry) => entry.align === props.currentAlign) ?? alignments[0]

  const colorPicker = (item: ToolbarItem): ReactNode => {
    const value = props.getColorValue(item)
    const swatches = item.id === "text-color" ? textColorSwatches : highlightColorSwatches
    const iconColor = value ? paletteCssColors(value).light : "var(--color-gray-400)"
    const title = item.id === "text-color" ? "Text color" : "Highlight color"
    return (
      <Dropdown
        key={item.id}
        dropdownSize="content-fit"
        {...menu(item.id as OpenMenu)}
        toggleContent={
          <Button variant="transparent" size="s" title={title} active={openMenu === item.id || value !== null} icon={<Icon name={item.id === "text-color" ? "text-color" : "highlight-color"} size={16} style={{ color: iconColor }} />} />
        }
      >
        <SwatchPicker
          swatches={swatches}
          selectedValue={value}
          onChange={(next) => {
            if (props.onColor(item, next)) setOpenMenu(null)
          }}
        />
      </Dropdown>
    )
  }

  const toolbar = (
    <div
      ref={box}
      data-floating-menu=""
      className="fixed z-19999 flex w-fit flex-col  rounded-xl p-1 bg-secondary shadow-s"
      style={{ left: placement?.left ?? -9999, top: placement?.top ?? -9999, visibility: placement ? "visible" : "hidden" }}
      onMouseDown={(event) => {
        if (!(event.target instanceof HTMLInputElement)) event.preventDefault()
      }}
      onKeyDown={(event) => {
        if (event.key !== "Escape") return
        event.preventDefault()
        event.stopPropagation()
        onClose()
      }}
    >
      <div role="toolbar" aria-label="Text formatting" className="flex items-center gap-0.5">
        <Button variant="transparent" size="s" icon="sparks-filled-gradient" disabled={!canAskAi} onClick={askAi}>
          <span className="flex items-center gap-1.5">
            AI Edit <KeyHint>{formatShortcut("askAi")}</KeyHint>
          </span>
        </Button>
        <Divider />
        {items
          .filter((item) => item.kind === "toggle")
          .map((item) => {
            const enabled = props.isItemEnabled(item)
            return (
              <Button
                key={item.id}
                variant="transparent"
                size="s"
                icon={item.icon}
                title={item.title}
                disabled={!enabled}
                active={enabled && props.isItemActive(item)}
                onClick={() => {
                  props.onToggle(item)
                  refresh((count) => count + 1)
                }}
              />
            )
          })}
        {items.some((item) => item.kind === "link") && (
          <Dropdown
            dropdownSize="l"
            noDropdownStyles
            {...menu("link")}
            toggleContent={<Button variant="transparent" size="s" icon="link" title="Link" active={openMenu === "link" || props.getLinkHref() !== null} />}
          >
            <LinkEditor
              current={props.getLinkHref()}
              onApply={(href) => {
                const applied = props.onLink(href)
                if (applied) setOpenMenu(null)
                return applied
              }}
            />
          </Dropdown>
        )}
        <Divider />
        {items.filter((item) => item.kind === "color").map(colorPicker)}
        <Divider />
        <Dropdown dropdownSize="xs" {...menu("align")} toggleContent={<Button variant="transparent" size="s" icon={align.icon} title="Alignment" />}>
          <div data-floating-menu="" className="flex flex-col">
            {alignments.map((entry) => (
              <Button
                key={entry.align}
                variant="transparent"
                size="s"
                icon={entry.icon}
                contentPosition="left"
                fullWidth
                active={entry.align === props.currentAlign}
                onClick={() => {
                  props.onAlign(entry.align)
                  setOpenMenu(null)
                }}
              >
                {entry.title}
              </Button>
            ))}
          </div>
        </Dropdown>
        <Divider />
        <Dropdown
          dropdownSize="s"
          triggerOnHover
          {...menu("block")}
          toggleContent={
            <Button variant="transparent" size="s" icon={currentBlock.icon}>
              <span className="flex items-center gap-1">
                {listIds.has(currentBlock.id) ? "List" : currentBlock.title}
                <Icon name="chevron-right" size={14} />
              </span>
            </Button>
          }
        >
          <div data-floating-menu="" className="flex flex-col">
            {blockItems.map((item) => (
              <Button
                key={item.id}
                variant="transparent"
                size="s"
                icon={item.icon}
                contentPosition="left"
                fullWidth
                className={cn(item.id === currentBlock.id && "bg-interactive-active")}
                onClick={() => {
                  props.onNodeConvert(item.id)
                  setOpenMenu(null)
                }}
              >
                {item.title}
              </Button>
            ))}
          </div>
        </Dropdown>
      </div>
    </div>
  )
  return createPortal(toolbar, document.body)
}
