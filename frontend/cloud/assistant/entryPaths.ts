/**
 * Where an entry the model describes may go. The model's path is outside input: it passes the path rule
 * (relative, no "..", backslashes read as "/") and then the file operations' own check, which refuses a
 * path outside the open project and any path reached through a symbolic link, so a link inside the
 * project that points elsewhere cannot carry a new entry out of it.
 */
import { resolveWorkspacePath, withNativeExtension, type EntryKind, type EntryRefusal } from "../../workspace"
import { checkWorkspaceRelativePath } from "./vocabulary"

/** The entry's path relative to the open folder, "/" between segments; a file's with the native extension. */
export function aiEntryRelativePath(path: string, kind: EntryKind): string {
  const relative = path.replaceAll("\\", "/")
  return kind === "file" ? withNativeExtension(relative) : relative
}

/** The absolute path an entry would be created at, or why it may not be created. */
export async function resolveAiEntryPath(path: unknown, kind: EntryKind): Promise<{ ok: true; path: string } | EntryRefusal> {
  const checked = checkWorkspaceRelativePath(path)
  if (!checked.ok) return checked
  return resolveWorkspacePath(aiEntryRelativePath(checked.path, kind))
}
