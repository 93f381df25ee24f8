// The explorer's search: the field that takes the header's place while search is open, and the results
// shown in the panel's body.
import { useCallback, useEffect, useRef, useState } from "react"
import { displayName, SearchInput } from "../shell"
import { fileTypeIconName } from "../shell/ExplorerIcon"
import { FileIcon } from "./FileIcon"
import { useFileSelection, useFileTree } from "./FileTreeProvider"
import { highlightParts, searchStatusText, type SearchMatch } from "./search"
import { useProjectSearch, type ProjectSearchState } from "./useProjectSearch"

export interface ExplorerSearch extends ProjectSearchState {
  readonly isOpen: boolean
  toggle(): void
  /** Closes the search and clears its query. */
  close(): void
}

/** The project search of the explorer panel, with whether its field is open. */
export function useExplorerSearch(root: string | null): ExplorerSearch {
  const search = useProjectSearch(root)
  const [isOpen, setOpen] = useState(false)
  const { setQuery } = search
  const close = useCallback(() => {
    setOpen(false)
    setQuery("")
  }, [setQuery])
  const toggle = useCallback(() => (isOpen ? close() : setOpen(true)), [isOpen, close])
  return { ...search, isOpen, toggle, close }
}

/**
 * The search field, in the header element marked `data-explorer-header`: Escape or its close button
 * closes the search, and so does a pointer press outside the header while the query is empty.
 */
export function SearchField({ search }: { readonly search: ExplorerSearch }) {
  const input = useRef<HTMLInputElement>(null)
  const latest = useRef(search)
  latest.current = search
  useEffect(() => {
    input.current?.focus()
    const pressed = (event: PointerEvent) => {
      const header = input.current?.closest("[data-explorer-header]")
      if (latest.current.query.trim() === "" && header && !header.contains(event.target as Node)) latest.current.close()
    }
    document.addEventListener("pointerdown", pressed, true)
    return () => document.removeEventListener("pointerdown", pressed, true)
  }, [])
  return (
    <SearchInput
      ref={input}
      value={search.query}
      onChange={search.setQuery}
      onClose={search.close}
      placeholder="Search…"
      aria-label="Search files"
      fullWidth
      className="h-7 min-w-0 flex-1"
      data-explorer-search=""
      onKeyDown={(event) => {
        if (event.key !== "Escape") return
        event.preventDefault()
        event.stopPropagation()
        search.close()
      }}
    />
  )
}

/** A text with its first occurrence of the query in bold, drawn as text nodes. */
export function Highlighted({ text, query }: { readonly text: string; readonly query: string }) {
  return (
    <>
      {highlightParts(text, query).map((part, index) => (part.bold ? <b key={index}>{part.text}</b> : <span key={index}>{part.text}</span>))}
    </>
  )
}

function ResultRow({ match, query, onChoose }: { readonly match: SearchMatch; readonly query: string; readonly onChoose: (match: SearchMatch) => void }) {
  return (
    <button
      type="button"
      title={match.path}
      data-search-result={match.path}
      className="flex w-full cursor-default flex-col gap-0.5 rounded-md px-2 py-1 text-left text-[13px] leading-5 text-main hover:bg-interactive"
      onClick={() => onChoose(match)}
    >
      <span className="flex w-full min-w-0 items-center gap-1.5">
        <FileIcon iconName={match.isDirectory ? "folder-closed" : fileTypeIconName(match.name)} path={match.path} isDirectory={match.isDirectory} size={16} />
        <span className="min-w-0 flex-1 truncate">{match.isDirectory ? match.name : displayName(match.name)}</span>
        {match.contentMatches > 1 && <span className="shrink-0 text-xs text-secondary">{match.contentMatches}</span>}
      </span>
      {match.preview !== null && (
        <span className="line-clamp-2 w-full pl-[22px] text-xs break-words text-secondary" data-search-preview="">
          <Highlighted text={match.preview} query={query} />
        </span>
      )}
    </button>
  )
}

/** The results of the open search: its status line and one row per match. */
export function SearchResults({ search }: { readonly search: ExplorerSearch }) {
  const { openNode } = useFileTree()
  const { revealPathInTree } = useFileSelection()
  const choose = (match: SearchMatch) => {
    if (!match.isDirectory) return openNode({ name: match.name, path: match.path, isDirectory: false })
    // The folder is shown in the tree, which the results cover while search is open.
    search.close()
    void revealPathInTree(match.path, true)
  }
  return (
    <div className="flex flex-col gap-0.5 px-1 pb-8" data-search-results="">
      <p className="px-2 py-1 text-xs text-secondary" role="status" data-search-status="">
        {searchStatusText(search.matches, search.truncated, search.isSearching)}
      </p>
      {search.matches.map((match) => (
        <ResultRow key={match.path} match={match} query={search.query} onChoose={choose} />
      ))}
    </div>
  )
}
