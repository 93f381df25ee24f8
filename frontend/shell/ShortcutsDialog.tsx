import { Fragment, useState } from "react"
import { Button } from "./Button"
import { cn } from "./cn"
import { KeyHint } from "./KeyHint"
import { Modal } from "./Modal"
import { currentOs, type Os } from "./os"
import { ScrollArea } from "./ScrollArea"
import { SearchInput } from "./SearchInput"
import { Select } from "./Select"
import { chordParts, shortcutGroups, shortcutGroupTitles, shortcutsInGroup, type Chord, type ShortcutEntry, type ShortcutGroup } from "./shortcuts"

type GroupChoice = "all" | ShortcutGroup

const groupOptions = [{ value: "all", label: "All" }, ...shortcutGroups.map((group) => ({ value: group, label: shortcutGroupTitles[group] }))]

/** A chord as key caps: joined by a small "+" off macOS, side by side on macOS. */
export function ChordKeys({ chord, os = currentOs }: { readonly chord: Chord; readonly os?: Os }) {
  return (
    <span className="flex items-center gap-1">
      {chordParts(chord, os).map((part, index) => (
        <Fragment key={index}>
          {index > 0 && os !== "macos" && <span className="text-xs text-secondary-light">+</span>}
          <KeyHint>{part}</KeyHint>
        </Fragment>
      ))}
    </span>
  )
}

function Entry({ entry }: { readonly entry: ShortcutEntry }) {
  return (
    <div className="flex h-10 items-center justify-between gap-3" data-shortcut={entry.id}>
      <span className="min-w-0 truncate text-[13px] text-main">{entry.action}</span>
      <span className="flex shrink-0 items-center gap-3">
        {entry.chords.map((chord, index) => (
          <ChordKeys key={index} chord={chord} />
        ))}
      </span>
    </div>
  )
}

/** Entries split into three columns of ceil(n / 3), in table order. */
export function intoColumns<T>(entries: readonly T[], columns = 3): T[][] {
  const height = Math.ceil(entries.length / columns)
  return Array.from({ length: columns }, (_, index) => entries.slice(index * height, (index + 1) * height))
}

function Body({ onClose }: { readonly onClose: () => void }) {
  const [query, setQuery] = useState("")
  const [choice, setChoice] = useState<GroupChoice>("all")
  const filter = query.trim().toLowerCase()
  const matching = (group: ShortcutGroup) => shortcutsInGroup(group).filter((entry) => entry.action.toLowerCase().includes(filter))
  const groups = (choice === "all" ? shortcutGroups : [choice]).map((group) => ({ group, entries: matching(group) })).filter(({ entries }) => entries.length > 0)

  return (
    <>
      <div className="flex h-16 shrink-0 items-center gap-3 border-b border-main px-4">
        <SearchInput
          value={query}
          onChange={setQuery}
          variant="minimal"
          fullWidth
          autoFocus
          placeholder="Search for shortcuts…"
          aria-label="Search for shortcuts…"
        />
        <Select label="Shortcut groups" options={groupOptions} value={choice} onChange={(value) => setChoice(value as GroupChoice)} className="shrink-0" />
        <Button icon="x-close" title="Close" variant="transparent" size="s" onClick={onClose} />
      </div>
      <ScrollArea fade={false} className="h-[37.5rem] max-h-[calc(85vh-4rem)]">
        <div className="p-6">
          {groups.length === 0 ? (
            <p className="py-10 text-center text-sm text-secondary">No shortcuts match “{query.trim()}”</p>
          ) : choice === "all" ? (
            <div className="grid grid-cols-3 gap-x-8 gap-y-6">
              {groups.map(({ group, entries }) => (
                <section key={group} aria-label={shortcutGroupTitles[group]}>
                  <h3 className="mb-1 text-xs font-medium tracking-wide text-secondary uppercase">{shortcutGroupTitles[group]}</h3>
                  {entries.map((entry) => (
                    <Entry key={entry.id} entry={entry} />
                  ))}
                </section>
              ))}
            </div>
          ) : (
            <div className="grid grid-cols-3 gap-x-8">
              {intoColumns(groups[0].entries).map((column, index) => (
                <div key={index} data-shortcut-column={index} className={cn(column.length === 0 && "hidden")}>
                  {column.map((entry) => (
                    <Entry key={entry.id} entry={entry} />
                  ))}
                </div>
              ))}
            </div>
          )}
        </div>
      </ScrollArea>
    </>
  )
}

/** The "Show all commands" dialog: every shortcut, with a search field and a group switcher. */
export function ShortcutsDialog({ isOpen, onClose }: { readonly isOpen: boolean; readonly onClose: () => void }) {
  return (
    <Modal isOpen={isOpen} onClose={onClose} size="xxl" bare>
      <Body onClose={onClose} />
    </Modal>
  )
}
