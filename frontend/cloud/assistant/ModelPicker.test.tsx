import { act, fireEvent, render, screen } from "@testing-library/react"
import { describe, expect, it, vi } from "vitest"
import { provideResizeObserver } from "../../shell/testing/layout"

provideResizeObserver()

const fake = vi.hoisted(() => ({ models: undefined as unknown }))
vi.mock("../backend", () => ({ useBackendQuery: () => fake.models }))
const { ModelsDialog, modelPickerLabel } = await import("./ModelPicker")
const { ModelsProvider, useModels } = await import("./models")

const model = (id: string, provider: string, name: string, extra: Record<string, unknown> = {}) => ({ id, name, provider, providerIcon: "openai", description: `${name} model`, isDefault: false, isFavorite: false, ...extra })

describe("modelPickerLabel", () => {
  it.each([
    [false, model("5", "openai", "GPT-5"), "5"],
    [false, model("c", "anthropic", "Claude"), "Claude"],
    [false, undefined, "Model"],
    [true, model("5", "openai", "GPT-5"), "Multi-agent mode"],
  ])("multi-agent %s, %j: %s", (multiAgent, record, label) => {
    expect(modelPickerLabel(multiAgent, record as never)).toBe(label)
  })
})

describe("ModelsDialog", () => {
  it("lists the models by provider and pins a favourite that the next list resets", () => {
    fake.models = [model("g", "xai", "Grok 4"), model("c", "anthropic", "Claude Sonnet"), model("5", "openai", "GPT-5", { isFavorite: true })]
    let favourite = (_id: string) => false
    function Probe() {
      favourite = useModels().isModelFavorite
      return null
    }
    const tree = () => (
      <ModelsProvider initialModels={[]}>
        <ModelsDialog isOpen onClose={() => {}} />
        <Probe />
      </ModelsProvider>
    )
    const view = render(tree())
    expect(screen.getAllByRole("listitem").map((row) => row.textContent)).toEqual(["GPT-5GPT-5 model", "Claude SonnetClaude Sonnet model", "Grok 4Grok 4 model"])
    const pins = screen.getAllByRole("button", { name: "Add to favorites" })
    expect(pins).toHaveLength(2)
    act(() => fireEvent.click(pins[0]))
    expect(favourite("c")).toBe(true)
    expect(screen.getAllByRole("button", { name: "Remove from favorites" })).toHaveLength(2)
    fake.models = [...(fake.models as unknown[])]
    view.rerender(tree())
    expect(favourite("c")).toBe(false)
  })
})
