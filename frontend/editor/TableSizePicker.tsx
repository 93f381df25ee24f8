/** The slash menu's table-size picker: an 8 × 8 grid and two number fields for larger sizes. */
import { useEffect, useState, type KeyboardEvent, type MouseEvent } from "react"
import { cn } from "../shell/cn"
import { Dropdown } from "../shell/Dropdown"
import { Icon } from "../shell/Icon"
import type { IconName } from "../shell/icons"
import { clampTableDimension, maxTableColumns, maxTableRows, type TableSize } from "./blockCommands"

export const tablePickerSize = 8

export interface TableSizePickerProps {
  readonly anchor: HTMLElement | null
  readonly open: boolean
  readonly size: TableSize
  readonly onChange: (size: TableSize) => void
  readonly onSelect: (size: TableSize) => void
}

/** A typed dimension: max(1, ⌊number⌋) within the table bounds, null for an empty or unreadable field. */
function typedDimension(text: string, max: number): number | null {
  if (text.trim() === "") return null
  const value = Number(text)
  return Number.isFinite(value) ? clampTableDimension(value, max) : null
}

function SizeField({ label, icon, value, max, onValue, onEnter }: {
  readonly label: string
  readonly icon: IconName
  readonly value: number
  readonly max: number
  readonly onValue: (value: number) => void
  readonly onEnter: (value: number) => void
}) {
  const [text, setText] = useState(String(value))
  useEffect(() => setText(String(value)), [value])
  const keyDown = (event: KeyboardEvent<HTMLInputElement>) => {
    event.stopPropagation()
    if (event.key !== "Enter") return
    event.preventDefault()
    onEnter(typedDimension(text, max) ?? 1)
  }
  return (
    <label className="flex h-8 min-w-0 flex-1 items-center gap-1 rounded-lg border border-main px-1.5 text-[13px]">
      <Icon name={icon} size={14} className="shrink-0 text-secondary" />
      <input
        type="number"
        min={1}
        max={max}
        aria-label={label}
        className="w-full min-w-0 bg-transparent text-main outline-none"
        value={text}
        onChange={(event) => {
          setText(event.target.value)
          const typed = typedDimension(event.target.value, max)
          if (typed !== null) onValue(typed)
        }}
        onBlur={() => setText(String(value))}
        onKeyDown={keyDown}
      />
    </label>
  )
}

export function TableSizePicker({ anchor, open, size, onChange, onSelect }: TableSizePickerProps) {
  const rect = anchor?.getBoundingClientRect()
  // Presses inside stay out of the editor; only the fields may take the focus.
  const keepFocus = (event: MouseEvent) => {
    event.stopPropagation()
    if (!(event.target instanceof HTMLInputElement)) event.preventDefault()
  }
  const cells = []
  for (let row = 1; row <= tablePickerSize; row += 1) {
    for (let column = 1; column <= tablePickerSize; column += 1) {
      const lit = row <= size.rows && column <= size.columns
      cells.push(
        <button
          key={`${row}-${column}`}
          type="button"
          aria-label={`${column} columns by ${row} rows`}
          className={cn("size-6 rounded-[4px] border", lit ? "border-blue-500 bg-blue-500/30" : "border-main bg-secondary")}
          onPointerEnter={() => onChange({ rows: row, columns: column })}
          onClick={() => onSelect({ rows: row, columns: column })}
        />,
      )
    }
  }
  return (
    <Dropdown toggleContent={null} open={open} dropdownSize="content-fit" dropdownOrientation="right" anchorRect={rect && { left: rect.left, top: rect.top, right: rect.right, bottom: rect.bottom, width: rect.width, height: rect.height }}>
      <div className="flex flex-col gap-2 p-2" onMouseDown={keepFocus} data-table-size-picker="">
        <div className="grid grid-cols-8 gap-1">{cells}</div>
        <div className="flex items-center gap-1">
          <SizeField
            label="Selected columns"
            icon="row"
            value={size.columns}
            max={maxTableColumns}
            onValue={(columns) => onChange({ ...size, columns })}
            onEnter={(columns) => onSelect({ ...size, columns })}
          />
          <Icon name="x-close" size={14} className="shrink-0 text-secondary" />
          <SizeField label="Selected rows" icon="column" value={size.rows} max={maxTableRows} onValue={(rows) => onChange({ ...size, rows })} onEnter={(rows) => onSelect({ ...size, rows })} />
        </div>
      </div>
    </Dropdown>
  )
}
