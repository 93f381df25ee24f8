import { act, cleanup, render, screen } from "@testing-library/react"
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest"
import { forgetStores } from "./store"
import { installFakeStores, type FakeStores } from "./testing/fakeStores"
import { chooseTheme, loadInitialTheme, ThemeProvider, useTheme, type Theme } from "./theme"

afterEach(cleanup)

let stores: FakeStores | undefined

function preferDark(dark: boolean) {
  vi.stubGlobal("matchMedia", (query: string) => ({ matches: dark && query === "(prefers-color-scheme: dark)", media: query }))
}

beforeEach(() => forgetStores())
afterEach(() => {
  stores?.uninstall()
  stores = undefined
  vi.unstubAllGlobals()
  delete document.documentElement.dataset.theme
})

describe("chooseTheme", () => {
  it.each([
    ["light", false, "light"],
    ["light", true, "light"],
    ["dark", false, "dark"],
    ["dark", true, "dark"],
    ["sepia", false, "light"],
    ["sepia", true, "dark"],
    [undefined, false, "light"],
    [undefined, true, "dark"],
    ["DARK", false, "light"],
    [1, true, "dark"],
  ] as const)("stored %j with a dark system preference %s gives %s", (stored, dark, theme) => {
    expect(chooseTheme(stored, dark)).toBe(theme)
  })
})

describe("loadInitialTheme", () => {
  it.each([
    [{ theme: "dark" }, false, "dark"],
    [{ theme: "light" }, true, "light"],
    [{ theme: "sepia" }, true, "dark"],
    [{}, false, "light"],
  ] as const)("with settings %j and a dark preference %s starts %s", async (settings, dark, theme) => {
    preferDark(dark)
    stores = installFakeStores({ "settings.json": settings })
    await expect(loadInitialTheme()).resolves.toBe(theme)
    expect(document.documentElement.dataset.theme).toBe(theme)
  })

  it("follows the system outside the shell", async () => {
    preferDark(true)
    await expect(loadInitialTheme()).resolves.toBe("dark")
  })

  it("lets a failing read stop the boot", async () => {
    stores = installFakeStores()
    stores.fail("settings.json", "get", "unreadable")
    await expect(loadInitialTheme()).rejects.toBe("unreadable")
  })
})

function ThemeSwitch({ to }: { to: Theme }) {
  const { theme, setTheme } = useTheme()
  return <button onClick={() => setTheme(to)}>{theme}</button>
}

describe("ThemeProvider", () => {
  it("stores the starting theme when it mounts, so a system-derived theme is kept from then on", async () => {
    stores = installFakeStores({ "settings.json": { theme: "sepia" } })
    render(
      <ThemeProvider initialTheme="light">
        <ThemeSwitch to="dark" />
      </ThemeProvider>,
    )
    await vi.waitFor(() => expect(stores!.value("settings.json", "theme")).toBe("light"))
    expect(document.documentElement.dataset.theme).toBe("light")
  })

  it("applies and stores a theme that is set", async () => {
    stores = installFakeStores()
    render(
      <ThemeProvider initialTheme="light">
        <ThemeSwitch to="dark" />
      </ThemeProvider>,
    )
    await act(async () => screen.getByRole("button").click())
    expect(screen.getByRole("button").textContent).toBe("dark")
    expect(document.documentElement.dataset.theme).toBe("dark")
    await vi.waitFor(() => expect(stores!.value("settings.json", "theme")).toBe("dark"))
  })

  it("throws outside its provider", () => {
    vi.spyOn(console, "error").mockImplementation(() => {})
    expect(() => render(<ThemeSwitch to="dark" />)).toThrow("useTheme must be used within a ThemeProvider")
    vi.mocked(console.error).mockRestore()
  })
})
