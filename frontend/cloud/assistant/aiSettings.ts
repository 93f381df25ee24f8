/** The assistant's settings that survive a restart: the mode and the thinking effort, in "ai.json". */
import { createDebouncedStoreWriter, getStore } from "../../shell/store"

export type AiMode = "agent" | "multi-agent"
export type ThinkingEffort = "low" | "medium" | "high" | "max"

export interface AiSettings {
  readonly mode: AiMode
  readonly thinkingEffort: ThinkingEffort
}

export const defaultAiSettings: AiSettings = { mode: "agent", thinkingEffort: "medium" }

export const thinkingEffortOptions: readonly { readonly id: ThinkingEffort; readonly label: string }[] = [
  { id: "low", label: "Low" },
  { id: "medium", label: "Medium" },
  { id: "high", label: "High" },
  { id: "max", label: "Max" },
]

/** The effort's {id, label}; "medium"'s for any other value. */
export function thinkingEffortOption(id: unknown): { readonly id: ThinkingEffort; readonly label: string } {
  return thinkingEffortOptions.find((option) => option.id === id) ?? thinkingEffortOptions[1]
}

/** Stored settings as they read: defaults for anything but a version-1 record, bad values coerced. */
export function readAiSettings(value: unknown): AiSettings {
  if (typeof value !== "object" || value === null || Array.isArray(value)) return defaultAiSettings
  const record = value as Record<string, unknown>
  if (record.version !== 1) return defaultAiSettings
  return {
    mode: record.mode === "multi-agent" ? "multi-agent" : "agent",
    thinkingEffort: thinkingEffortOption(record.thinkingEffort).id,
  }
}

export async function loadAiSettings(): Promise<AiSettings> {
  try {
    const store = await getStore("ai.json", { autoSave: false })
    return readAiSettings(store ? await store.get("ai-settings") : undefined)
  } catch {
    return defaultAiSettings
  }
}

const writeSettings = createDebouncedStoreWriter<{ version: 1; mode: AiMode; thinkingEffort: ThinkingEffort }>("ai.json", "ai-settings", 300)

/** Stores the settings once 300 ms pass without a further change. */
export function saveAiSettings({ mode, thinkingEffort }: AiSettings): void {
  writeSettings({ version: 1, mode, thinkingEffort })
}
