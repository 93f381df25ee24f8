import { invokePlugin } from "./core"

/** The product name; "" outside the shell. */
export function getName(): Promise<string> {
  return invokePlugin("plugin:app|name", {}, "")
}

/** The running version, such as "1.0.3"; "" outside the shell. */
export function getVersion(): Promise<string> {
  return invokePlugin("plugin:app|version", {}, "")
}
