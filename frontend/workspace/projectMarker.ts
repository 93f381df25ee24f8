// The hidden marker file that ties a project folder to its project on the backend. A folder copied from
// elsewhere brings its marker along, so a marker names the folder it was written for.
import { fs, invoke, isDesktopShell, path } from "../framework"
import { projectMarkerName } from "./names"
import { samePath } from "./normalizePath"

export interface ProjectMarker {
  readonly projectId: string
  readonly lastPath: string
}

export type ProjectMarkerResolution = { readonly kind: "fresh" } | { readonly kind: "reuse"; readonly projectId: string }

function markerPath(folder: string): Promise<string> {
  return path.join(folder, projectMarkerName)
}

function isMarker(value: unknown): value is ProjectMarker {
  if (typeof value !== "object" || value === null || Array.isArray(value)) return false
  const { projectId, lastPath } = value as Record<string, unknown>
  return typeof projectId === "string" && typeof lastPath === "string"
}

/** The folder's marker, or null when it is absent, unreadable or not a valid record. */
export async function readProjectMarker(folder: string): Promise<ProjectMarker | null> {
  try {
    const file = await markerPath(folder)
    if (file === "" || !(await fs.exists(file))) return null
    const value: unknown = JSON.parse(await fs.readTextFile(file))
    return isMarker(value) ? { projectId: value.projectId, lastPath: value.lastPath } : null
  } catch {
    return null
  }
}

// A failing existence check counts as gone: the marker is then taken as this folder's own.
async function stillExists(folder: string): Promise<boolean> {
  try {
    return await fs.exists(folder)
  } catch {
    return false
  }
}

/**
 * Whether the folder continues a project: "reuse" when its marker was written for this folder or for one
 * that no longer exists (the folder was moved); "fresh" when there is none, or when the folder it names
 * still exists (this folder is a copy).
 */
export async function resolveProjectMarker(folder: string): Promise<ProjectMarkerResolution> {
  if (!isDesktopShell()) return { kind: "fresh" }
  const marker = await readProjectMarker(folder)
  if (!marker) return { kind: "fresh" }
  if (samePath(marker.lastPath, folder) || !(await stillExists(marker.lastPath))) return { kind: "reuse", projectId: marker.projectId }
  return { kind: "fresh" }
}

/** Writes the folder's marker and hides it; a failed write reaches the caller, a failed hide is only logged. */
export async function writeProjectMarker(folder: string, projectId: string): Promise<void> {
  if (!isDesktopShell()) return
  const file = await markerPath(folder)
  await fs.writeTextFile(file, JSON.stringify({ projectId, lastPath: folder }))
  try {
    await invoke("hide_file", { path: file })
  } catch (error) {
    console.warn(`Couldn't hide "${file}":`, error)
  }
}
