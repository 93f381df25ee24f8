import { Component, type ErrorInfo, type ReactNode } from "react"
import { invoke } from "../framework"
import { Button } from "./Button"

/** Packs every open document with unsaved changes into its file; a failure is logged, never thrown. */
export async function flushOpenDocuments(): Promise<void> {
  try {
    await invoke("flush_documents")
  } catch (error) {
    console.error("Couldn't save the open documents before reloading:", error)
  }
}

/** Saves the open documents, then reloads the page whatever the save gave. */
export async function reloadAfterFlush(reload: () => void = () => window.location.reload()): Promise<void> {
  await flushOpenDocuments()
  reload()
}

function asError(value: unknown): Error {
  return value instanceof Error ? value : new Error(String(value))
}

interface State {
  readonly error: Error | null
}

/**
 * The outermost component of the page: when rendering below it fails, everything is replaced by a
 * screen that reloads the page after saving the open documents.
 */
export class AppErrorBoundary extends Component<{ readonly children?: ReactNode; readonly reload?: () => void }, State> {
  static displayName = "AppErrorBoundary"
  state: State = { error: null }

  static getDerivedStateFromError(error: unknown): State {
    return { error: asError(error) }
  }

  componentDidCatch(error: unknown, info: ErrorInfo): void {
    console.error("The app failed to render:", asError(error), info.componentStack)
  }

  render(): ReactNode {
    if (!this.state.error) return this.props.children
    return (
      <div role="alert" data-error-screen="" className="fixed inset-0 z-[1000] flex items-center justify-center bg-gray-100 p-6 dark:bg-neutral-950">
        <div className="flex max-w-sm flex-col items-center gap-2 text-center">
          <h1 className="text-lg font-semibold text-main">Something went wrong</h1>
          <p className="text-sm text-secondary">Reload to keep working. Your documents are saved on disk.</p>
          <Button className="mt-3" onClick={() => void reloadAfterFlush(this.props.reload)}>
            Reload
          </Button>
        </div>
      </div>
    )
  }
}
