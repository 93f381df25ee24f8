import { useEffect, useState } from "react"
import { searchProject, type SearchMatch } from "./search"

/** How long typing rests before a walk starts, in ms. */
export const searchDelayMs = 200
/** Partial results are shown only this long after the query changed, in ms, so that fast searches do not flicker. */
export const searchProgressDelayMs = 600

export interface ProjectSearchState {
  /** The query as typed. */
  readonly query: string
  readonly setQuery: (query: string) => void
  readonly matches: readonly SearchMatch[]
  readonly truncated: boolean
  readonly isSearching: boolean
  /** Whether the trimmed query is not empty. */
  readonly hasQuery: boolean
}

interface Shown {
  readonly matches: readonly SearchMatch[]
  readonly truncated: boolean
  readonly isSearching: boolean
}

const nothing: Shown = { matches: [], truncated: false, isSearching: false }

// The walk's start, its first match and its end, for the search benchmark; one of each is kept.
function mark(name: string) {
  performance.clearMarks(name)
  performance.mark(name)
}

/**
 * The search of the project at `root` as the user types: each change of the trimmed query or the root
 * cancels the running walk and starts another after a short rest.
 */
export function useProjectSearch(root: string | null): ProjectSearchState {
  const [query, setQuery] = useState("")
  const [shown, setShown] = useState<Shown>(nothing)
  const trimmed = query.trim()
  useEffect(() => {
    if (root === null || trimmed === "") {
      setShown(nothing)
      return
    }
    const controller = new AbortController()
    const changedAt = Date.now()
    setShown((current) => (current.isSearching ? current : { ...current, isSearching: true }))
    const timer = setTimeout(() => {
      mark("vellora:search-start")
      let found = false
      const onProgress = (matches: readonly SearchMatch[]) => {
        if (!found && matches.length > 0) mark("vellora:search-first")
        found ||= matches.length > 0
        if (!controller.signal.aborted && Date.now() - changedAt >= searchProgressDelayMs) setShown((current) => ({ ...current, matches }))
      }
      searchProject(root, trimmed, { signal: controller.signal, onProgress }).then(
        (outcome) => {
          mark("vellora:search-end")
          if (!controller.signal.aborted) setShown({ matches: outcome.matches, truncated: outcome.truncated, isSearching: false })
        },
        (error: unknown) => {
          console.error("Search failed:", error)
          if (!controller.signal.aborted) setShown((current) => ({ ...current, isSearching: false }))
        },
      )
    }, searchDelayMs)
    return () => {
      clearTimeout(timer)
      controller.abort()
    }
  }, [root, trimmed])
  return { query, setQuery, ...shown, hasQuery: trimmed !== "" }
}
