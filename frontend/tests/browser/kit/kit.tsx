// A page showing every component of the interface kit and every icon, for the browser tests'
// screenshots and layout checks. `?theme=dark` draws it in the dark theme; `?dialog=shortcuts` opens
// the shortcut dialog over it.
import "../../../src/index.css"
import { useEffect, useState, type ReactNode } from "react"
import { createRoot } from "react-dom/client"
import {
  applyTheme,
  Badge,
  Button,
  Dropdown,
  Icon,
  iconNames,
  KeyHint,
  Modal,
  NotificationProvider,
  ScrollArea,
  SearchInput,
  Select,
  ShortcutsDialog,
  startCaretTracking,
  Toggle,
  Tooltip,
  useNotification,
  type BadgeColor,
  type ButtonSize,
  type ButtonVariant,
} from "../../../shell"

const query = new URLSearchParams(location.search)
applyTheme(query.get("theme") === "dark" ? "dark" : "light")

function Section({ title, children }: { title: string; children: ReactNode }) {
  return (
    <section className="flex flex-col gap-3">
      <h2 className="text-xs font-medium tracking-wide text-secondary uppercase">{title}</h2>
      <div className="flex flex-wrap items-center gap-3">{children}</div>
    </section>
  )
}

const variants: ButtonVariant[] = ["primary", "secondary", "gray", "inverse", "transparent"]
const sizes: ButtonSize[] = ["xs", "s", "m", "l"]
const badgeColours: BadgeColor[] = ["red", "blue", "green", "orange", "yellow", "teal", "gray"]

function Toast() {
  const { showNotification } = useNotification()
  useEffect(() => {
    showNotification("info", "Update available: v1.1.0", {
      subtitle: "Restart to install the latest version.",
      autoClose: false,
      action: { label: "Refresh", onClick: () => {} },
    })
  }, [showNotification])
  return null
}

/** Every icon at 40 px with its name, to look at the drawings. */
function IconSheet() {
  return (
    <div className="grid grid-cols-[repeat(12,minmax(0,1fr))] gap-2 p-4 text-main" data-icon-sheet>
      {iconNames.map((name) => (
        <div key={name} className="flex flex-col items-center gap-1 rounded-lg bg-secondary p-2">
          <Icon name={name} size={40} />
          <span className="w-full truncate text-center text-[10px] text-secondary">{name}</span>
        </div>
      ))}
    </div>
  )
}

