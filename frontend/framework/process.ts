import { invokePlugin } from "./core"

/** Ends the program the normal way (unsaved documents are packed) and starts it again. */
export async function relaunch(): Promise<void> {
  await invokePlugin("plugin:process|restart", {}, null)
}
