// The title bar's project picker: the recent project folders, opened, renamed or forgotten from here,
// another folder browsed for, or a new empty project made. It works on the project stores only; the
// explorer and the tabs follow through their listeners.
import { useEffect, useState } from "react"
import { dialog, fs, path as framework } from "../framework"
import { basename, Button, cn, Dropdown, Icon, pathSeparator } from "../shell"
import { RenameInput } from "./Explorer"
import { chooseFolder, forgetRecentFolder, getRecentFolders, getRootPath, onProjectStateChange, renameFolder, setRootFolder, type ProjectState } from "./projectStore"

function withoutTrailingSeparators(path: string): string {
  return path.replace(/(?<=.)[\\/]+$/, "")
}

/** The path with "~" for the home folder prefix. */
export function withHome(path: string, home: string | null): string {
  if (!home) return path
  if (path === home) return "~"
  return path.startsWith(home) && /[\\/]/.test(path[home.length] ?? "") ? "~" + path.slice(home.length) : path
}

/** Where a folder lies, as the picker shows it: its parent, with "~" for the home folder; the separator for a bare name. */
export function folderLocation(path: string, home: string | null): string {
  const index = Math.max(path.lastIndexOf("/"), path.lastIndexOf("\\"))
  if (index < 0) return pathSeparator(path)
  const parent = index === 0 ? path[0] : path.slice(0, index)
  return withHome(parent, home)
}

interface RenameState {
  readonly path: string
  readonly value: string
  readonly busy: boolean
  readonly failed: boolean
}

function RecentItem({
  path,
  home,
  renaming,
  onOpen,
  onStartRename,
  onRename,
  onForget,
}: {
  readonly path: string
  readonly home: string | null
  readonly renaming: RenameState | null
  readonly onOpen: () => void
  readonly onStartRename: () => void
  readonly onRename: (change: Partial<RenameState> | null, commit?: boolean) => void
  readonly onForget: () => void
}) {
  const [hovered, setHovered] = useState(false)
  if (renaming)
    return (
      <div className="flex flex-col gap-0.5 px-2 py-1" data-recent-folder={path}>
        <fieldset disabled={renaming.busy} className={cn("flex rounded-[5px]", renaming.failed && "ring-2 ring-red-500")} data-rename-failed={renaming.failed ? "" : undefined}>
          <RenameInput
            value={renaming.value}
            onChange={(value) => onRename({ value, failed: false })}
            onCommit={() => onRename({}, true)}
            onCancel={() => onRename(null)}
            onBlurAction="commit"
            selectOnFocus
          />
        </fieldset>
        <span className="truncate text-xs text-secondary">{folderLocation(path, home)}</span>
      </div>
    )
  return (
    <div
      className="dropdown-cell multiline flex w-full cursor-default items-center gap-2"
      title={path}
      data-recent-folder={path}
      onPointerEnter={() => setHovered(true)}
      onPointerLeave={() => setHovered(false)}
    >
      <button type="button" className="flex min-w-0 flex-1 flex-col items-start text-left" onClick={onOpen}>
        <span className="w-full truncate text-sm text-main">{basename(path)}</span>
        <span className="w-full truncate text-xs text-secondary">{folderLocation(path, home)}</span>
      </button>
      {hovered && (
        <span className="flex shrink-0 items-center gap-0.5">
          <Button variant="transparent" size="xs" icon="edit" title="Rename" tooltip="Rename" onClick={onStartRename} />
          <Button variant="transparent" size="xs" icon="trash" title="Remove from recents" tooltip="Remove from recents" onClick={onForget} />
        </span>
      )}
    </div>
  )
}

// The Desktop folder when there is one; where there is none (or it cannot be checked) the dialog starts
// in the home folder instead of the program's working folder.
async function newProjectLocation(): Promise<string> {
  try {
    const desktop = await framework.desktopDir()
    if (await fs.exists(desktop)) return desktop
  } catch {
    // the home folder, below
  }
  return framework.homeDir()
}

