import { act, cleanup, fireEvent, render, screen, waitFor } from "@testing-library/react"
import userEvent from "@testing-library/user-event"
import { useState } from "react"
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest"
import { getFunctionName } from "convex/server"
import { provideResizeObserver } from "../shell/testing/layout"
import { CodeInput } from "./CodeInput"

provideResizeObserver()
afterEach(cleanup)

describe("CodeInput", () => {
  function Harness({ initial = "", onComplete = () => {} }: { readonly initial?: string; readonly onComplete?: (value: string) => void }) {
    const [value, setValue] = useState(initial)
    return (
      <>
        <CodeInput value={value} onChange={setValue} onComplete={onComplete} name="code" />
        <output data-testid="value">{value}</output>
      </>
    )
  }
  const box = (index: number) => screen.getByLabelText(`Digit ${index + 1}`) as HTMLInputElement
  const value = () => screen.getByTestId("value").textContent

  it("spreads a pasted code over every box from the first, whichever box took it, and completes", async () => {
    const onComplete = vi.fn()
    render(<Harness onComplete={onComplete} />)
    fireEvent.paste(box(2), { clipboardData: { getData: () => "12 34-56" } })
    expect(value()).toBe("123456")
    expect([0, 1, 2, 3, 4, 5].map((index) => box(index).value).join("")).toBe("123456")
    expect(document.activeElement).toBe(box(5))
    expect(onComplete).toHaveBeenCalledWith("123456")
    expect(box(2).name).toBe("code-2")
  })

  it("takes digits only, moves on after each, and lets a cleared box close the gap", async () => {
    const user = userEvent.setup()
    render(<Harness />)
    await user.click(box(0))
    await user.keyboard("a")
    expect(value()).toBe("")
    expect(document.activeElement).toBe(box(0))
    await user.keyboard("12")
    expect(value()).toBe("12")
    expect(document.activeElement).toBe(box(2))
  })

  it("clearing the second box of a full code drops its digit", async () => {
    const user = userEvent.setup()
    render(<Harness initial="123456" />)
    await user.clear(box(1))
    expect(value()).toBe("13456")
  })

  it("Backspace in an empty box clears the one before and moves there; arrows and Home/End move", async () => {
    const user = userEvent.setup()
    render(<Harness initial="123" />)
    await user.click(box(3))
    await user.keyboard("{Backspace}")
    expect(value()).toBe("12")
    expect(document.activeElement).toBe(box(2))
    await user.keyboard("{ArrowLeft}")
    expect(document.activeElement).toBe(box(1))
    await user.keyboard("{End}")
    expect(document.activeElement).toBe(box(5))
    await user.keyboard("{ArrowRight}")
    expect(document.activeElement).toBe(box(5))
    await user.keyboard("{Home}{Backspace}")
    expect(value()).toBe("2")
    expect(document.activeElement).toBe(box(0))
  })

  it("focuses the first empty box when first shown", () => {
    render(<Harness initial="12" />)
    expect(document.activeElement).toBe(box(2))
  })
})

// The sign-in dialog over the backend seam, answered from memory.
const backend = vi.hoisted(() => ({
  auth: { isAuthenticated: false, isLoading: false },
  signIn: vi.fn(),
  queries: {} as Record<string, unknown>,
  mutations: [] as [string, unknown][],
  listeners: new Set<() => void>(),
  version: 0,
  unreachable: false,
}))
vi.mock("./backend", async () => {
  const { useSyncExternalStore } = await import("react")
  const subscribe = (listener: () => void) => {
    backend.listeners.add(listener)
    return () => backend.listeners.delete(listener)
  }
  const useVersion = () => useSyncExternalStore(subscribe, () => backend.version)
  return {
    useBackendAuth: () => {
      useVersion()
      return backend.auth
    },
    useAuthActions: () => ({ signIn: backend.signIn, signOut: vi.fn() }),
    useBackendUnreachable: (active: boolean) => {
      useVersion()
      return active && backend.unreachable
    },
    useBackendQuery: (reference: unknown, args: unknown) => {
      useVersion()
      if (args === "skip") return undefined
      const name = getFunctionName(reference as never)
      const value = backend.queries[name]
      return typeof value === "function" ? (value as (args: unknown) => unknown)(args) : value
    },
    useBackendMutation: (reference: unknown) => (args: unknown) => {
      backend.mutations.push([getFunctionName(reference as never), args])
      return Promise.resolve(null)
    },
  }
})
vi.mock("../framework", async (original) => ({ ...(await original<typeof import("../framework")>()), opener: { openUrl: vi.fn(async () => {}) } }))
const notifications = vi.hoisted(() => [] as string[])
vi.mock("../shell/notification", () => ({ useNotification: () => ({ showNotification: (_type: string, title: string) => notifications.push(title) }) }))
const { SignInDialog } = await import("./SignInDialog")
const { opener } = await import("../framework")

