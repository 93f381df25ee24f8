// The command channel as the front-end's client uses it (frontend/framework/bridge.ts), for test pages:
// answers { ok, value } or { ok: false, error }.
window.call = async (command, args = {}, headers = {}) => {
  try {
    return { ok: true, value: await window.__VELLORA__.invoke(command, args, headers) }
  } catch (error) {
    return { ok: false, error }
  }
}
