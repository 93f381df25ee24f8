/** The slash menu: the block kinds that match the typed query, under the caret. */
import { useEffect, useRef, useState, type MouseEvent } from "react"
import { cn } from "../shell/cn"
import { Dropdown } from "../shell/Dropdown"
import { Icon } from "../shell/Icon"
import type { SlashItem, SlashMenuReport } from "./plugins/slashMenu"

export interface SlashMenuProps {
  readonly state: SlashMenuReport
  readonly onSelect: (item: SlashItem) => void
  readonly onClose: () => void
  readonly onOpenItemSubmenu: (item: SlashItem) => void
  readonly onCloseItemSubmenu: () => void
  readonly onChangeItemSubmenu: (state: unknown) => void
  readonly onSelectItemSubmenu: (item: SlashItem, payload: unknown) => void
}

// A press on a row keeps the editor's selection where it is.
const keepSelection = (event: MouseEvent) => event.preventDefault()

function SlashRow({ item, highlighted, props }: { readonly item: SlashItem; readonly highlighted: boolean; readonly props: SlashMenuProps }) {
  const row = useRef<HTMLButtonElement>(null)
  const { state } = props
  const submenuOpen = state.submenu?.itemId === item.id
  return (
    <>
      <button
        ref={row}
        type="button"
        role="menuitem"
        data-slash-item={item.id}
        className={cn("flex h-8 w-full items-center gap-2 rounded-lg px-2 text-left text-[13px] text-main", (highlighted || submenuOpen) && "bg-interactive-active")}
        onMouseDown={keepSelection}
        onClick={() => props.onSelect(item)}
        onPointerEnter={() => {
          if (item.submenu && !submenuOpen) props.onOpenItemSubmenu(item)
          else if (!item.submenu && state.submenu) props.onCloseItemSubmenu()
        }}
      >
        <Icon name={item.icon} size={16} className="shrink-0" />
        <span className="min-w-0 flex-1 truncate">{item.title}</span>
        {item.trailingIcon && <Icon name={item.trailingIcon} size={14} className="shrink-0 text-secondary" />}
        {item.shortcut && <span className="shrink-0 text-xs text-secondary">{item.shortcut}</span>}
      </button>
      {item.submenu &&
        item.submenu.render(
          row.current,
          submenuOpen,
          submenuOpen ? state.submenu!.state : item.submenu.initialState,
          props.onChangeItemSubmenu,
          (payload) => props.onSelectItemSubmenu(item, payload),
        )}
    </>
  )
}

export function SlashMenu(props: SlashMenuProps) {
  const { state, onClose } = props
  // While it fades out, the menu keeps showing what it showed last.
  const [shown, setShown] = useState(state)
  if (state.open && state !== shown) setShown(state)
  const open = state.open
  // A press outside the menu and its submenu closes it (the dropdown's own rule would count the submenu as outside).
  useEffect(() => {
    if (!open) return
    const pressed = (event: Event) => {
      if (!(event.target instanceof Element) || !event.target.closest("[data-dropdown]")) onClose()
    }
    document.addEventListener("mousedown", pressed, true)
    return () => document.removeEventListener("mousedown", pressed, true)
  }, [open, onClose])
  const coords = shown.coords
  const anchor = coords && { left: coords.left, top: coords.top, right: coords.left, bottom: coords.bottom, width: 0, height: coords.bottom - coords.top }
  return (
    <Dropdown
      toggleContent={null}
      open={state.open && anchor !== null}
      anchorRect={anchor ?? undefined}
      dropdownOrientation="bottom"
      horizontalPosition="left"
      dropdownSize="m"
    >
      <div role="menu" aria-label="Blocks" className="flex flex-col" data-slash-menu="">
        {shown.items.map((item, index) => (
          <SlashRow key={item.id} item={item} highlighted={index === shown.activeIndex} props={{ ...props, state: shown }} />
        ))}
      </div>
    </Dropdown>
  )
}
