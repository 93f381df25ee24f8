import { dialog } from "../framework"
import { basename } from "../shell"

/** Asks for one file and opens it in a tab, wherever it lies; nothing when cancelled or outside the shell. */
export async function openFilePicker(openFile: (path: string, name: string) => void): Promise<void> {
  const chosen = await dialog.open({ multiple: false })
  if (typeof chosen === "string") openFile(chosen, basename(chosen))
}
