// The last-resort report of errors nothing else caught: a plain element styled inline, so it shows
// even when the stylesheet or React never came up.
import type { CrashRecord } from "./crash"

/** "start": the page failed before its first render; "corner": a development build reports a later error. */
export type CrashOverlayForm = "start" | "corner"

interface Overlay {
  readonly element: HTMLElement
  readonly list: HTMLElement
  readonly records: CrashRecord[]
}

let overlay: Overlay | null = null

function styled<K extends keyof HTMLElementTagNameMap>(tag: K, style: Partial<CSSStyleDeclaration>, text?: string): HTMLElementTagNameMap[K] {
  const element = document.createElement(tag)
  Object.assign(element.style, style)
  if (text !== undefined) element.textContent = text
  return element
}

function button(label: string, onClick: (button: HTMLButtonElement) => void, quiet = false): HTMLButtonElement {
  const element = styled("button", {
    font: "500 12px ui-sans-serif, system-ui, sans-serif",
    padding: "6px 12px",
    borderRadius: "6px",
    border: quiet ? "none" : "1px solid #d4d4d4",
    background: quiet ? "transparent" : "#fff",
    color: quiet ? "#666" : "#1a1a1a",
    cursor: "pointer",
  }, label)
  element.type = "button"
  element.addEventListener("click", () => onClick(element))
  return element
}

/** The records' text as "Copy details" puts it on the clipboard. */
export function crashDetailsText(records: readonly CrashRecord[]): string {
  return records.map((record) => (record.detail ? `${record.title}\n${record.detail}` : record.title)).join("\n\n")
}

function create(form: CrashOverlayForm): Overlay {
  const element = styled("div", {
    position: "fixed",
    zIndex: "2147483647",
    font: "13px/1.5 ui-monospace, SFMono-Regular, Menlo, monospace",
    color: "#1a1a1a",
    background: "#fff",
    border: "1px solid #e5484d",
    borderRadius: "10px",
    boxShadow: "0 10px 40px rgba(0,0,0,.18)",
    padding: "16px 18px",
    overflow: "auto",
    whiteSpace: "pre-wrap",
    overflowWrap: "anywhere",
    boxSizing: "border-box",
    ...(form === "start" ? { inset: "24px" } : { right: "16px", bottom: "16px", maxWidth: "min(560px, 90vw)", maxHeight: "45vh" }),
  })
  element.setAttribute("role", "alert")
  element.dataset.crashOverlay = form
  const heading = styled("div", { font: "600 14px/1.4 ui-sans-serif, system-ui, sans-serif", color: "#e5484d", marginBottom: "10px" }, form === "start" ? "The app failed to start" : "Something went wrong")
  const list = styled("div", {})
  const buttons = styled("div", { display: "flex", gap: "8px", marginTop: "14px", whiteSpace: "normal" })
  const records: CrashRecord[] = []
  buttons.append(
    button("Reload", () => location.reload()),
    button("Copy details", (self) => {
      navigator.clipboard?.writeText(crashDetailsText(records)).then(
        () => (self.textContent = "Copied"),
        (error: unknown) => console.error("Copy failed:", error),
      )
    }),
  )
  if (form === "corner") buttons.append(button("Dismiss", () => element.remove(), true))
  element.append(heading, list, buttons)
  return { element, list, records }
}

/**
 * Adds a record to the overlay, creating the overlay on first use. A dismissed overlay comes back
 * with the next record, so no error goes unseen.
 */
export function showCrashOverlay(form: CrashOverlayForm, record: CrashRecord): void {
  overlay ??= create(form)
  overlay.records.push(record)
  const entry = styled("div", { marginBottom: "10px" })
  entry.append(styled("div", { fontWeight: "600" }, record.title))
  if (record.detail) entry.append(styled("div", { color: "#666", fontSize: "12px" }, record.detail))
  overlay.list.append(entry)
  if (!overlay.element.isConnected) document.body.append(overlay.element)
}

/** Removes the overlay and forgets it. @internal */
export function removeCrashOverlay(): void {
  overlay?.element.remove()
  overlay = null
}
