import { createContext, useCallback, useContext, useEffect, useMemo, useState, type ReactNode } from "react"
import { getStore } from "./store"

export type Theme = "light" | "dark"

/** The stored theme when it is "light" or "dark"; anything else leaves the choice to the system preference. */
export function chooseTheme(stored: unknown, systemPrefersDark: boolean): Theme {
  if (stored === "light" || stored === "dark") return stored
  return systemPrefersDark ? "dark" : "light"
}

function systemPrefersDark(): boolean {
  return typeof window.matchMedia === "function" && window.matchMedia("(prefers-color-scheme: dark)").matches
}

/** Sets `data-theme` on the root element, which every dark rule of the stylesheet selects on. */
export function applyTheme(theme: Theme): void {
  document.documentElement.dataset.theme = theme
}

/**
 * The theme the page starts in, read from settings.json `theme` (outside the shell nothing is read),
 * applied to the root element before the first render. A failing read reaches the caller: the boot
 * stops and shows the start-failure overlay.
 */
export async function loadInitialTheme(): Promise<Theme> {
  const store = await getStore("settings.json")
  const theme = chooseTheme(store ? await store.get("theme") : undefined, systemPrefersDark())
  applyTheme(theme)
  return theme
}

// Not awaited by the provider: a failed write is an unhandled rejection, which the crash reporting hears.
async function storeTheme(theme: Theme): Promise<void> {
  const store = await getStore("settings.json")
  await store?.set("theme", theme)
}

export interface ThemeValue {
  readonly theme: Theme
  readonly setTheme: (theme: Theme) => void
}

const ThemeContext = createContext<ThemeValue | null>(null)
ThemeContext.displayName = "ThemeContext"

/**
 * Holds the theme. It applies and stores the theme when it mounts (so the first run stores the
 * system-derived one) and whenever it is set; a later change of the system preference changes nothing.
 */
export function ThemeProvider({ initialTheme, children }: { readonly initialTheme: Theme; readonly children?: ReactNode }) {
  const [theme, setThemeState] = useState(initialTheme)
  useEffect(() => {
    applyTheme(theme)
    void storeTheme(theme)
  }, [theme])
  const setTheme = useCallback((next: Theme) => setThemeState(next), [])
  const value = useMemo(() => ({ theme, setTheme }), [theme, setTheme])
  return <ThemeContext.Provider value={value}>{children}</ThemeContext.Provider>
}

export function useTheme(): ThemeValue {
  const value = useContext(ThemeContext)
  if (!value) throw new Error("useTheme must be used within a ThemeProvider")
  return value
}
