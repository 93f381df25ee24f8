import { createBackendClient } from "./backend"

/** The page's one backend client, made when the main module loads. */
export const backendClient = createBackendClient()
