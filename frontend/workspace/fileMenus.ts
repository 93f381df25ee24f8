import { dialog } from "../framework"
import { basename, useMenuEvent } from "../shell"
import { chooseFolder } from "./projectStore"
import { useWindows } from "./WindowsProvider"

/** Asks for one file and opens it in a tab, wherever it lies; nothing when cancelled or outside the shell. */
export async function openFilePicker(openFile: (path: string, name: string) => void): Promise<void> {
  const chosen = await dialog.open({ multiple: false })
  if (typeof chosen === "string") openFile(chosen, basename(chosen))
}

/** The File menu's "Open..." and "Open Folder..." items. */
export function useFileMenuEvents(): void {
  const { openFile } = useWindows()
  useMenuEvent("menu:open-folder", () => {
    chooseFolder().catch((error: unknown) => console.error("Couldn't open the folder:", error))
  })
  useMenuEvent("menu:open-file", () => {
    openFilePicker(openFile).catch((error: unknown) => console.error("Couldn't open the file:", error))
  })
}

/** Mounts the File menu's open items; the explorer takes them over once it exists. */
export function FileMenuEvents(): null {
  useFileMenuEvents()
  return null
}
