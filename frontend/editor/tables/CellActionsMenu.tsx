/**
 * The cell menu: column and row commands, the cell colour, borders (colour, width and ten presets),
 * clearing and deleting. A row whose command does not apply (merged cells, the first row moving up, …)
 * is greyed.
 */
import type { Command, EditorState } from "prosemirror-state"
import type { EditorView } from "prosemirror-view"
import { useLayoutEffect, useRef, useState, type CSSProperties, type ReactNode, type Ref, type RefObject } from "react"
import { createPortal } from "react-dom"
import { colorPalette } from "../../document"
import { Icon } from "../../shell"
import type { IconName } from "../../shell/icons"
import { SwatchPicker, swatchColor, type ColorSwatch } from "../SwatchPicker"
import { closedCellActions, type CellActionsState } from "./cellActions"
import * as commands from "./tableCommands"
import type { BorderPreset, BorderStyle } from "./tableCommands"

export interface CellActionsMenuProps {
  readonly state: CellActionsState
  readonly viewRef: RefObject<EditorView | null>
  readonly onStateChange: (state: CellActionsState) => void
}

type Submenu = "column" | "row" | "color" | "borders" | null

const firstClass = (pair: string) => pair.split(" ")[0]

/** The cell colours: "Default" (none), then every palette entry's background class. */
export const cellColors: ReadonlyArray<{ readonly label: string; readonly value: string | null }> = [
  { label: "Default", value: null },
  ...colorPalette.map((swatch) => ({ label: swatch.name, value: firstClass(swatch.background) })),
]

/** The border colours offered: transparent, the table's own grey, Gray 600, the text colour, then every non-grey hue. */
export const borderColors: ReadonlyArray<{ readonly label: string; readonly value: string }> = [
  { label: "Transparent", value: "transparent" },
  { label: "Gray 300", value: "border-main" },
  { label: "Gray 600", value: "border-gray-600" },
  { label: "Text", value: "border-text" },
  ...colorPalette.filter((swatch) => !swatch.name.startsWith("Gray")).map((swatch) => ({ label: swatch.name, value: firstClass(swatch.border) })),
]

/** The border colours as swatches: the table's grey and the text colour painted as they are drawn. */
const borderColorSwatches: readonly ColorSwatch[] = borderColors.map(({ label, value }) => {
  if (value === "transparent") return { name: label, value, className: "text-gray-400", color: "transparent" }
  if (value === "border-main") return { name: label, value, className: "border-gray-300" }
  if (value === "border-text") return { name: label, value, className: "border-gray-900", color: "currentColor" }
  return { name: label, value, className: value }
})

function borderSwatchColor(value: string): string {
  const swatch = borderColorSwatches.find((entry) => entry.value === value)
  return swatch?.color ?? swatchColor(swatch?.className ?? value)
}

export const borderWidths: ReadonlyArray<{ readonly label: string; readonly width: number; readonly style: NonNullable<BorderStyle["style"]> }> = [
  { label: "1 px solid", width: 1, style: "solid" },
  { label: "2 px solid", width: 2, style: "solid" },
  { label: "3 px solid", width: 3, style: "solid" },
  { label: "Dashed", width: 1, style: "dashed" },
  { label: "Dotted", width: 1, style: "dotted" },
  { label: "Double", width: 3, style: "double" },
]

export const borderPresets: ReadonlyArray<readonly [BorderPreset, string]> = [
  ["all", "All borders"],
  ["inner", "Inner borders"],
  ["horizontal", "Horizontal borders"],
  ["vertical", "Vertical borders"],
  ["outer", "Outer borders"],
  ["left", "Left border"],
  ["top", "Top border"],
  ["right", "Right border"],
  ["bottom", "Bottom border"],
  ["none", "Reset borders"],
]

interface AxisCommands {
  readonly moveBefore: Command
  readonly moveAfter: Command
  readonly insertBefore: Command
  readonly insertAfter: Command
  readonly duplicate: Command
  readonly remove: Command
}