function Kit() {
  const [dark, setDark] = useState(query.get("theme") === "dark")
  const [group, setGroup] = useState("all")
  const [search, setSearch] = useState("")
  const [modal, setModal] = useState(query.get("dialog") === "modal")
  const [lines, setLines] = useState(20)
  return (
    <div className="flex flex-col gap-6 p-6 text-main">
      <Section title="Buttons">
        {variants.map((variant) => (
          <Button key={variant} variant={variant} icon="plus">
            {variant}
          </Button>
        ))}
        <Button variant="primary" loading>
          Installing
        </Button>
        <Button variant="secondary" disabled>
          Disabled
        </Button>
        <Button variant="gray" icon="setting" title="Settings" />
        <Button variant="transparent" icon="grid" title="Edit layout" active />
      </Section>
      <Section title="Sizes">
        {sizes.map((size) => (
          <span key={size} data-button-size={size} className="contents">
            <Button size={size} variant="secondary" icon="search">
              Size {size}
            </Button>
          </span>
        ))}
        <span data-tooltip-host className="relative inline-flex rounded-lg border border-main px-3 py-1 text-sm">
          Tooltip host
          <Tooltip delay={0}>Bottom tooltip</Tooltip>
        </span>
      </Section>
      <Section title="Badges and keys">
        {badgeColours.map((colour) => (
          <Badge key={colour} color={colour} text={colour} icon="check" />
        ))}
        <Badge color="blue" size="s" text="small" />
        <KeyHint>Ctrl</KeyHint>
        <KeyHint>Shift</KeyHint>
        <KeyHint>N</KeyHint>
      </Section>
      <Section title="Switches">
        <span data-toggle className="contents">
          <Toggle checked={dark} label="Dark mode" onChange={(on) => (setDark(on), applyTheme(on ? "dark" : "light"))} />
        </span>
        <Toggle checked={false} label="Off" onChange={() => {}} />
        <Toggle checked label="Disabled" disabled onChange={() => {}} />
        <Select label="Shortcut groups" options={["All", "General", "File explorer", "Editor"].map((label) => ({ value: label === "All" ? "all" : label, label }))} value={group} onChange={setGroup} />
      </Section>
      <Section title="Fields">
        <SearchInput value={search} onChange={setSearch} placeholder="Search for shortcuts…" onClose={() => setSearch("")} />
        <SearchInput value="" onChange={() => {}} variant="minimal" placeholder="Minimal search" />
        <input data-field="text" className="h-8 w-40 rounded-xl border border-main bg-secondary px-2.5 text-sm" defaultValue="secret" />
        <input data-field="password" type="password" className="h-8 w-40 rounded-xl border border-main bg-secondary px-2.5 text-sm" defaultValue="secret" />
        <input data-field="readonly" readOnly className="h-8 w-40 rounded-xl border border-main bg-secondary px-2.5 text-sm" defaultValue="read only" />
      </Section>
      <Section title={`Icons (${iconNames.length})`}>
        <div className="grid grid-cols-[repeat(24,minmax(0,1fr))] gap-2" data-icons>
          {iconNames.map((name) => (
            <span key={name} title={name} className="flex size-9 items-center justify-center rounded-lg bg-secondary">
              <Icon name={name} />
            </span>
          ))}
        </div>
      </Section>
      <Section title="Dropdown, scroll area and containers">
        <Dropdown toggleContent={<Button variant="secondary" icon="chevron-down" iconPosition="right">Open</Button>} defaultOpen={!query.has("dialog")} header={{ children: <div className="dropdown-cell no-click text-secondary">Export to</div> }}>
          {["PDF", "Word", "EPUB", "Markdown", "HTML"].map((format) => (
            <div key={format} className="dropdown-cell">
              <Icon name="file-blank" size={16} />
              {format}
            </div>
          ))}
          <div className="dropdown-cell disabled">Disabled cell</div>
        </Dropdown>
        <div className="ml-64 h-40 w-56 overflow-hidden main-container" data-scroll-area>
          <ScrollArea className="h-full">
            <div className="flex flex-col gap-1 px-3 pb-3">
              {Array.from({ length: lines }, (_, index) => (
                <div key={index} className="text-sm">
                  Line {index + 1}
                </div>
              ))}
            </div>
          </ScrollArea>
        </div>
        <Button variant="gray" size="xs" onClick={() => setLines(3)}>
          Fewer lines
        </Button>
        <div className="glass-container-regular flex h-40 w-56 items-center justify-center rounded-2xl text-sm">Glass</div>
        <div className="flex h-40 w-56 flex-col justify-center gap-3 rounded-2xl bg-secondary p-4">
          <span className="text-shimmer text-sm font-medium">Thinking…</span>
          <div className="divider" />
          <span className="flex gap-1">
            {[0, 1, 2].map((dot) => (
              <span key={dot} className="dots-loader-dot size-1.5 rounded-full bg-gray-500" />
            ))}
          </span>
          <span className="gradient-ring rounded-xl px-3 py-1 text-sm">Gradient ring</span>
        </div>
      </Section>
      <div className="h-72" />
      <Modal isOpen={modal} onClose={() => setModal(false)} title="Settings" size="s">
        <p className="text-sm">A modal with a title, a close button and a padded scroller.</p>
      </Modal>
      <ShortcutsDialog isOpen={query.get("dialog") === "shortcuts"} onClose={() => {}} />
      <Toast />
    </div>
  )
}

startCaretTracking()
createRoot(document.getElementById("root")!).render(
  query.get("view") === "icons" ? (
    <IconSheet />
  ) : (
    <NotificationProvider>
      <Kit />
    </NotificationProvider>
  ),
)
document.documentElement.dataset.kit = "ready"