function changed(update: () => void) {
  update()
  backend.version += 1
  act(() => backend.listeners.forEach((listener) => listener()))
}

describe("SignInDialog", () => {
  beforeEach(() => {
    backend.auth = { isAuthenticated: false, isLoading: false }
    backend.signIn.mockReset()
    backend.queries = { "authRelay:relayUrl": "https://relay.example/relay", "authRelay:getRelayedCode": "" }
    backend.mutations = []
    backend.unreachable = false
    notifications.length = 0
  })
  afterEach(() => vi.clearAllMocks())

  function Host({ open: initiallyOpen = true }: { readonly open?: boolean }) {
    const [open, setOpen] = useState(initiallyOpen)
    return (
      <>
        <button onClick={() => setOpen(true)}>open</button>
        <SignInDialog isOpen={open} onClose={() => setOpen(false)} />
      </>
    )
  }

  it("sends the e-mail code, turns red on a refused code and clears the red on typing", async () => {
    const user = userEvent.setup()
    backend.signIn.mockImplementation(async (_provider: string, params: { code?: string }) => {
      if (params.code === "111111") throw new Error("refused")
      return { signingIn: params.code !== undefined }
    })
    render(<Host />)
    await user.type(await screen.findByPlaceholderText("you@example.com"), "ada@example.com")
    await user.click(screen.getByRole("button", { name: "Continue with email" }))
    await screen.findByText("Check your email")
    expect(backend.signIn).toHaveBeenCalledWith("email-otp", { email: "ada@example.com" })
    const submit = screen.getByRole("button", { name: "Continue with email" }) as HTMLButtonElement
    expect(submit.disabled).toBe(true)
    await user.keyboard("111111")
    await waitFor(() => expect(notifications).toEqual(["That code didn't work. Check it and try again."]))
    expect(screen.getByLabelText("Digit 1").getAttribute("aria-invalid")).toBe("true")
    await user.click(screen.getByLabelText("Digit 6"))
    await user.keyboard("{Backspace}")
    expect(screen.getByLabelText("Digit 1").getAttribute("aria-invalid")).toBeNull()
  })

  it("says so once the backend is unreachable: no wait for a relay address that never loads, no e-mail spinner", async () => {
    const user = userEvent.setup()
    backend.queries = {}
    backend.signIn.mockImplementation(() => new Promise(() => {}))
    render(<Host />)
    expect(screen.getByRole("button", { name: "Waiting for browser…" })).toBeTruthy()
    await user.type(screen.getByPlaceholderText("you@example.com"), "ada@example.com")
    await user.click(screen.getByRole("button", { name: "Continue with email" }))
    expect(screen.getByRole("button", { name: "Continue with email" }).getAttribute("aria-busy")).toBe("true")

    changed(() => (backend.unreachable = true))
    expect(screen.getByRole("alert").textContent).toBe("Can't reach the Vellora service. Check your connection.")
    const google = screen.getByRole("button", { name: "Continue with Google" }) as HTMLButtonElement
    expect(google.disabled).toBe(true)
    const email = screen.getByRole("button", { name: "Continue with email" })
    expect(email.getAttribute("aria-busy")).toBeNull()
    await user.click(email)
    expect(backend.signIn).toHaveBeenCalledTimes(1)
    expect(screen.getByRole("button", { name: "Continue with email" }).getAttribute("aria-busy")).toBeNull()

    // Reachable again, the alert goes and sign-in works as before.
    changed(() => {
      backend.unreachable = false
      backend.queries = { "authRelay:relayUrl": "https://relay.example/relay" }
    })
    expect(screen.queryByRole("alert")).toBeNull()
    expect(screen.getByRole("button", { name: "Continue with Google" })).toBeTruthy()
  })

  it("gives up on an e-mail step the backend does not answer within 30 seconds", async () => {
    vi.useFakeTimers({ shouldAdvanceTime: true })
    try {
      backend.signIn.mockImplementation(() => new Promise(() => {}))
      render(<Host />)
      fireEvent.change(screen.getByPlaceholderText("you@example.com"), { target: { value: "ada@example.com" } })
      fireEvent.click(screen.getByRole("button", { name: "Continue with email" }))
      await act(() => vi.advanceTimersByTimeAsync(29_000))
      expect(notifications).toEqual([])
      await act(() => vi.advanceTimersByTimeAsync(1_000))
      expect(notifications).toEqual(["Couldn't send a code to that email. Try again."])
      expect(screen.getByRole("button", { name: "Continue with email" }).getAttribute("aria-busy")).toBeNull()
    } finally {
      vi.useRealTimers()
    }
  })

  it("puts the product back after a failing Google start and tells the user", async () => {
    const user = userEvent.setup()
    let productDuringCall: string | undefined
    backend.signIn.mockImplementation(async () => {
      productDuringCall = navigator.product
      throw new Error("offline")
    })
    const before = navigator.product
    render(<Host />)
    await user.click(await screen.findByRole("button", { name: "Continue with Google" }))
    await waitFor(() => expect(notifications).toEqual(["Couldn't start Google sign-in. Try again."]))
    expect(productDuringCall).toBe("ReactNative")
    expect(navigator.product).toBe(before)
    expect(Object.getOwnPropertyDescriptor(navigator, "product")).toBeUndefined()
  })

  it("finishes a browser sign-in whose code arrives after the dialog was closed, and consumes the slot", async () => {
    const user = userEvent.setup()
    backend.signIn.mockImplementation(async (_provider: string, params: { redirectTo?: string; code?: string }) =>
      params.redirectTo ? { signingIn: false, redirect: new URL("https://accounts.example/choose") } : { signingIn: true },
    )
    render(<Host />)
    await user.click(await screen.findByRole("button", { name: "Continue with Google" }))
    await waitFor(() => expect(opener.openUrl).toHaveBeenCalledWith("https://accounts.example/choose"))
    const redirectTo = backend.signIn.mock.calls[0][1].redirectTo as string
    const nonce = new URL(redirectTo).searchParams.get("nonce")!
    expect(redirectTo).toBe(`https://relay.example/relay?nonce=${nonce}`)
    expect(nonce).toMatch(/^[0-9a-f-]{36}$/)
    expect(screen.getByRole("button", { name: "Waiting for browser…" })).toBeTruthy()

    await user.keyboard("{Escape}")
    changed(() => {
      backend.queries["authRelay:getRelayedCode"] = ({ nonce: asked }: { nonce: string }) => (asked === nonce ? "relayed-code" : "")
    })
    await waitFor(() => expect(backend.signIn).toHaveBeenCalledWith("google", { code: "relayed-code" }))
    await waitFor(() => expect(backend.mutations).toEqual([["authRelay:consumeRelay", { nonce }]]))
    changed(() => {
      backend.auth = { isAuthenticated: true, isLoading: false }
    })
    await waitFor(() => expect(screen.queryByText("Login or sign up")).toBeNull())
    // Opening it again while signed in closes it at once.
    await user.click(screen.getByRole("button", { name: "open" }))
    await waitFor(() => expect(screen.queryByText("Login or sign up")).toBeNull())
  })

  it("a relayed code that fails leaves the Google button usable and the slot consumed", async () => {
    const user = userEvent.setup()
    backend.signIn.mockImplementation(async (_provider: string, params: { redirectTo?: string }) => {
      if (params.redirectTo) return { signingIn: false, redirect: new URL("https://accounts.example/choose") }
      throw new Error("bad code")
    })
    render(<Host />)
    await user.click(await screen.findByRole("button", { name: "Continue with Google" }))
    await waitFor(() => expect(opener.openUrl).toHaveBeenCalled())
    changed(() => {
      backend.queries["authRelay:getRelayedCode"] = "relayed-code"
    })
    await waitFor(() => expect(notifications).toEqual(["Couldn't complete Google sign-in. Try again."]))
    await waitFor(() => expect(backend.mutations.map(([name]) => name)).toEqual(["authRelay:consumeRelay"]))
    expect((screen.getByRole("button", { name: "Continue with Google" }) as HTMLButtonElement).disabled).toBe(false)
  })
})
