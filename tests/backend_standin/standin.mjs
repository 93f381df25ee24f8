// A local stand-in of the hosted backend, for tests and local runs: one loopback HTTP server that speaks
// the part of the Convex client's WebSocket sync protocol the program uses (connect, query sets with live
// updates, mutations, actions, authentication), the client's HTTP function routes, the upload and
// "/ai/inline" routes, and a few "/test/" routes through which a test signs a user in and reads what the
// program sent. The backend functions work on an in-memory store.
import { createHmac, randomBytes } from "node:crypto"
import { createServer } from "node:http"
import { acceptWebSocket } from "./websocket.mjs"

/** The code that e-mail sign-in accepts. */
export const emailSignInCode = "424242"

const maxBodyBytes = 64 * 1024 * 1024
const pingIntervalMs = 15_000

/** An application error: the client raises it as its backend error type with `data`. */
export class StandInError extends Error {
  constructor(data) {
    super(typeof data === "string" ? data : "Application error")
    this.data = data
  }
}

const base64url = (value) => Buffer.from(value).toString("base64url")

// A u64 as the protocol writes timestamps: eight little-endian bytes in base64.
function encodeTimestamp(value) {
  const bytes = Buffer.alloc(8)
  bytes.writeBigUInt64LE(BigInt(value))
  return bytes.toString("base64")
}

function readBody(request) {
  return new Promise((resolve, reject) => {
    const chunks = []
    let size = 0
    request.on("data", (chunk) => {
      size += chunk.length
      if (size > maxBodyBytes) {
        reject(new Error("body too large"))
        request.destroy()
        return
      }
      chunks.push(chunk)
    })
    request.on("end", () => resolve(Buffer.concat(chunks)))
    request.on("error", reject)
  })
}

/**
 * Starts the stand-in on 127.0.0.1 at a free port. It stops by itself after `lifetimeMs`.
 * Answers {url, state, close(), signInCode(user)}.
 */
