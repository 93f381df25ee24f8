// The one place that looks at the user agent. Everything that differs by operating system (shortcut
// display, the title bar's room for macOS window controls, names in the About dialog) reads it here.

export type Os = "macos" | "windows" | "linux"

/** The operating system a user-agent text names. "Win" is matched in its own case so that "Darwin" is not Windows. */
export function detectOs(userAgent: string): Os {
  if (/mac|iphone|ipad/i.test(userAgent)) return "macos"
  if (userAgent.includes("Win")) return "windows"
  return "linux"
}

/** The operating system the page runs on. */
export const currentOs: Os = detectOs(typeof navigator === "undefined" ? "" : navigator.userAgent)

/** Whether the page runs on macOS (Command is the shortcut modifier there). */
export const isMac = currentOs === "macos"

const fileManagerNames: Readonly<Record<Os, string>> = { macos: "Finder", windows: "File Explorer", linux: "file manager" }
const osDisplayNames: Readonly<Record<Os, string>> = { macos: "macOS", windows: "Windows", linux: "Linux" }

/** The name of the system's file manager, as in "Reveal in Finder". */
export function fileManagerNameFor(os: Os): string {
  return fileManagerNames[os]
}

/** The system's name as the About dialog shows it. */
export function osDisplayNameFor(os: Os): string {
  return osDisplayNames[os]
}

export const fileManagerName = fileManagerNameFor(currentOs)
export const osDisplayName = osDisplayNameFor(currentOs)

/** Marks the root element with `data-os`, which the macOS-only rules of the stylesheet select on. */
export function setOsAttribute(): void {
  document.documentElement.dataset.os = currentOs
}
