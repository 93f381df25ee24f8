import { createContext, useContext, useEffect, useRef, useState, type ReactNode } from "react"
import { fs } from "../framework"
import { basename } from "../shell/paths"
import { resolveProjectMarker, writeProjectMarker } from "../workspace/projectMarker"
import { getRootPath, onRootPathChange } from "../workspace/projectStore"
import { useBackendAuth, useBackendClient } from "./backend"
import { backendApi } from "./backendApi"

export interface ActiveProject {
  /** The backend's identifier of the open folder's project, or null. */
  readonly projectId: string | null
}

export interface ProjectOpenerDeps {
  readonly openProject: (args: { projectId?: string; name: string }) => Promise<unknown>
  readonly setProjectId: (projectId: string | null) => void
}

async function folderExists(folder: string): Promise<boolean> {
  try {
    return await fs.exists(folder)
  } catch {
    return false
  }
}

/**
 * Registers folders as backend projects. Every registration and every sign-out starts a new generation,
 * and only the latest may set the identifier or write the marker, so a slower answer for an older folder
 * never overwrites a newer one.
 */
export function createProjectOpener({ openProject, setProjectId }: ProjectOpenerDeps) {
  let generation = 0
  return {
    signedOut(): void {
      generation += 1
      setProjectId(null)
    },
    async open(folder: string | null): Promise<void> {
      const mine = ++generation
      const latest = () => mine === generation
      if (folder === null || !(await folderExists(folder))) {
        if (latest()) setProjectId(null)
        return
      }
      const marker = await resolveProjectMarker(folder)
      if (!latest()) return
      let projectId: string
      try {
        const args = marker.kind === "reuse" ? { projectId: marker.projectId, name: basename(folder) } : { name: basename(folder) }
        projectId = String(await openProject(args))
      } catch (error) {
        console.warn(`Couldn't register "${folder}" as a project:`, error)
        // Only while this folder is still the latest: a late failure must not clear a newer folder's project.
        if (latest()) setProjectId(null)
        return
      }
      if (!latest()) return
      try {
        await writeProjectMarker(folder, projectId)
      } catch (error) {
        console.warn(`Couldn't write the project marker of "${folder}":`, error)
      }
      if (latest()) setProjectId(projectId)
    },
  }
}

const ProjectContext = createContext<ActiveProject | null>(null)

/** Keeps the open folder registered as a backend project while signed in. */
export function ProjectProvider({ children }: { readonly children: ReactNode }) {
  const client = useBackendClient()
  const { isAuthenticated, isLoading } = useBackendAuth()
  const [project, setProject] = useState<ActiveProject>({ projectId: null })
  const opener = useRef<ReturnType<typeof createProjectOpener> | null>(null)
  const openProject = useRef<ProjectOpenerDeps["openProject"]>(() => Promise.reject(new Error("No backend client.")))
  openProject.current = (args) => client.mutation(backendApi.projects.openProject, args)
  opener.current ??= createProjectOpener({
    openProject: (args) => openProject.current(args),
    setProjectId: (projectId) => setProject((previous) => (previous.projectId === projectId ? previous : { projectId })),
  })

  useEffect(() => {
    const projects = opener.current
    if (isLoading || !projects) return
    if (!isAuthenticated) {
      projects.signedOut()
      return
    }
    let live = true
    void getRootPath().then((folder) => {
      if (live) void projects.open(folder)
    })
    const stop = onRootPathChange((folder) => void projects.open(folder))
    return () => {
      live = false
      stop()
    }
  }, [client, isAuthenticated, isLoading])

  return <ProjectContext.Provider value={project}>{children}</ProjectContext.Provider>
}

export function useActiveProject(): ActiveProject {
  const project = useContext(ProjectContext)
  if (!project) throw new Error("useActiveProject must be used within a ProjectProvider")
  return project
}
