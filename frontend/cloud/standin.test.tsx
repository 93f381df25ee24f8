// The real Convex client and sign-in library against the local stand-in of the backend, over a real
// WebSocket and real HTTP on 127.0.0.1: what the adapter sends is what a deployment would receive.
import { act, render, screen, waitFor } from "@testing-library/react"
import { afterAll, beforeAll, describe, expect, it } from "vitest"
// @ts-expect-error: a plain module of the test tools, without types
import { emailSignInCode, startBackendStandIn } from "../../tests/backend_standin/standin.mjs"
import { BackendAuthProvider, BackendError, createBackendClient, useAuthActions, useBackendAuth, useBackendClient, useBackendQuery } from "./backend"
import { backendApi } from "./backendApi"

interface StandIn {
  url: string
  close(): Promise<void>
  state: { calls: { name: string; args: unknown }[]; projects: Map<string, { name: string }> }
  ensureUser(email: string, name?: string): { _id: string }
  signInCode(user: { _id: string }): string
}

let standIn: StandIn
beforeAll(async () => {
  standIn = (await startBackendStandIn()) as StandIn
})
afterAll(() => standIn.close())

type Actions = ReturnType<typeof useAuthActions>
type Client = ReturnType<typeof useBackendClient>

function Probe({ expose }: { readonly expose: (actions: Actions, client: Client) => void }) {
  const { isAuthenticated, isLoading } = useBackendAuth()
  const viewer = useBackendQuery(backendApi.users.viewer, isAuthenticated ? {} : "skip") as { name: string } | null | undefined
  const relayUrl = useBackendQuery(backendApi.authRelay.relayUrl, {}) as string | undefined
  expose(useAuthActions(), useBackendClient())
  return (
    <div>
      <p data-testid="auth">{isLoading ? "loading" : isAuthenticated ? "in" : "out"}</p>
      <p data-testid="viewer">{viewer === undefined ? "…" : (viewer?.name ?? "none")}</p>
      <p data-testid="relay">{relayUrl ?? "…"}</p>
    </div>
  )
}

function mount() {
  const client = createBackendClient(standIn.url)
  const handles: { actions?: Actions; client?: Client } = {}
  function App() {
    return (
      <BackendAuthProvider client={client}>
        <Probe
          expose={(actions, backend) => {
            handles.actions = actions
            handles.client = backend
          }}
        />
      </BackendAuthProvider>
    )
  }
  const view = render(<App />)
  return { client, handles, view }
}

describe("the backend client against the stand-in", () => {
  it("signs in by e-mail code, follows live queries through mutations, keeps the tokens and signs out", async () => {
    localStorage.clear()
    const { client, handles, view } = mount()
    await waitFor(() => expect(screen.getByTestId("auth").textContent).toBe("out"))
    await waitFor(() => expect(screen.getByTestId("relay").textContent).toBe(`${standIn.url}/relay`))

    await act(async () => {
      await handles.actions!.signIn("email-otp", { email: "ada@example.com" })
    })
    await expect(handles.actions!.signIn("email-otp", { email: "ada@example.com", code: "000000" })).rejects.toThrow(BackendError)
    await act(async () => {
      await handles.actions!.signIn("email-otp", { email: "ada@example.com" })
      await handles.actions!.signIn("email-otp", { email: "ada@example.com", code: emailSignInCode })
    })
    await waitFor(() => expect(screen.getByTestId("auth").textContent).toBe("in"))
    await waitFor(() => expect(screen.getByTestId("viewer").textContent).toBe(""))

    // A mutation resolves once its change has reached the live query.
    await act(async () => {
      await handles.client!.mutation(backendApi.users.updateProfile, { name: "Ada", avatar: null })
    })
    expect(screen.getByTestId("viewer").textContent).toBe("Ada")
    const id = await handles.client!.mutation(backendApi.projects.openProject, { name: "Essay" })
    expect(await handles.client!.mutation(backendApi.projects.openProject, { projectId: id, name: "Essay" })).toBe(id)
    const failure = await handles.client!.mutation(backendApi.userRequests.createRequest, { type: "nonsense", message: "", attachments: [] }).catch((error: unknown) => error)
    expect(failure).toBeInstanceOf(BackendError)
    expect((failure as InstanceType<typeof BackendError>).data).toBe('Unknown request type "nonsense"')

    const stored = Object.keys(localStorage).filter((key) => key.startsWith("__convexAuth"))
    expect(stored.sort()).toEqual([`__convexAuthJWT_${standIn.url.replace(/[^a-zA-Z0-9]/g, "")}`, `__convexAuthRefreshToken_${standIn.url.replace(/[^a-zA-Z0-9]/g, "")}`])
    view.unmount()
    await client.close()

    // A new client on the kept tokens is signed in again, then signs out.
    const again = mount()
    await waitFor(() => expect(screen.getByTestId("viewer").textContent).toBe("Ada"))
    await act(async () => {
      await again.handles.actions!.signOut()
    })
    await waitFor(() => expect(screen.getByTestId("auth").textContent).toBe("out"))
    expect(Object.keys(localStorage).filter((key) => key.startsWith("__convexAuth"))).toEqual([])
    again.view.unmount()
    await again.client.close()
    expect(standIn.state.calls.map(({ name }) => name)).toContain("auth:signOut")
  })

  it("takes a one-time code from the page address, as the test route hands it out", async () => {
    localStorage.clear()
    const code = standIn.signInCode(standIn.ensureUser("grace@example.com", "Grace"))
    window.history.replaceState({}, "", `/?code=${code}`)
    const { client, view } = mount()
    await waitFor(() => expect(screen.getByTestId("viewer").textContent).toBe("Grace"))
    expect(window.location.search).toBe("")
    view.unmount()
    await client.close()
  })
})
