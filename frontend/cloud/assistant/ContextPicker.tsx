/**
 * The composer's "+" picker: a searchable list of the files that can be attached, grouped as
 * suggestions, open tabs and the open folder's files, and "Browse files" for anything else on disk.
 */
import { useEffect, useRef, useState } from "react"
import { dialog } from "../../framework"
import { Button } from "../../shell/Button"
import { cn } from "../../shell/cn"
import { Dropdown } from "../../shell/Dropdown"
import { Icon } from "../../shell/Icon"
import { useNotification } from "../../shell/notification"
import { ContextKindIcon } from "../attachments"
import { useAi } from "./AiProvider"
import { useContextOptions, type ContextOption } from "./contextOptions"
import { contextForPath, isContextPath } from "./contexts"

const contentHeight = 224

function OptionRow({ option, onChoose }: { readonly option: ContextOption; readonly onChoose: () => void }) {
  const { item, attached } = option
  return (
    <button
      type="button"
      role="option"
      aria-selected={false}
      aria-disabled={attached}
      disabled={attached}
      data-attached={attached || undefined}
      className={cn("flex h-8 w-full items-center gap-2 rounded-lg px-2 text-left text-sm text-main", attached ? "cursor-default opacity-50" : "hover:bg-interactive-active")}
      onClick={onChoose}
    >
      <ContextKindIcon kind={item.kind} label={item.label} path={item.path} failed={false} />
      <span className="min-w-0 truncate">{item.label}</span>
    </button>
  )
}

export function ContextPicker({ disabled = false }: { readonly disabled?: boolean }) {
  const { addContext } = useAi()
  const { showNotification } = useNotification()
  const [open, setOpen] = useState(false)
  const [search, setSearch] = useState("")
  const input = useRef<HTMLInputElement>(null)
  const { groups, loading } = useContextOptions(search, open)

  useEffect(() => {
    if (disabled) setOpen(false)
  }, [disabled])

  // Each opening starts with an empty search in focus; the field mounts with the panel.
  useEffect(() => {
    if (!open) return
    setSearch("")
    const frame = requestAnimationFrame(() => input.current?.focus())
    return () => cancelAnimationFrame(frame)
  }, [open])

  const browse = async () => {
    const chosen = await dialog.open({ multiple: true, directory: false })
    if (!chosen || chosen.length === 0) return
    const accepted = chosen.filter(isContextPath)
    for (const path of accepted) addContext(contextForPath(path))
    const refused = chosen.length - accepted.length
    if (refused > 0) showNotification("error", "Some files can't be attached", { subtitle: `${refused} of ${chosen.length} aren't text or images.` })
    if (accepted.length > 0) setOpen(false)
  }

  const empty = loading ? "Reading project…" : search.trim() !== "" ? "Nothing matches that." : "Open a folder in the explorer to attach files."

  return (
    <Dropdown
      open={open}
      isOpenChange={(next) => setOpen(next && !disabled)}
      dropdownOrientation="top"
      dropdownSize="l"
      contentHeight={contentHeight}
      header={{
        children: (
          <div className="flex h-8 items-center gap-2 px-2 text-sm">
            <Icon name="search" size={14} className="text-secondary" />
            <input
              ref={input}
              type="text"
              value={search}
              placeholder="Search files…"
              aria-label="Search files…"
              onChange={(event) => setSearch(event.target.value)}
              className="min-w-0 flex-1 bg-transparent text-main outline-none placeholder:text-secondary-light"
            />
            {search !== "" && (
              <button
                type="button"
                aria-label="Clear search"
                title="Clear search"
                className="flex size-5 items-center justify-center rounded-md text-secondary hover:bg-interactive-active"
                onClick={() => {
                  setSearch("")
                  input.current?.focus()
                }}
              >
                <Icon name="x-close" size={14} />
              </button>
            )}
          </div>
        ),
      }}
      footer={{
        children: (
          <Button variant="transparent" size="s" fullWidth contentPosition="left" icon="paperclip" onClick={() => void browse()}>
            Browse files
          </Button>
        ),
      }}
      toggleContent={<Button variant="transparent" size="xs" icon="plus" title="Add context" tooltip="Add context" disabled={disabled} className="w-6 justify-center px-0" />}
    >
      {groups.length === 0 ? (
        <p className="px-2 py-3 text-center text-sm text-secondary">{empty}</p>
      ) : (
        <div className="flex flex-col gap-1" role="listbox" aria-label="Add context">
          {groups.map((group) => (
            <div key={group.label} role="group" aria-label={group.label} className="flex flex-col">
              <div className="px-2 pt-1 pb-0.5 text-xs font-medium text-secondary">{group.label}</div>
              {group.options.map((option) => (
                <OptionRow
                  key={option.item.id}
                  option={option}
                  onChoose={() => {
                    if (option.attached) return
                    addContext(option.item)
                    setOpen(false)
                  }}
                />
              ))}
            </div>
          ))}
        </div>
      )}
    </Dropdown>
  )
}
