import { StrictMode, useEffect } from "react"
import type { BootState } from "./boot"
import { NotificationProvider } from "./notification"
import { ThemeProvider } from "./theme"
import { FileMenuEvents, MainArea, WindowsProvider } from "../workspace"

/** Marks the page as booted once the frame is on screen; the start-up tests wait for it. */
function BootedMark() {
  useEffect(() => {
    document.documentElement.dataset.vellora = "ready"
  }, [])
  return null
}

/**
 * The provider tree every front-end component hangs in, outermost first, and the frame inside it.
 * Providers of the later parts of the frame, the cloud, the workspace and the editor take their
 * places where the comments say; until then their levels are left out.
 */
export function AppFrame({ boot }: { readonly boot: BootState }) {
  return (
    <StrictMode>
      {/* The application error boundary wraps everything here. */}
      <ThemeProvider initialTheme={boot.theme}>
        {/* BackendAuthProvider (with the backend client) and UserProvider (from boot.cachedUser). */}
        <NotificationProvider>
          {/* UpdateProvider, AppModalsProvider, ProjectProvider, LayoutProvider, WindowsProvider,
              EditorProvider, ModelsProvider (from boot.cachedModels), AiProvider and
              ExplorerTransferProvider, in this order. */}
          <WindowsProvider>
            <div className="flex h-11 shrink-0 items-center" data-slot="title-bar" />
            <div className="relative min-h-0 flex-1" data-slot="dock">
              <MainArea />
            </div>
            <FileMenuEvents />
          {/* Then the external-link listeners with the Export menu synchroniser, the first-launch
              dialog (boot.firstLaunchDue), the dock's panel hosts and its drag label. */}
            <BootedMark />
          </WindowsProvider>
        </NotificationProvider>
      </ThemeProvider>
    </StrictMode>
  )
}