/** The title bar's project switcher; nothing while no folder is open. */
export function ProjectPicker() {
  const [state, setState] = useState<ProjectState | null>(null)
  const [home, setHome] = useState<string | null>(null)
  const [open, setOpen] = useState(false)
  const [renaming, setRenaming] = useState<RenameState | null>(null)

  useEffect(() => {
    let live = true
    const detach = onProjectStateChange((next) => setState(next))
    void Promise.all([getRootPath(), getRecentFolders()]).then(([rootPath, recentFolders]) => {
      if (live) setState((current) => current ?? { rootPath, recentFolders })
    })
    framework.homeDir().then(
      (folder) => live && setHome(folder ? withoutTrailingSeparators(folder) : null),
      () => {},
    )
    return () => {
      live = false
      detach()
    }
  }, [])

  // Escape closes the open list; an inline rename keeps its own Escape, which cancels only the rename.
  useEffect(() => {
    if (!open) return
    const pressed = (event: KeyboardEvent) => {
      if (event.key !== "Escape" || event.defaultPrevented) return
      event.preventDefault()
      setOpen(false)
    }
    window.addEventListener("keydown", pressed)
    return () => window.removeEventListener("keydown", pressed)
  }, [open])

  if (!state?.rootPath) return null
  const recent = state.recentFolders

  const choose = async (path: string) => {
    setOpen(false)
    if (!(await setRootFolder(path)))
      await dialog.message(`The path '${withHome(path, home)}' does not exist on this computer.`, { title: "Path does not exist" })
  }
  const rename = (path: string) => async (change: Partial<RenameState> | null, commit = false) => {
    if (change === null) return setRenaming(null)
    const next = { ...(renaming ?? { path, value: basename(path), busy: false, failed: false }), ...change }
    if (!commit) return setRenaming(next)
    const name = next.value.trim()
    if (!name || name === basename(path)) return setRenaming(null)
    setRenaming({ ...next, busy: true })
    try {
      await renameFolder(path, name)
      setRenaming(null)
    } catch {
      setRenaming({ ...next, busy: false, failed: true })
    }
  }
  const newProject = async () => {
    setOpen(false)
    const proposed = await newProjectLocation()
      .then((folder) => framework.join(folder, "Untitled Project"))
      .catch(() => "Untitled Project")
    const chosen = await dialog.save({ title: "New Project", defaultPath: proposed })
    if (!chosen) return
    try {
      await fs.mkdir(chosen, { recursive: true })
      await setRootFolder(chosen)
    } catch (error) {
      console.error(`Failed to create project "${chosen}":`, error)
    }
  }

  return (
    <Dropdown
      dropdownSize="l"
      open={open}
      isOpenChange={(next) => {
        setOpen(next)
        if (next) setRenaming(null)
      }}
      toggleContent={
        <Button variant="transparent" size="s" icon={<Icon name="chevron-down" size={16} />} iconPosition="right" className="max-w-64" truncate>
          {basename(state.rootPath)}
        </Button>
      }
      header={recent.length > 0 ? { separated: false, children: <div className="px-3 pt-2 text-xs font-medium text-secondary">Open recent</div> } : undefined}
      footer={{
        separated: recent.length > 0,
        children: (
          <div className="flex flex-col">
            <button type="button" className="dropdown-cell flex w-full items-center gap-2" onClick={() => {
              setOpen(false)
              chooseFolder().catch((error: unknown) => console.error("Couldn't open the folder:", error))
            }}>
              <Icon name="folder" size={16} />
              Browse folder
            </button>
            <button type="button" className="dropdown-cell flex w-full items-center gap-2" onClick={() => void newProject()}>
              <Icon name="plus" size={16} />
              New project
            </button>
          </div>
        ),
      }}
    >
      {recent.length > 0 && (
        <div className="flex flex-col" data-recent-folders="">
          {recent.map((path) => (
            <RecentItem
              key={path}
              path={path}
              home={home}
              renaming={renaming?.path === path ? renaming : null}
              onOpen={() => void choose(path)}
              onStartRename={() => setRenaming({ path, value: basename(path), busy: false, failed: false })}
              onRename={(change, commit) => void rename(path)(change, commit)}
              onForget={() => void forgetRecentFolder(path)}
            />
          ))}
        </div>
      )}
    </Dropdown>
  )
}
