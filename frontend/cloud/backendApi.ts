import type { AnyApi } from "convex/server"

// The symbol under which the Convex client looks up a reference's wire name.
const functionNameKey = Symbol.for("functionName")

/**
 * The wire name of a backend function: the module segments joined with "/", then ":" and the function's
 * name, so `helpers.r2.getUploadUrl` travels as "helpers/r2:getUploadUrl".
 */
export function wireName(segments: readonly string[]): string {
  if (segments.length < 2) {
    throw new Error(`A backend function is named by its module and its name, as in backendApi.users.viewer; got "${segments.join(".")}".`)
  }
  return `${segments.slice(0, -1).join("/")}:${segments[segments.length - 1]}`
}

function reference(segments: readonly string[]): unknown {
  return new Proxy(
    {},
    {
      get(_target, property) {
        if (property === functionNameKey) return wireName(segments)
        if (typeof property !== "string" || property === "then") return undefined
        return reference([...segments, property])
      },
    },
  )
}

/** References to the backend's functions: module names first and the function last, as in `backendApi.users.viewer`. */
export const backendApi = reference([]) as AnyApi