const axes: Readonly<Record<"column" | "row", { readonly moving: readonly [string, string]; readonly inserting: readonly [string, string]; readonly commands: AxisCommands }>> = {
  column: {
    moving: ["left", "right"],
    inserting: ["left", "right"],
    commands: {
      moveBefore: commands.moveColumnsLeft,
      moveAfter: commands.moveColumnsRight,
      insertBefore: commands.insertColumnBefore,
      insertAfter: commands.insertColumnAfter,
      duplicate: commands.duplicateColumns,
      remove: commands.deleteColumns,
    },
  },
  row: {
    moving: ["up", "down"],
    inserting: ["above", "below"],
    commands: {
      moveBefore: commands.moveRowsUp,
      moveAfter: commands.moveRowsDown,
      insertBefore: commands.insertRowBefore,
      insertAfter: commands.insertRowAfter,
      duplicate: commands.duplicateRows,
      remove: commands.deleteRows,
    },
  },
}

function selectionStyle(state: EditorState, kept: BorderStyle | null): BorderStyle {
  return kept ?? commands.currentSelectionBorder(state) ?? { color: "border-main", width: 1 }
}

function Row({
  id,
  label,
  icon,
  onHover,
  onClick,
  disabled,
  danger,
  chevron,
}: {
  readonly id: string
  readonly label: string
  readonly icon: IconName
  readonly onHover?: () => void
  readonly onClick?: () => void
  readonly disabled?: boolean
  readonly danger?: boolean
  readonly chevron?: boolean
}) {
  return (
    <button
      type="button"
      data-id={id}
      disabled={disabled}
      className={`dropdown-cell w-full flex items-center gap-2 ${danger ? "text-red-500" : ""} disabled:opacity-40`}
      onMouseEnter={onHover}
      onClick={onClick}
    >
      <Icon name={icon} size={16} />
      <span className="flex-1 text-left">{label}</span>
      {chevron ? <Icon name="chevron-right" size={16} /> : null}
    </button>
  )
}

function Panel({ style, children, label, panelRef }: { readonly style: CSSProperties; readonly children: ReactNode; readonly label: string; readonly panelRef?: Ref<HTMLDivElement> }) {
  return (
    <div ref={panelRef} role="menu" aria-label={label} className="dropdown-list fixed z-50 flex flex-col rounded-xl p-1 glass-container glass-element-fill" style={style} onMouseDown={(event) => event.preventDefault()}>
      {children}
    </div>
  )
}

const menuWidth = 200
// Room kept between the menus and the window's edges, and between a menu and its submenu.
const edgeMargin = 8
const submenuGap = 4

/**
 * Where the menu and an open submenu of `submenuWidth` stand: the menu at the pointer, moved left as far
 * as the window's right edge needs; the submenu on its right, or on its left where the right has no room.
 */
export function cellMenuPlacement(pointerLeft: number, submenuWidth: number, windowWidth: number): { readonly menuLeft: number; readonly submenuLeft: number } {
  const menuLeft = Math.max(edgeMargin, Math.min(pointerLeft, windowWidth - edgeMargin - menuWidth))
  const right = menuLeft + menuWidth + submenuGap
  const fitsRight = right + submenuWidth <= windowWidth - edgeMargin
  return { menuLeft, submenuLeft: fitsRight ? right : Math.max(edgeMargin, menuLeft - submenuGap - submenuWidth) }
}

