// The front-end's one way to the backend: the Convex client's React bindings, under our own names.
import { ConvexAuthProvider, useAuthActions as useConvexAuthActions, useAuthToken as useConvexAuthToken } from "@convex-dev/auth/react"
import { ConvexReactClient, useAction, useConvex, useConvexAuth, useMutation, useQuery } from "convex/react"
import { useEffect, useState, type ReactNode } from "react"
import { hostSetting } from "../framework"

export { ConvexError as BackendError } from "convex/values"
export type { ConvexReactClient as BackendClient } from "convex/react"

// The hosted deployment; the program may name another (the local stand-in of the tests) through its
// "backendUrl" setting.
export const hostedDeploymentUrl = "https://vellora.convex.cloud"

/** The backend deployment address: the program's setting, trimmed and without a trailing "/", or the hosted one. */
export function backendDeploymentUrl(setting: unknown = hostSetting("backendUrl")): string {
  const value = (typeof setting === "string" ? setting : "").trim().replace(/\/+$/, "")
  return value === "" ? hostedDeploymentUrl : value
}

function isLoopback(address: string): boolean {
  try {
    const host = new URL(address).hostname
    return host === "127.0.0.1" || host === "localhost" || host === "[::1]"
  } catch {
    return false
  }
}

/** Makes the page's one client; the main module calls it once when it loads. */
export function createBackendClient(address: string = backendDeploymentUrl()): ConvexReactClient {
  // The client accepts only hosted addresses unless told otherwise; a loopback one is the local stand-in.
  return new ConvexReactClient(address, {
    skipConvexDeploymentUrlCheck: isLoopback(address),
  })
}

/**
 * Gives the tree the client and its sign-in; the tokens stay in the web view's local storage under the
 * deployment address, so a sign-in survives a restart.
 */
export function BackendAuthProvider({ client, children }: { readonly client: ConvexReactClient; readonly children: ReactNode }) {
  return <ConvexAuthProvider client={client}>{children}</ConvexAuthProvider>
}

/** A live query: undefined while loading, following every change; "skip" suspends it. */
export const useBackendQuery = useQuery
export const useBackendMutation = useMutation
export const useBackendAction = useAction
export const useBackendClient = useConvex
/** {isAuthenticated, isLoading}. */
export const useBackendAuth = useConvexAuth
/** {signIn(provider, parameters), signOut()}. */
export const useAuthActions = useConvexAuthActions
/** The current access token, or null. */
export const useAuthToken = useConvexAuthToken

/** How long a connection may take to open before the backend counts as unreachable. */
export const backendConnectWaitMs = 10_000

/**
 * While `active`: whether the backend is known to be unreachable, that is its connection is not open and
 * has failed twice or more, or has not opened within `backendConnectWaitMs` of becoming active. An open
 * connection makes it reachable again at once.
 */
export function useBackendUnreachable(active: boolean): boolean {
  const client = useConvex()
  const [unreachable, setUnreachable] = useState(false)
  useEffect(() => {
    if (!active) {
      setUnreachable(false)
      return
    }
    const since = Date.now()
    const check = () => {
      const { isWebSocketConnected, connectionRetries } = client.connectionState()
      setUnreachable(!isWebSocketConnected && (connectionRetries >= 2 || Date.now() - since >= backendConnectWaitMs))
    }
    check()
    const timer = setTimeout(check, backendConnectWaitMs)
    const unsubscribe = client.subscribeToConnectionState(check)
    return () => {
      clearTimeout(timer)
      unsubscribe()
    }
  }, [active, client])
  return unreachable
}
