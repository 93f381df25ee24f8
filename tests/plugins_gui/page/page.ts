// The test page: the front-end's framework client, as the application's pages use it, on `window.vellora`.
import { currentBridge, installBridge } from "../../../frontend/framework/bridge"
import * as framework from "../../../frontend/framework/index"

// The host serves every plugin family these tests register, whichever families the client already
// counts as served by the program.
const host = currentBridge()
if (host) installBridge({ windowLabel: host.windowLabel, invoke: host.invoke.bind(host), servesPlugin: () => true })

declare global {
  interface Window {
    vellora: typeof framework
    seen: unknown[]
  }
}

window.vellora = framework
window.seen = []
document.documentElement.dataset.ready = "yes"
