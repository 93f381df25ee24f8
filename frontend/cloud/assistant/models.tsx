/**
 * The models the assistant can run on: the backend's live list, or the list cached in "models.json"
 * until it arrives; the favourites of the quick menu; the chosen model and support model of this run.
 */
import { createContext, useCallback, useContext, useEffect, useMemo, useState, type ReactNode } from "react"
import { getStore } from "../../shell/store"
import { useBackendQuery } from "../backend"
import { backendApi } from "../backendApi"

export type ModelProvider = "openai" | "anthropic" | "xai"

export interface ModelRecord {
  readonly id: string
  readonly name: string
  readonly provider: ModelProvider
  readonly providerIcon: string
  readonly description: string
  readonly isDefault: boolean
  readonly isFavorite: boolean
}

export const providerPrefixes: Readonly<Record<string, string>> = { openai: "GPT", anthropic: "Claude", xai: "Grok" }

/** The order of providers in the models dialog. */
export const providerOrder: readonly ModelProvider[] = ["openai", "anthropic", "xai"]

function escapeRegExp(text: string): string {
  return text.replace(/[.*+?^${}()|[\]\\]/g, "\\$&")
}

/** The name without its provider's prefix and the hyphens and spaces after it; the full name when nothing would remain. */
export function modelShortName(model: Pick<ModelRecord, "name" | "provider">): string {
  const prefix = providerPrefixes[model.provider]
  if (!prefix) return model.name
  const rest = model.name.replace(new RegExp(`^${escapeRegExp(prefix)}[-\\s]*`, "i"), "")
  return rest === "" || rest === model.name ? model.name : rest
}

/** The records of a stored or received list that have an id and a name. */
export function readModelList(value: unknown): ModelRecord[] {
  if (!Array.isArray(value)) return []
  return value.flatMap((item): ModelRecord[] => {
    if (typeof item !== "object" || item === null) return []
    const record = item as Record<string, unknown>
    if (typeof record.id !== "string" || typeof record.name !== "string") return []
    return [
      {
        id: record.id,
        name: record.name,
        provider: (typeof record.provider === "string" ? record.provider : "openai") as ModelProvider,
        providerIcon: typeof record.providerIcon === "string" ? record.providerIcon : "sparks",
        description: typeof record.description === "string" ? record.description : "",
        isDefault: record.isDefault === true,
        isFavorite: record.isFavorite === true,
      },
    ]
  })
}

// Writes go one after another, so the file ends with the last list received.
let cacheWrites: Promise<void> = Promise.resolve()

function writeModelCache(models: readonly ModelRecord[]): Promise<void> {
  cacheWrites = cacheWrites.then(async () => {
    try {
      const store = await getStore("models.json")
      await store?.set("cached-models", { models })
    } catch (error) {
      console.warn("Couldn't keep the model list in models.json:", error)
    }
  })
  return cacheWrites
}

/** Waits for the pending writes of "cached-models". @internal */
export function modelCacheWritten(): Promise<void> {
  return cacheWrites
}

export interface ModelsValue {
  readonly models: readonly ModelRecord[]
  findModel(id: string | null | undefined): ModelRecord | undefined
  readonly modelId: string
  readonly model: ModelRecord | undefined
  setModelId(id: string): void
  readonly supportModelId: string
  readonly supportModel: ModelRecord | undefined
  setSupportModelId(id: string): void
  isModelFavorite(id: string): boolean
  toggleFavorite(id: string): void
  isModelAvailable(id: string): boolean
}

const ModelsContext = createContext<ModelsValue | null>(null)

function favouritesOf(models: readonly ModelRecord[]): ReadonlySet<string> {
  return new Set(models.filter((model) => model.isFavorite).map((model) => model.id))
}

export function ModelsProvider({ initialModels, children }: { readonly initialModels: unknown; readonly children: ReactNode }) {
  const live: unknown = useBackendQuery(backendApi.ai.models.listModels, {})
  const [models, setModels] = useState<readonly ModelRecord[]>(() => readModelList(initialModels))
  const [favourites, setFavourites] = useState<ReadonlySet<string>>(() => favouritesOf(readModelList(initialModels)))
  const [chosenModel, setModelId] = useState<string | null>(null)
  const [chosenSupport, setSupportModelId] = useState<string | null>(null)

  useEffect(() => {
    if (live === undefined) return
    const list = readModelList(live)
    setModels(list)
    setFavourites(favouritesOf(list))
    void writeModelCache(list)
  }, [live])

  const toggleFavorite = useCallback((id: string) => {
    setFavourites((previous) => {
      const next = new Set(previous)
      if (next.has(id)) next.delete(id)
      else next.add(id)
      return next
    })
  }, [])

  const value = useMemo<ModelsValue>(() => {
    const byId = new Map(models.map((model) => [model.id, model]))
    const defaultId = models.find((model) => model.isDefault)?.id ?? ""
    const modelId = chosenModel ?? defaultId
    const supportModelId = chosenSupport ?? defaultId
    return {
      models,
      findModel: (id) => (id ? byId.get(id) : undefined),
      modelId,
      model: byId.get(modelId),
      setModelId,
      supportModelId,
      supportModel: byId.get(supportModelId),
      setSupportModelId,
      isModelFavorite: (id) => favourites.has(id),
      toggleFavorite,
      isModelAvailable: (id) => byId.has(id),
    }
  }, [models, favourites, chosenModel, chosenSupport, toggleFavorite])

  return <ModelsContext.Provider value={value}>{children}</ModelsContext.Provider>
}

export function useModels(): ModelsValue {
  const value = useContext(ModelsContext)
  if (!value) throw new Error("useModels must be used within a ModelsProvider")
  return value
}
