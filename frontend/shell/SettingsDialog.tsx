import { useEffect, useState, type ReactNode } from "react"
import { cn } from "./cn"
import { Icon } from "./Icon"
import type { IconName } from "./icons"
import { Modal } from "./Modal"
import { ScrollArea } from "./ScrollArea"
import { useTheme } from "./theme"
import { Toggle } from "./Toggle"

export type SettingsSection = "account" | "appearance"

export const settingsSections: readonly { readonly key: SettingsSection; readonly label: string; readonly icon: IconName }[] = [
  { key: "account", label: "Account", icon: "user" },
  { key: "appearance", label: "Appearance", icon: "brush" },
]

/** The sections shown: a visitor (nobody signed in) sees only Appearance. */
export function visibleSettingsSections(signedIn: boolean): readonly SettingsSection[] {
  return settingsSections.map(({ key }) => key).filter((key) => signedIn || key !== "account")
}

/** The requested section when it is shown, else the first one shown. */
export function chooseSettingsSection(requested: SettingsSection, signedIn: boolean): SettingsSection {
  const visible = visibleSettingsSections(signedIn)
  return visible.includes(requested) ? requested : visible[0]
}

function AppearancePanel() {
  const { theme, setTheme } = useTheme()
  return (
    <>
      <div className="flex items-center justify-between gap-4">
        <div className="flex min-w-0 flex-col">
          <span className="text-sm font-medium text-main">Dark mode</span>
          <span className="text-[13px] leading-5 text-secondary">Choose between dark and light theme</span>
        </div>
        <Toggle label="Dark mode" checked={theme === "dark"} onChange={(dark) => setTheme(dark ? "dark" : "light")} />
      </div>
      <div className="divider" />
    </>
  )
}

export interface SettingsDialogProps {
  /** The requested section, or null while closed. */
  readonly section: SettingsSection | null
  readonly signedIn: boolean
  readonly accountPanel: ReactNode
  readonly onClose: () => void
}

export function SettingsDialog({ section, signedIn, accountPanel, onClose }: SettingsDialogProps) {
  const [selected, setSelected] = useState<SettingsSection>("appearance")
  useEffect(() => {
    if (section) setSelected(chooseSettingsSection(section, signedIn))
  }, [section, signedIn])
  const visible = visibleSettingsSections(signedIn)
  const current = settingsSections.find(({ key }) => key === selected)!
  return (
    <Modal isOpen={section !== null} onClose={onClose} size="xxl" bare>
      <div className="flex h-[40rem] max-h-[85vh]" data-settings="">
        <nav className="flex w-[12.5rem] shrink-0 flex-col gap-0.5 border-r border-main p-2">
          {settingsSections
            .filter(({ key }) => visible.includes(key))
            .map(({ key, label, icon }) => (
              <button
                key={key}
                type="button"
                aria-current={key === selected ? "page" : undefined}
                onClick={() => setSelected(key)}
                className={cn("flex h-8 items-center gap-2 rounded-lg px-2 text-left text-sm text-main hover:bg-interactive-active", key === selected && "bg-interactive")}
              >
                <Icon name={icon} size={16} />
                {label}
              </button>
            ))}
        </nav>
        <div className="flex min-w-0 flex-1 flex-col">
          <div className="flex h-14 shrink-0 items-center justify-between px-6">
            <h2 className="text-base font-semibold text-main">{current.label}</h2>
            <button type="button" title="Close" aria-label="Close" onClick={onClose} className="flex size-8 items-center justify-center rounded-lg text-secondary hover:bg-interactive-active">
              <Icon name="x-close" size={20} />
            </button>
          </div>
          <div className="divider" />
          <ScrollArea fade={false} className="min-h-0 flex-1">
            <div className="flex flex-col gap-3 p-6">{selected === "appearance" ? <AppearancePanel /> : accountPanel}</div>
          </ScrollArea>
        </div>
      </div>
    </Modal>
  )
}
