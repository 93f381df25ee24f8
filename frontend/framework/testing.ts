// A fake desktop shell for front-end tests: install it, answer commands, emit events to the page.
import { installBridge, type InvokeArgs, type InvokeOptions, type NativeBridge } from "./bridge"
import { deliverEvent } from "./event"

export type FakeCommand = (args: InvokeArgs, options: InvokeOptions) => unknown

export interface FakeCall {
  readonly command: string
  readonly args: InvokeArgs
  readonly options: InvokeOptions
}

export interface FakeShell {
  /** Every call, in order, the event-plugin bookkeeping included. */
  readonly calls: FakeCall[]
  /** Answers (or replaces the answer of) a command. A handler that throws rejects with its message. */
  on(command: string, handler: FakeCommand): void
  /** Delivers an event to the page's listeners, as the host would. */
  emit(event: string, payload?: unknown): void
  /** Removes the fake; the page then acts as it did before. */
  uninstall(): void
}

/**
 * Installs a fake shell for the window `label`. Unknown commands reject with the framework's
 * "Command <name> not found"; the event plugin's listen, unlisten, emit and emit_to are answered.
 */
export function installFakeShell(commands: Record<string, FakeCommand> = {}, label = "main"): FakeShell {
  const handlers = new Map(Object.entries(commands))
  const calls: FakeCall[] = []
  const fake: FakeShell = {
    calls,
    on: (command, handler) => void handlers.set(command, handler),
    emit: (event, payload = null) => deliverEvent(event, payload),
    uninstall: () => restore(),
  }
  const record = (args: InvokeArgs) => args as Record<string, unknown>
  const builtIn: Record<string, FakeCommand> = {
    "plugin:event|listen": (args) => record(args).handler,
    "plugin:event|unlisten": () => null,
    "plugin:event|emit": (args) => deliverEvent(String(record(args).event), record(args).payload),
    "plugin:event|emit_to": (args) => {
      if (record(args).target === label) deliverEvent(String(record(args).event), record(args).payload)
    },
  }
  const bridge: NativeBridge = {
    windowLabel: label,
    servesPlugin: () => true,
    async invoke(command, args, options) {
      calls.push({ command, args, options })
      const handler = handlers.get(command) ?? builtIn[command]
      if (!handler) throw `Command ${command} not found`
      try {
        return (await handler(args, options)) ?? null
      } catch (error) {
        throw error instanceof Error ? error.message : error
      }
    },
  }
  const restore = installBridge(bridge)
  return fake
}
