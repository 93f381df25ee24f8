/**
 * What an explorer row shows of the assistant: a file it is editing, or one whose changes await review.
 * The explorer reads it from a source the application provides; without one no row carries a status.
 */
import { createContext, useContext, useSyncExternalStore, type ReactNode } from "react"

export type ExplorerRowStatus = "editing" | "reviewing"

export interface ExplorerRowStatusSource {
  /** Calls `listener` after any status changes; answers the function that stops it. */
  subscribe(listener: () => void): () => void
  statusOf(path: string): ExplorerRowStatus | null
}

const noStatus: ExplorerRowStatusSource = { subscribe: () => () => {}, statusOf: () => null }

const ExplorerRowStatusContext = createContext<ExplorerRowStatusSource>(noStatus)
ExplorerRowStatusContext.displayName = "ExplorerRowStatusContext"

export function ExplorerRowStatusProvider({ source, children }: { readonly source: ExplorerRowStatusSource; readonly children: ReactNode }) {
  return <ExplorerRowStatusContext.Provider value={source}>{children}</ExplorerRowStatusContext.Provider>
}

/** The status of the row for `path`, following every change. */
export function useExplorerRowStatus(path: string): ExplorerRowStatus | null {
  const source = useContext(ExplorerRowStatusContext)
  return useSyncExternalStore(source.subscribe, () => source.statusOf(path))
}
