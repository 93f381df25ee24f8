/**
 * What the "+" picker offers: the current file and selection, the other open documents, and the open
 * folder's attachable files, filtered by a search and marked when already attached.
 */
import { useEffect, useMemo, useState } from "react"
import { useWindows } from "../../workspace/WindowsProvider"
import { useAi } from "./AiProvider"
import { contextForPath, type AiContext } from "./contexts"
import { projectOutline, type AttachableFile } from "./projectOutline"

export type ContextGroupLabel = "Suggested" | "Open tabs" | "Files"

export interface ContextOption {
  readonly item: AiContext
  readonly attached: boolean
}

export interface ContextOptionGroup {
  readonly label: ContextGroupLabel
  readonly options: readonly ContextOption[]
}

export interface OpenEditorTab {
  readonly path: string
  readonly title: string
}

/** The most files the "Files" group shows. */
export const filesGroupLimit = 40

export interface ContextOptionSources {
  readonly search: string
  readonly currentFileContext: AiContext | null
  readonly selectionContext: AiContext | null
  readonly tabs: readonly OpenEditorTab[]
  readonly files: readonly AttachableFile[]
  /** The ids of the composer's chips. */
  readonly attachedIds: ReadonlySet<string>
}

/** The option groups for a search, empty groups left out. */
export function contextOptionGroups({ search, currentFileContext, selectionContext, tabs, files, attachedIds }: ContextOptionSources): ContextOptionGroup[] {
  const needle = search.trim().toLowerCase()
  const matches = (...texts: (string | undefined)[]) => needle === "" || texts.some((text) => text?.toLowerCase().includes(needle))
  const option = (item: AiContext): ContextOption => ({ item, attached: attachedIds.has(item.id) })
  const currentPath = currentFileContext?.path

  const suggested = [currentFileContext, selectionContext].filter((item): item is AiContext => item !== null && matches(item.label, item.path))
  const otherTabs = tabs.filter((tab) => tab.path !== currentPath)
  const tabPaths = new Set(otherTabs.map((tab) => tab.path))
  const tabItems = otherTabs
    .filter((tab) => matches(tab.title, tab.path))
    .map((tab): AiContext => ({ id: `file:${tab.path}`, kind: "file", label: tab.title, path: tab.path }))
  const fileItems = files
    .filter((file) => file.path !== currentPath && !tabPaths.has(file.path) && matches(file.name, file.relativePath))
    .slice(0, filesGroupLimit)
    .map((file) => contextForPath(file.path))

  const groups: ContextOptionGroup[] = [
    { label: "Suggested", options: suggested.map(option) },
    { label: "Open tabs", options: tabItems.map(option) },
    { label: "Files", options: fileItems.map(option) },
  ]
  return groups.filter((group) => group.options.length > 0)
}

/** The picker's option groups; the open folder's files are read only while `active`. */
export function useContextOptions(search: string, active: boolean): { readonly groups: readonly ContextOptionGroup[]; readonly loading: boolean } {
  const { currentFileContext, selectionContext, composerContexts } = useAi()
  const { windows } = useWindows()
  const [files, setFiles] = useState<readonly AttachableFile[] | null>(null)

  useEffect(() => {
    // Closed, the list is let go: the next opening may be for another open folder.
    if (!active) {
      setFiles(null)
      return
    }
    let live = true
    void projectOutline()
      .catch(() => [])
      .then((read) => {
        if (live) setFiles(read)
      })
    return () => {
      live = false
    }
  }, [active])

  const tabs = useMemo(() => windows.filter((tab) => tab.kind === "editor").map((tab) => ({ path: tab.path, title: tab.title })), [windows])
  const groups = useMemo(
    () =>
      contextOptionGroups({
        search,
        currentFileContext,
        selectionContext,
        tabs,
        files: files ?? [],
        attachedIds: new Set(composerContexts.map((context) => context.id)),
      }),
    [search, currentFileContext, selectionContext, tabs, files, composerContexts],
  )
  return { groups, loading: files === null }
}
