// The command channel as the front-end's client uses it (frontend/framework/bridge.ts), for test pages:
// answers { ok, value } or { ok: false, error }.
window.call = async (command, args = {}, headers = {}) => {
  const raw = args instanceof Uint8Array
  const response = await fetch(`${window.__VELLORA__.ipc}/${encodeURIComponent(command)}`, {
    method: "POST",
    headers: { "content-type": raw ? "application/octet-stream" : "application/json", ...headers },
    body: raw ? args : JSON.stringify(args),
  })
  if (!response.ok) return { ok: false, error: await response.text() }
  if ((response.headers.get("content-type") ?? "").startsWith("application/octet-stream"))
    return { ok: true, value: new Uint8Array(await response.arrayBuffer()) }
  const text = await response.text()
  return { ok: true, value: text === "" ? null : JSON.parse(text) }
}
