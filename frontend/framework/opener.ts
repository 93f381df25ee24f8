// Opener plugin client: hands addresses and files to the system.
import { invokePlugin } from "./core"

/** Opens a mailto:, tel:, http: or https: address in the system's handler; other schemes are refused. */
export async function openUrl(url: string | URL): Promise<void> {
  await invokePlugin("plugin:opener|open_url", { url: String(url) }, null)
}

/** Opens a PDF file in the system's viewer; other files are refused. */
export async function openPath(path: string): Promise<void> {
  await invokePlugin("plugin:opener|open_path", { path }, null)
}

/** Shows the entry selected in the system's file manager. */
export async function revealItemInDir(path: string): Promise<void> {
  await invokePlugin("plugin:opener|reveal_item_in_dir", { path }, null)
}
