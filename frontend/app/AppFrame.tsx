import { StrictMode, useEffect, useMemo, type ReactNode } from "react"
import { AccountPanel, BackendAuthProvider, type BackendClient, FeedbackDialog, ProjectProvider, SignInDialog, UserProvider, useUserRole } from "../cloud"
import { AiProvider } from "../cloud/assistant/AiProvider"
import { EmptyStateComposer } from "../cloud/assistant/EmptyStateComposer"
import { ModelsProvider } from "../cloud/assistant/models"
import { ShareButton } from "../cloud/ShareDialog"
import { DocumentWindow, ExportMenuSync, useEditor } from "../editor"
import { focusFloatingAi } from "../editor/FloatingToolbar"
import { Explorer, FileTreeProvider, MainArea, PdfViewer, PreviewWindow, ProjectPicker, TabViewsProvider, WindowsProvider } from "../workspace"
import { ensureWelcomeProject } from "../workspace/welcomeProject"
import { AppModalsProvider, useAppModalsState } from "../shell/appModals"
import type { BootState } from "../shell/boot"
import { Dock, DockDragLabel, DockPanelHosts, type PanelContents } from "../shell/Dock"
import { AppErrorBoundary } from "../shell/ErrorBoundary"
import { ExplorerTransferProvider } from "../shell/dragDrop"
import { ExternalLinkListeners } from "../shell/externalLinks"
import { LayoutProvider } from "../shell/layout"
import { NotificationProvider } from "../shell/notification"
import { ThemeProvider } from "../shell/theme"
import { TitleBar } from "../shell/TitleBar"
import { UpdateProvider } from "../shell/update"
import { ActiveEditorProvider, AssistantForEditor, AssistantSlots, FrameFirstLaunchDialog } from "./slots"

const editorTabViews = { DocumentWindow, PreviewWindow, PdfViewer, ShareButton, EmptyState: EmptyStateComposer }

/** Marks the page as booted once the frame is on screen; the start-up tests wait for it. */
function BootedMark() {
  useEffect(() => {
    document.documentElement.dataset.vellora = "ready"
    performance.mark("vellora:frame-ready")
  }, [])
  return null
}

/**
 * What the dock's panels show: the explorer tree, and the main area with its tab strip. Each is
 * rendered once for the page's life and keeps its state while the panel moves, hides or is maximised.
 */
const panelContents: PanelContents = {
  explorer: <Explorer />,
  editor: <MainArea />,
}

/** The title bar with the signed-in user in its account slot. */
function FrameTitleBar() {
  const { user } = useUserRole()
  return <TitleBar projectPicker={<ProjectPicker />} signedIn={user !== null} userName={user ? user.name || user.email : undefined} />
}

/** The sign-in and feedback dialogs, shown as the application modals say. */
function CloudDialogs() {
  const { authOpen, closeAuth, feedback, closeFeedback } = useAppModalsState()
  return (
    <>
      <SignInDialog isOpen={authOpen} onClose={closeAuth} />
      <FeedbackDialog isOpen={feedback.open} onClose={closeFeedback} type={feedback.request} />
    </>
  )
}

function AccountSection() {
  const { closeSettings } = useAppModalsState()
  return <AccountPanel onClose={closeSettings} />
}

/** The application modals, with the Account section for a signed-in user. */
function FrameModals({ children }: { readonly children: ReactNode }) {
  const { isUser } = useUserRole()
  return (
    <AppModalsProvider signedIn={isUser} accountPanel={<AccountSection />}>
      {children}
      <CloudDialogs />
    </AppModalsProvider>
  )
}

/** The assistant's state, following the active editor tab and given to the editors. */
function EditorAiProvider({ children }: { readonly children: ReactNode }) {
  const { activePath, activeTitle } = useEditor()
  const currentFile = useMemo(() => (activePath ? { path: activePath, title: activeTitle ?? activePath } : null), [activePath, activeTitle])
  return (
    <AiProvider currentFile={currentFile} onAskAi={focusFloatingAi}>
      <AssistantForEditor>{children}</AssistantForEditor>
    </AiProvider>
  )
}

/**
 * The provider tree every front-end component hangs in, outermost first, and the frame inside it.
 * Providers of the later parts of the frame, the cloud, the workspace and the editor take their
 * places where the comments say; until then their levels are left out.
 */
export function AppFrame({ boot, backendClient }: { readonly boot: BootState; readonly backendClient: BackendClient }) {
  return (
    <StrictMode>
      <AppErrorBoundary>
        <ThemeProvider initialTheme={boot.theme}>
          <BackendAuthProvider client={backendClient}>
            <UserProvider initialUser={boot.cachedUser}>
              <NotificationProvider>
                <UpdateProvider>
                  <FrameModals>
                    <ProjectProvider>
                      <LayoutProvider>
                        <WindowsProvider beforeOpenedFiles={boot.firstLaunchDue ? ensureWelcomeProject : undefined}>
                          <ActiveEditorProvider>
                            <ModelsProvider initialModels={boot.cachedModels}>
                            <EditorAiProvider>
                            <ExplorerTransferProvider>
                            <AssistantSlots>
                            <TabViewsProvider views={editorTabViews}>
                              <FileTreeProvider initialRoot={boot.rootPath} initialExpanded={boot.expandedPaths}>
                                <FrameTitleBar />
                                <Dock />
                                <ExternalLinkListeners />
                                <ExportMenuSync />
                                {boot.firstLaunchDue && <FrameFirstLaunchDialog />}
                                <DockPanelHosts contents={panelContents} />
                                <DockDragLabel />
                                <BootedMark />
                              </FileTreeProvider>
                            </TabViewsProvider>
                            </AssistantSlots>
                            </ExplorerTransferProvider>
                            </EditorAiProvider>
                            </ModelsProvider>
                          </ActiveEditorProvider>
                        </WindowsProvider>
                      </LayoutProvider>
                    </ProjectProvider>
                  </FrameModals>
                </UpdateProvider>
              </NotificationProvider>
            </UserProvider>
          </BackendAuthProvider>
        </ThemeProvider>
      </AppErrorBoundary>
    </StrictMode>
  )
}