export async function startBackendStandIn({ lifetimeMs = 30 * 60_000, tokenLifetimeSeconds = 3600, log = () => {} } = {}) {
  const secret = randomBytes(32)
  let url = ""
  let clock = 1 // the backend's timestamp, advanced by every change
  let counter = 0
  const nextId = (table) => `${table}_${++counter}`

  const state = {
    users: new Map(), // id → {_id, name, email, avatar, avatarColorIndex}
    sessions: new Map(), // id → {userId, refreshTokens: Set}
    signInCodes: new Map(), // one-time code → user id
    emailCodes: new Map(), // e-mail → code sent
    relayCodes: new Map(), // nonce → code
    googleSignIns: [], // {redirectTo, nonce}
    projects: new Map(), // id → {userId, name}
    uploads: new Map(), // name → {bytes, contentType, cacheControl}
    publicDocs: new Map(), // docId → {userId, name, content, pageStyle, syncs}
    calls: [], // {name, args, userId} of every mutation and action
    inlineEvents: [{ type: "edits", edits: [] }], // what "/ai/inline" plays
    models: [{ id: "standin-model", name: "Stand-in Model", provider: "standin", providerIcon: "", description: "The local stand-in's model", isDefault: true, isFavorite: false }],
  }

  function userByEmail(email) {
    for (const user of state.users.values()) if (user.email === email) return user
    return null
  }

  function ensureUser(email, name = "") {
    const known = userByEmail(email)
    if (known) return known
    const user = { _id: nextId("users"), name, email, avatar: null, avatarColorIndex: state.users.size % 8 }
    state.users.set(user._id, user)
    return user
  }

  function signInCode(user) {
    const code = randomBytes(12).toString("hex")
    state.signInCodes.set(code, user._id)
    return code
  }

  // Tokens as the auth library keeps them: a signed JWT naming user and session, and a refresh token.
  function issueTokens(userId, sessionId = nextId("sessions")) {
    const session = state.sessions.get(sessionId) ?? { userId, refreshTokens: new Set() }
    state.sessions.set(sessionId, session)
    const now = Math.floor(Date.now() / 1000)
    const head = base64url(JSON.stringify({ alg: "HS256", typ: "JWT" }))
    const body = base64url(JSON.stringify({ sub: `${userId}|${sessionId}`, iat: now, exp: now + tokenLifetimeSeconds, iss: url, aud: "convex" }))
    const signature = createHmac("sha256", secret).update(`${head}.${body}`).digest("base64url")
    const refreshToken = `${sessionId}|${randomBytes(16).toString("hex")}`
    session.refreshTokens.add(refreshToken)
    return { token: `${head}.${body}.${signature}`, refreshToken }
  }

  /** The identity of a token: {userId, sessionId}, or a reason why it is none. */
  function verifyToken(token) {
    const parts = typeof token === "string" ? token.split(".") : []
    if (parts.length !== 3) return { error: "The token is not a JWT" }
    const expected = createHmac("sha256", secret).update(`${parts[0]}.${parts[1]}`).digest("base64url")
    if (expected !== parts[2]) return { error: "The token's signature is not the stand-in's" }
    let claims
    try {
      claims = JSON.parse(Buffer.from(parts[1], "base64url").toString("utf8"))
    } catch {
      return { error: "The token's claims are unreadable" }
    }
    if (typeof claims.exp !== "number" || claims.exp * 1000 <= Date.now()) return { error: "Token expired" }
    const [userId, sessionId] = String(claims.sub).split("|")
    const session = state.sessions.get(sessionId)
    if (!session || session.userId !== userId || !state.users.has(userId)) return { error: "The token's session has ended" }
    return { userId, sessionId }
  }

  function requireUser(context) {
    if (!context.userId) throw new StandInError("Not signed in")
    return state.users.get(context.userId)
  }

  // The signed-in user's published copy, or null.
  function ownCopy(docId, context) {
    const copy = state.publicDocs.get(String(docId))
    return copy && copy.userId === context.userId ? copy : null
  }

  function uploadAddresses(fileName, fileType) {
    const name = `${nextId("file")}-${String(fileName ?? "file").replace(/[^A-Za-z0-9._-]/g, "_")}`
    return { uploadUrl: `${url}/upload/${name}`, publicUrl: `${url}/files/${name}`, cacheControl: "public, max-age=31536000", fileType }
  }

  // The backend functions by wire name. Each takes the arguments object and {userId, sessionId}.
  const queries = {
    "users:viewer": (_args, context) => (context.userId ? (state.users.get(context.userId) ?? null) : null),
    "authRelay:relayUrl": () => `${url}/relay`,
    "authRelay:getRelayedCode": ({ nonce }) => state.relayCodes.get(nonce) ?? "",
    "ai/models:listModels": () => state.models,
    "publicDocs:getMyDoc": ({ docId }, context) => {
      const copy = ownCopy(docId, context)
      return copy ? { docId, name: copy.name, pageStyle: copy.pageStyle } : null
    },
  }
  const mutations = {
    "users:touchUserLastActivity": (_args, context) => {
      requireUser(context)
      return null
    },
    "users:updateProfile": ({ name, avatar }, context) => {
      const user = requireUser(context)
      state.users.set(user._id, { ...user, name: String(name ?? ""), avatar: typeof avatar === "string" ? avatar : null })
      return null
    },
    "projects:openProject": ({ projectId, name }, context) => {
      requireUser(context)
      const known = projectId === undefined ? undefined : state.projects.get(projectId)
      if (known && known.userId === context.userId) {
        known.name = name
        return projectId
      }
      const id = nextId("projects")
      state.projects.set(id, { userId: context.userId, name })
      return id
    },
    "authRelay:consumeRelay": ({ nonce }) => {
      state.relayCodes.delete(nonce)
      return null
    },
    "userRequests:createRequest": ({ type }) => {
      if (type !== "report_issue" && type !== "request_feature") throw new StandInError(`Unknown request type "${type}"`)
      return null
    },
    "ai/inlineMode/mutations:startInline": (_args, context) => {
      requireUser(context)
      return { assistantMessageId: nextId("messages") }
    },
    "ai/inlineMode/mutations:stopInline": (_args, context) => {
      requireUser(context)
      return null
    },
    // A published copy: a docId the user owns is updated, anything else makes a new copy.
    "publicDocs:publishDoc": ({ docId, name, content }, context) => {
      requireUser(context)
      const known = docId === undefined ? null : ownCopy(docId, context)
      if (known) {
        Object.assign(known, { name, content, syncs: known.syncs + 1 })
        return { docId }
      }
      const id = nextId("doc")
      state.publicDocs.set(id, { userId: context.userId, name, content, pageStyle: null, syncs: 1 })
      return { docId: id }
    },
    "publicDocs:unpublishDoc": ({ docId }, context) => {
      requireUser(context)
      if (ownCopy(docId, context)) state.publicDocs.delete(docId)
      return null
    },
    "publicDocs:syncDoc": ({ docId, name, content }, context) => {
      requireUser(context)
      const copy = ownCopy(docId, context)
      if (!copy) return "unpublished"
      Object.assign(copy, { name, content, syncs: copy.syncs + 1 })
      return null
    },
    "publicDocs:setPageStyle": ({ docId, pageStyle }, context) => {
      requireUser(context)
      const copy = ownCopy(docId, context)
      if (!copy) throw new StandInError("No such published document")
      copy.pageStyle = pageStyle
      return null
    },
    "userPreferences:recordUsageReasons": ({ usageReasons }) => {
      if (!Array.isArray(usageReasons)) throw new StandInError("usageReasons must be a list")
      return null
    },
  }
  const actions = {
    "auth:signIn": (args, context) => signIn(args, context),
    "auth:signOut": (_args, context) => {
      if (context.sessionId) state.sessions.delete(context.sessionId)
      return null
    },
    "helpers/r2:getUploadUrl": ({ fileName, fileType }, context) => {
      requireUser(context)
      return uploadAddresses(fileName, fileType)
    },
    "publicDocs:getImageUploadUrl": ({ docId, fileType }, context) => {
      requireUser(context)
      if (!ownCopy(docId, context)) throw new StandInError("No such published document")
      return uploadAddresses(`image.${String(fileType ?? "").split("/").pop()}`, fileType)
    },
    "helpers/r2:deleteUploads": ({ urls }) => {
      for (const address of Array.isArray(urls) ? urls : []) state.uploads.delete(String(address).split("/").pop())
      return null
    },
  }

  function signIn({ provider, params = {}, refreshToken }) {
    if (refreshToken !== undefined) {
      const sessionId = String(refreshToken).split("|")[0]
      const session = state.sessions.get(sessionId)
      if (!session || !session.refreshTokens.has(refreshToken)) return { tokens: null }
      return { tokens: issueTokens(session.userId, sessionId) }
    }
    if (provider === "email-otp") {
      const email = String(params.email ?? "")
      if (params.code === undefined) {
        state.emailCodes.set(email, emailSignInCode)
        return {}
      }
      if (params.code !== state.emailCodes.get(email)) throw new StandInError("Invalid code")
      state.emailCodes.delete(email)
      return { tokens: issueTokens(ensureUser(email)._id) }
    }
    if (provider === "google" && params.redirectTo !== undefined) {
      const nonce = new URL(String(params.redirectTo)).searchParams.get("nonce")
      state.googleSignIns.push({ redirectTo: params.redirectTo, nonce })
      return { redirect: `${url}/oauth/google?redirect_to=${encodeURIComponent(params.redirectTo)}`, verifier: randomBytes(8).toString("hex") }
    }
    // A one-time code: one the test route made, or the code relayed after a browser sign-in.
    if (params.code !== undefined) {
      const userId = state.signInCodes.get(params.code)
      if (!userId) throw new StandInError("Invalid code")
      state.signInCodes.delete(params.code)
      return { tokens: issueTokens(userId) }
    }
    throw new StandInError(`Unknown sign-in provider "${provider}"`)
  }

  function run(kind, name, args, context) {
    const table = kind === "query" ? queries : kind === "mutation" ? mutations : actions
    const handler = table[name]
    if (!handler) throw new Error(`Could not find public function for '${name}'`)
    if (kind !== "query") state.calls.push({ kind, name, args, userId: context.userId ?? null })
    return handler(args ?? {}, context)
  }

  // The outcome of a call as the protocol carries it.
  function outcome(kind, name, args, context) {
    try {
      const value = run(kind, name, args, context)
      return { success: true, value: value === undefined ? null : value }
    } catch (error) {
      log(`${name} failed: ${error.message}`)
      if (error instanceof StandInError) return { success: false, message: `[Request ID: standin] Server Error\nUncaught ConvexError: ${error.message}`, data: error.data }
      return { success: false, message: `[Request ID: standin] Server Error\n${error.message}` }
    }
  }

  // ---- The sync protocol ----

  const connections = new Set()

  function contextOf(connection) {
    return connection.identity ? { userId: connection.identity.userId, sessionId: connection.identity.sessionId } : {}
  }

  // Sends the changes of the connection's query results since its last transition, and its versions.
  function transition(connection, forced = new Set(), removed = []) {
    const modifications = removed.map((queryId) => ({ type: "QueryRemoved", queryId }))
    const context = contextOf(connection)
    for (const [queryId, query] of connection.queries) {
      const result = outcome("query", query.udfPath, query.args[0], context)
      const text = JSON.stringify(result)
      if (!forced.has(queryId) && query.last === text) continue
      query.last = text
      modifications.push(
        result.success
          ? { type: "QueryUpdated", queryId, value: result.value, logLines: [], journal: null }
          : { type: "QueryFailed", queryId, errorMessage: result.message, errorData: result.data, logLines: [], journal: null },
      )
    }
    const endVersion = { querySet: connection.querySet, identity: connection.identityVersion, ts: clock }
    const start = connection.sent
    if (modifications.length === 0 && start.querySet === endVersion.querySet && start.identity === endVersion.identity && start.ts === endVersion.ts) return
    connection.socket.send(
      JSON.stringify({
        type: "Transition",
        startVersion: { querySet: start.querySet, identity: start.identity, ts: encodeTimestamp(start.ts) },
        endVersion: { querySet: endVersion.querySet, identity: endVersion.identity, ts: encodeTimestamp(endVersion.ts) },
        modifications,
      }),
    )
    connection.sent = endVersion
  }

  function changed() {
    clock += 1
    for (const connection of connections) transition(connection)
  }

  function onSyncMessage(connection, text) {
    let message
    try {
      message = JSON.parse(text)
    } catch {
      return connection.socket.close(1002, "unreadable message")
    }
    switch (message.type) {
      case "Connect":
        connection.queries = new Map()
        connection.querySet = 0
        connection.identityVersion = 0
        connection.identity = null
        connection.sent = { querySet: 0, identity: 0, ts: 0 }
        return
      case "ModifyQuerySet": {
        if (message.baseVersion !== connection.querySet) {
          return connection.socket.send(JSON.stringify({ type: "FatalError", error: `Query set version ${message.baseVersion} does not follow ${connection.querySet}` }))
        }
        const added = new Set()
        const removed = []
        for (const modification of message.modifications) {
          if (modification.type === "Add") {
            connection.queries.set(modification.queryId, { udfPath: modification.udfPath, args: modification.args, last: undefined })
            added.add(modification.queryId)
          } else if (modification.type === "Remove") {
            connection.queries.delete(modification.queryId)
            added.delete(modification.queryId)
            removed.push(modification.queryId)
          }
        }
        connection.querySet = message.newVersion
        return transition(connection, added, removed)
      }
      case "Authenticate": {
        if (message.tokenType === "User") {
          const identity = verifyToken(message.value)
          if (identity.error) {
            log(`authentication refused: ${identity.error}`)
            return connection.socket.send(JSON.stringify({ type: "AuthError", error: identity.error, baseVersion: message.baseVersion, authUpdateAttempted: true }))
          }
          connection.identity = identity
        } else {
          connection.identity = null
        }
        connection.identityVersion = message.baseVersion + 1
        return transition(connection, new Set(connection.queries.keys()))
      }
      case "Mutation": {
        const result = outcome("mutation", message.udfPath, message.args[0], contextOf(connection))
        if (!result.success) {
          return connection.socket.send(JSON.stringify({ type: "MutationResponse", requestId: message.requestId, success: false, result: result.message, errorData: result.data, logLines: [] }))
        }
        clock += 1
        connection.socket.send(JSON.stringify({ type: "MutationResponse", requestId: message.requestId, success: true, result: result.value, ts: encodeTimestamp(clock), logLines: [] }))
        for (const other of connections) transition(other)
        return
      }
      case "Action": {
        const result = outcome("action", message.udfPath, message.args[0], contextOf(connection))
        connection.socket.send(
          JSON.stringify(
            result.success
              ? { type: "ActionResponse", requestId: message.requestId, success: true, result: result.value, logLines: [] }
              : { type: "ActionResponse", requestId: message.requestId, success: false, result: result.message, errorData: result.data, logLines: [] },
          ),
        )
        changed()
        return
      }
      default:
        return // "Event" and anything newer: nothing to answer
    }
  }

  // ---- HTTP ----

  function cors(request) {
    return {
      "Access-Control-Allow-Origin": request.headers.origin ?? "*",
      "Access-Control-Allow-Methods": "GET, POST, PUT, OPTIONS",
      "Access-Control-Allow-Headers": request.headers["access-control-request-headers"] ?? "Authorization, Content-Type",
      "Access-Control-Max-Age": "600",
      Vary: "Origin",
    }
  }

  function reply(request, response, status, body, type = "application/json") {
    const bytes = Buffer.isBuffer(body) ? body : Buffer.from(type === "application/json" ? JSON.stringify(body) : String(body))
    response.writeHead(status, { ...cors(request), "Content-Type": type, "Content-Length": bytes.length })
    response.end(bytes)
  }

  function bearerIdentity(request) {
    const header = request.headers.authorization ?? ""
    if (!header.startsWith("Bearer ")) return { error: "No token" }
    return verifyToken(header.slice(7))
  }

  function publicState() {
    return {
      users: [...state.users.values()],
      projects: [...state.projects].map(([id, project]) => ({ id, ...project })),
      calls: state.calls,
      googleSignIns: state.googleSignIns,
      uploads: [...state.uploads].map(([name, upload]) => ({ name, size: upload.bytes.length, contentType: upload.contentType, cacheControl: upload.cacheControl })),
      connections: connections.size,
      signedInConnections: [...connections].filter((connection) => connection.identity).length,
    }
  }

  async function route(request, response) {
    const { pathname } = new URL(request.url, "http://127.0.0.1")
    if (request.method === "OPTIONS") return reply(request, response, 204, "", "text/plain")
    const body = await readBody(request)
    const json = () => (body.length === 0 ? {} : JSON.parse(body.toString("utf8")))

    const functionRoute = /^\/api\/(query|mutation|action)$/.exec(pathname)
    if (functionRoute && request.method === "POST") {
      const { path, args } = json()
      const identity = request.headers.authorization ? bearerIdentity(request) : {}
      if (identity.error) return reply(request, response, 401, { code: "Unauthenticated", message: identity.error })
      const result = outcome(functionRoute[1], path, Array.isArray(args) ? args[0] : args, identity)
      if (functionRoute[1] !== "query") changed()
      return result.success
        ? reply(request, response, 200, { status: "success", value: result.value, logLines: [] })
        : reply(request, response, 560, { status: "error", errorMessage: result.message, errorData: result.data, logLines: [] })
    }
    const upload = /^\/upload\/([^/]+)$/.exec(pathname)
    if (upload && request.method === "PUT") {
      if (upload[1].includes("deny")) return reply(request, response, 403, "denied", "text/plain")
      state.uploads.set(upload[1], { bytes: body, contentType: request.headers["content-type"] ?? "", cacheControl: request.headers["cache-control"] ?? null })
      return reply(request, response, 200, "", "text/plain")
    }
    const file = /^\/files\/([^/]+)$/.exec(pathname)
    if (file && request.method === "GET") {
      const stored = state.uploads.get(file[1])
      return stored ? reply(request, response, 200, stored.bytes, stored.contentType || "application/octet-stream") : reply(request, response, 404, "not found", "text/plain")
    }
    if (pathname === "/ai/inline" && request.method === "POST") {
      const identity = bearerIdentity(request)
      if (identity.error) return reply(request, response, 401, { error: "Unauthorized" })
      state.calls.push({ kind: "http", name: "/ai/inline", args: json(), userId: identity.userId })
      response.writeHead(200, { ...cors(request), "Content-Type": "text/event-stream", "Cache-Control": "no-cache" })
      // Each event split in two writes, so the reader must join frames across chunks. A script may also
      // hold {raw} text written as it stands, or {pauseMs}, a wait that ends early when the client leaves.
      let closed = false
      response.on("close", () => (closed = true))
      for (const event of state.inlineEvents) {
        if (closed) return
        if (typeof event.pauseMs === "number") {
          const until = Date.now() + Math.min(event.pauseMs, 30_000)
          while (!closed && Date.now() < until) await new Promise((resolve) => setTimeout(resolve, 20))
          continue
        }
        const frame = typeof event.raw === "string" ? event.raw : `data: ${JSON.stringify(event)}\n\n`
        const half = Math.floor(frame.length / 2)
        response.write(frame.slice(0, half))
        response.write(frame.slice(half))
      }
      return response.end()
    }

    if (pathname === "/test/sign-in" && request.method === "POST") {
      const { email, name = "" } = json()
      if (typeof email !== "string" || email === "") return reply(request, response, 400, { error: "email is required" })
      const user = ensureUser(email, name)
      return reply(request, response, 200, { userId: user._id, code: signInCode(user) })
    }
    if (pathname === "/test/relay" && request.method === "POST") {
      // Publishes a browser sign-in's code for the nonce, as the relay page would after the provider.
      const { nonce, email } = json()
      const code = signInCode(ensureUser(String(email ?? "relay@example.com")))
      state.relayCodes.set(String(nonce), code)
      changed()
      return reply(request, response, 200, { code })
    }
    if (pathname === "/test/inline" && request.method === "POST") {
      state.inlineEvents = json().events ?? []
      return reply(request, response, 200, {})
    }
    if (pathname === "/test/state" && request.method === "GET") return reply(request, response, 200, publicState())
    if (pathname === "/test/public-docs" && request.method === "GET") {
      // The published copies as the public site would show them, their content read back as JSON.
      const copies = [...state.publicDocs].map(([docId, copy]) => ({ docId, ...copy, content: JSON.parse(copy.content) }))
      return reply(request, response, 200, copies)
    }
    return reply(request, response, 404, { error: `No route ${request.method} ${pathname}` })
  }

  const server = createServer((request, response) => {
    route(request, response).catch((error) => {
      log(`${request.method} ${request.url} failed: ${error.message}`)
      if (!response.headersSent) reply(request, response, 500, { error: error.message })
      else response.destroy()
    })
  })
  server.on("upgrade", (request, socket) => {
    const { pathname } = new URL(request.url, "http://127.0.0.1")
    if (!/^\/api\/[^/]+\/sync$/.test(pathname)) return socket.end("HTTP/1.1 404 Not Found\r\nConnection: close\r\n\r\n")
    const connection = { queries: new Map(), querySet: 0, identityVersion: 0, identity: null, sent: { querySet: 0, identity: 0, ts: 0 }, socket: null }
    const ping = setInterval(() => connection.socket?.send(JSON.stringify({ type: "Ping" })), pingIntervalMs)
    ping.unref()
    connection.socket = acceptWebSocket(request, socket, {
      onMessage: (text) => onSyncMessage(connection, text),
      onClose: () => {
        clearInterval(ping)
        connections.delete(connection)
      },
    })
    if (connection.socket) connections.add(connection)
    else clearInterval(ping)
  })

  await new Promise((resolve, reject) => {
    server.once("error", reject)
    server.listen(0, "127.0.0.1", resolve)
  })
  url = `http://127.0.0.1:${server.address().port}`
  const lifetime = setTimeout(() => close(), lifetimeMs)
  lifetime.unref()

  function close() {
    clearTimeout(lifetime)
    for (const connection of connections) connection.socket.close(1001, "stand-in stopped")
    connections.clear()
    return new Promise((resolve) => {
      server.close(() => resolve())
      server.closeAllConnections?.()
    })
  }

  return { url, state, close, signInCode, ensureUser, issueTokens }
}