/** The cell menu at the pointer, while the cell-actions state is open. */
export function CellActionsMenu({ state, viewRef, onStateChange }: CellActionsMenuProps) {
  const [submenu, setSubmenu] = useState<Submenu>(null)
  const [borderList, setBorderList] = useState<"color" | "width" | null>(null)
  // The open submenu's width, measured once drawn, decides on which side of the menu it stands.
  const submenuRef = useRef<HTMLDivElement>(null)
  const [submenuWidth, setSubmenuWidth] = useState(0)
  useLayoutEffect(() => setSubmenuWidth(submenuRef.current?.offsetWidth ?? 0), [submenu, borderList, state.coords])
  const openSubmenu = (next: Submenu) => {
    setSubmenu(next)
    setBorderList(null)
  }
  const view = viewRef.current
  if (!state.open || !state.coords || !state.target || !view) return null
  const editor = view.state
  const close = () => {
    openSubmenu(null)
    onStateChange({ ...closedCellActions, selectionBorderStyle: state.selectionBorderStyle })
  }
  const applies = (command: Command) => command(editor)
  const run = (command: Command, closeAll = true) => {
    command(view.state, view.dispatch)
    view.focus()
    if (closeAll) close()
    else openSubmenu(null)
  }
  const style = selectionStyle(editor, state.selectionBorderStyle)
  const keepStyle = (next: BorderStyle) => onStateChange({ ...state, selectionBorderStyle: next })
  const { menuLeft: left, submenuLeft } = cellMenuPlacement(state.coords.left, submenuWidth, window.innerWidth)
  const top = state.coords.top
  const subStyle: CSSProperties = { left: submenuLeft, top }

  const axisMenu = (axis: "column" | "row") => {
    const { moving, inserting, commands: axisCommands } = axes[axis]
    const rows: Array<[string, string, IconName, Command, boolean?]> = [
      ["move-before", `Move ${moving[0]}`, `arrow-${moving[0]}` as IconName, axisCommands.moveBefore],
      ["move-after", `Move ${moving[1]}`, `arrow-${moving[1]}` as IconName, axisCommands.moveAfter],
      ["insert-before", `Insert ${axis} ${inserting[0]}`, `insert-${axis}-${inserting[0]}` as IconName, axisCommands.insertBefore],
      ["insert-after", `Insert ${axis} ${inserting[1]}`, `insert-${axis}-${inserting[1]}` as IconName, axisCommands.insertAfter],
      ["duplicate", "Duplicate", "copy", axisCommands.duplicate],
      ["delete", "Delete", "trash", axisCommands.remove, true],
    ]
    return (
      <Panel label={axis === "column" ? "Column" : "Row"} style={{ ...subStyle, width: 240 }} panelRef={submenuRef}>
        {rows.map(([id, label, icon, command, danger], index) => (
          <div key={id}>
            {index === 2 || index === 4 ? <div className="dropdown-divider" role="separator" /> : null}
            <Row id={id} label={label} icon={icon} danger={danger} disabled={!applies(command)} onClick={() => run(command, false)} />
          </div>
        ))}
      </Panel>
    )
  }

  const currentColor = commands.currentCellColor(editor)
  const colorMenu = (
    <Panel label="Cell color" style={subStyle} panelRef={submenuRef}>
      <div className="grid grid-cols-4 gap-1 p-1">
        {cellColors.map(({ label, value }) => (
          <button
            key={label}
            type="button"
            title={label}
            aria-label={label}
            data-selected={value === currentColor || undefined}
            className={`size-7 rounded-md flex items-center justify-center ${value ?? ""}`}
            onClick={() => run(commands.setCellAttributes({ backgroundColor: value }))}
          >
            {value === null ? <Icon name="slash-circle" size={16} /> : null}
            {value === currentColor ? <Icon name="check" size={14} /> : null}
          </button>
        ))}
      </div>
    </Panel>
  )

  // The border colour and width lists open on hover or click, beside the border submenu.
  const listButton = (list: "color" | "width", label: string, icon: ReactNode) => (
    <button type="button" className="dropdown-cell flex items-center gap-2" aria-expanded={borderList === list} onMouseEnter={() => setBorderList(list)} onClick={() => setBorderList(list)}>
      {icon}
      {label}
    </button>
  )

  const bordersMenu = (
    // The colour and width lists sit beside the border submenu, which clips what overflows it.
    <div ref={submenuRef} className="fixed z-50 flex items-start gap-1" style={subStyle}>
      <Panel label="Borders" style={{ position: "relative" }}>
        <div className="flex gap-2 p-1">
          <div className="flex flex-col gap-1">
            {listButton("color", "Color", <span className="size-4 rounded-full border border-main" data-border-color={style.color} style={{ backgroundColor: borderSwatchColor(style.color) }} />)}
            {listButton("width", "Width", <Icon name="border-width" size={16} />)}
          </div>
          <div className="grid grid-cols-5 gap-1">
            {borderPresets.map(([preset, label]) => (
              <button
                key={preset}
                type="button"
                title={label}
                aria-label={label}
                data-preset={preset}
                disabled={!applies(commands.applyBorderPreset(preset, style))}
                className="size-7 rounded-md flex items-center justify-center disabled:opacity-40"
                onClick={() => {
                  run(commands.applyBorderPreset(preset, style))
                  onStateChange({ ...closedCellActions, selectionBorderStyle: style })
                }}
              >
                <Icon name="table" size={16} />
              </button>
            ))}
          </div>
        </div>
      </Panel>
      {borderList === "color" ? (
        <div role="menu" aria-label="Border color" className="dropdown-list rounded-xl glass-container glass-element-fill" style={{ position: "relative" }} onMouseDown={(event) => event.preventDefault()}>
          <SwatchPicker
            swatches={borderColorSwatches}
            selectedValue={style.color}
            onChange={(value) => {
              keepStyle({ color: value ?? "border-main", width: style.width || 1, style: style.style ?? "solid" })
              setBorderList(null)
            }}
          />
        </div>
      ) : null}
      {borderList === "width" ? (
        <div role="menu" aria-label="Border width" className="dropdown-list flex w-44 flex-col rounded-xl p-1 glass-container glass-element-fill" style={{ position: "relative" }} onMouseDown={(event) => event.preventDefault()}>
          {borderWidths.map((entry) => {
            const current = entry.width === style.width && entry.style === (style.style ?? "solid")
            return (
              <button
                key={entry.label}
                type="button"
                aria-pressed={current}
                className={`dropdown-cell flex w-full items-center gap-2 ${current ? "bg-interactive-active" : ""}`}
                onClick={() => {
                  keepStyle({ color: style.color || "border-main", width: entry.width, style: entry.style })
                  setBorderList(null)
                }}
              >
                <span className="inline-block w-10" style={{ borderTop: `${entry.width}px ${entry.style} currentColor` }} />
                {entry.label}
              </button>
            )
          })}
        </div>
      ) : null}
    </div>
  )

  return createPortal(
    <>
      <Panel label="Cell actions" style={{ left, top, width: menuWidth }}>
        <Row id="column" label="Column" icon="column" chevron onHover={() => openSubmenu("column")} />
        <Row id="row" label="Row" icon="row" chevron onHover={() => openSubmenu("row")} />
        <div className="dropdown-divider" role="separator" />
        <Row id="color" label="Cell color" icon="brush" chevron onHover={() => openSubmenu("color")} />
        <Row id="borders" label="Borders" icon="table" chevron onHover={() => openSubmenu("borders")} />
        <div className="dropdown-divider" role="separator" />
        <Row id="clear" label="Clear content" icon="slash-circle" disabled={!applies(commands.clearCellContent)} onHover={() => openSubmenu(null)} onClick={() => run(commands.clearCellContent)} />
        <Row id="delete-table" label="Delete table" icon="trash" danger disabled={!applies(commands.deleteTable)} onHover={() => openSubmenu(null)} onClick={() => run(commands.deleteTable)} />
      </Panel>
      {submenu === "column" || submenu === "row" ? axisMenu(submenu) : null}
      {submenu === "color" ? colorMenu : null}
      {submenu === "borders" ? bordersMenu : null}
    </>,
    document.body,
  )
}
