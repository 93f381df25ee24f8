import { createContext, useContext, useEffect, useMemo, useState, type ReactNode } from "react"
import { getStore } from "../shell/store"
import { useBackendAuth, useBackendMutation, useBackendQuery } from "./backend"
import { backendApi } from "./backendApi"

/** The signed-in user as `users.viewer` gives it, kept in "user.json" `cached-user`. */
export interface CachedUser {
  readonly _id: string
  readonly name: string
  readonly email: string
  readonly avatar: string | null
  readonly avatarColorIndex: number
}

/** The five fields of a user record, or null when the value is none. */
export function toCachedUser(value: unknown): CachedUser | null {
  if (typeof value !== "object" || value === null || Array.isArray(value)) return null
  const record = value as Record<string, unknown>
  if (typeof record._id !== "string") return null
  return {
    _id: record._id,
    name: typeof record.name === "string" ? record.name : "",
    email: typeof record.email === "string" ? record.email : "",
    avatar: typeof record.avatar === "string" ? record.avatar : null,
    avatarColorIndex: typeof record.avatarColorIndex === "number" ? record.avatarColorIndex : 0,
  }
}

function sameUser(a: CachedUser | null, b: CachedUser | null): boolean {
  if (a === null || b === null) return a === b
  return a._id === b._id && a.name === b.name && a.email === b.email && a.avatar === b.avatar && a.avatarColorIndex === b.avatarColorIndex
}

// Writes go one after another, so the file ends with the last value set.
let cacheWrites: Promise<void> = Promise.resolve()

function writeCachedUser(user: CachedUser | null): Promise<void> {
  cacheWrites = cacheWrites.then(async () => {
    try {
      const store = await getStore("user.json")
      if (!store) return
      if (user) await store.set("cached-user", user)
      else await store.delete("cached-user")
    } catch (error) {
      console.warn("Couldn't keep the signed-in user in user.json:", error)
    }
  })
  return cacheWrites
}

/** The time zone the web view's date formatting reports. */
function timeZone(): string {
  return Intl.DateTimeFormat().resolvedOptions().timeZone
}

const UserContext = createContext<CachedUser | null>(null)

/** Provides the current user: the cached account at once, then what the backend says. */
export function UserProvider({ initialUser, children }: { readonly initialUser: unknown; readonly children: ReactNode }) {
  const { isAuthenticated, isLoading } = useBackendAuth()
  const [user, setUser] = useState<CachedUser | null>(() => toCachedUser(initialUser))
  const viewer: unknown = useBackendQuery(backendApi.users.viewer, isAuthenticated ? {} : "skip")
  const touchLastActivity = useBackendMutation(backendApi.users.touchUserLastActivity)

  useEffect(() => {
    if (viewer === undefined) return
    const next = toCachedUser(viewer)
    setUser((previous) => (sameUser(previous, next) ? previous : next))
    void writeCachedUser(next)
  }, [viewer])

  useEffect(() => {
    if (isLoading || isAuthenticated) return
    setUser(null)
    void writeCachedUser(null)
  }, [isAuthenticated, isLoading])

  useEffect(() => {
    if (!isAuthenticated) return
    touchLastActivity({ timezone: timeZone() }).catch(() => {})
    // Once each time the sign-in turns on; the mutation's identity does not matter.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [isAuthenticated])

  return <UserContext.Provider value={user}>{children}</UserContext.Provider>
}

export function useCurrentUser(): CachedUser | null {
  return useContext(UserContext)
}

export function useUserRole(): {
  readonly user: CachedUser | null
  readonly isVisitor: boolean
  readonly isUser: boolean
} {
  const user = useCurrentUser()
  return useMemo(() => ({ user, isVisitor: user === null, isUser: user !== null }), [user])
}

/** Waits for the pending writes of "cached-user". @internal */
export function cachedUserWritten(): Promise<void> {
  return cacheWrites
}
