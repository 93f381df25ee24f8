import { createContext, useCallback, useContext, useEffect, useMemo, useState, type ReactNode } from "react"
import { AboutDialog } from "./AboutDialog"
import { setCrashHandler } from "./crash"
import { useMenuEvent } from "./menuEvent"
import { useNotification } from "./notification"
import { SettingsDialog, type SettingsSection } from "./SettingsDialog"
import { ShortcutsDialog } from "./ShortcutsDialog"
import { closeTransientMenus } from "./transientMenus"

export type FeedbackRequest = "report_issue" | "request_feature"

export interface AppModalsValue {
  readonly openAuth: () => void
  /** Opens Settings at a section (Account unless said otherwise; a visitor gets the first one shown). */
  readonly openSettings: (section?: SettingsSection) => void
  readonly openRequest: (request: FeedbackRequest) => void
  readonly openShortcuts: () => void
  readonly openAbout: () => void
}

/** Which application dialogs are open. The sign-in and feedback dialogs read it to show themselves. */
export interface AppModalsState {
  readonly authOpen: boolean
  readonly settingsSection: SettingsSection | null
  readonly feedback: { readonly open: boolean; readonly request: FeedbackRequest }
  readonly shortcutsOpen: boolean
  readonly aboutOpen: boolean
  readonly closeAuth: () => void
  readonly closeFeedback: () => void
  readonly closeSettings: () => void
}

const AppModalsContext = createContext<AppModalsValue | null>(null)
AppModalsContext.displayName = "AppModalsContext"
const AppModalsStateContext = createContext<AppModalsState | null>(null)
AppModalsStateContext.displayName = "AppModalsStateContext"

export function useAppModals(): AppModalsValue {
  const value = useContext(AppModalsContext)
  if (!value) throw new Error("useAppModals must be used within an AppModalsProvider")
  return value
}

export function useAppModalsState(): AppModalsState {
  const value = useContext(AppModalsStateContext)
  if (!value) throw new Error("useAppModalsState must be used within an AppModalsProvider")
  return value
}

export interface AppModalsProviderProps {
  readonly children?: ReactNode
  /** Whether a user is signed in; a visitor's Settings has no Account section. */
  readonly signedIn?: boolean
  /** The Account section's panel. */
  readonly accountPanel?: ReactNode
}

/**
 * Owns the application-wide dialogs, so that the menu, the title bar and any component can open them
 * by name. Opening one leaves the others open; the newest is on top.
 */
export function AppModalsProvider({ children, signedIn = false, accountPanel = null }: AppModalsProviderProps) {
  const { showNotification } = useNotification()
  const [authOpen, setAuthOpen] = useState(false)
  const [settingsSection, setSettingsSection] = useState<SettingsSection | null>(null)
  const [feedback, setFeedback] = useState<AppModalsState["feedback"]>({ open: false, request: "report_issue" })
  const [shortcutsOpen, setShortcutsOpen] = useState(false)
  const [aboutOpen, setAboutOpen] = useState(false)

  const openAuth = useCallback(() => {
    closeTransientMenus()
    setAuthOpen(true)
  }, [])
  const openSettings = useCallback((section: SettingsSection = "account") => {
    closeTransientMenus()
    setSettingsSection(section)
  }, [])
  const openRequest = useCallback((request: FeedbackRequest) => {
    closeTransientMenus()
    setFeedback({ open: true, request })
  }, [])
  const openShortcuts = useCallback(() => {
    closeTransientMenus()
    setShortcutsOpen(true)
  }, [])
  const openAbout = useCallback(() => {
    closeTransientMenus()
    setAboutOpen(true)
  }, [])

  useMenuEvent("menu:report-issue", () => openRequest("report_issue"))
  useMenuEvent("menu:request-feature", () => openRequest("request_feature"))
  useMenuEvent("menu:show-all-commands", openShortcuts)
  useMenuEvent("menu:about", openAbout)

  useEffect(() => {
    setCrashHandler(() =>
      showNotification("error", "Something went wrong", {
        subtitle: "If it keeps happening, let us know.",
        action: { label: "Report issue", onClick: () => openRequest("report_issue") },
      }),
    )
    return () => setCrashHandler(null)
  }, [showNotification, openRequest])

  const value = useMemo(() => ({ openAuth, openSettings, openRequest, openShortcuts, openAbout }), [openAuth, openSettings, openRequest, openShortcuts, openAbout])
  const state = useMemo<AppModalsState>(
    () => ({
      authOpen,
      settingsSection,
      feedback,
      shortcutsOpen,
      aboutOpen,
      closeAuth: () => setAuthOpen(false),
      closeFeedback: () => setFeedback((current) => ({ ...current, open: false })),
      closeSettings: () => setSettingsSection(null),
    }),
    [authOpen, settingsSection, feedback, shortcutsOpen, aboutOpen],
  )

  return (
    <AppModalsContext.Provider value={value}>
      <AppModalsStateContext.Provider value={state}>
        {children}
        <SettingsDialog section={settingsSection} signedIn={signedIn} accountPanel={accountPanel} onClose={() => setSettingsSection(null)} />
        <ShortcutsDialog isOpen={shortcutsOpen} onClose={() => setShortcutsOpen(false)} />
        <AboutDialog isOpen={aboutOpen} onClose={() => setAboutOpen(false)} />
      </AppModalsStateContext.Provider>
    </AppModalsContext.Provider>
  )
}
