/**
 * The model picker of every composer: the current model (or the multi-agent mode) and effort on a small
 * button; above it a dropdown with the model rows, each opening the favourites menu, the effort menu and
 * "More models", which opens the models dialog where favourites are pinned.
 */
import { useState } from "react"
import { Badge } from "../../shell/Badge"
import { Button } from "../../shell/Button"
import { Dropdown } from "../../shell/Dropdown"
import { Icon } from "../../shell/Icon"
import { Modal } from "../../shell/Modal"
import { useAi } from "./AiProvider"
import { thinkingEffortOption, thinkingEffortOptions } from "./aiSettings"
import { modelShortName, providerOrder, useModels, type ModelRecord } from "./models"

/** The picker's label: the mode in multi-agent, else the chosen model's short name; "Model" without one. */
export function modelPickerLabel(multiAgent: boolean, model: ModelRecord | undefined): string {
  if (multiAgent) return "Multi-agent mode"
  return model ? modelShortName(model) : "Model"
}

function Check() {
  return <Icon name="check" size={16} className="text-green-600" aria-hidden="true" />
}

function ModelRow({ model, selectedId, onChoose }: { readonly model: ModelRecord | undefined; readonly selectedId: string; readonly onChoose: (id: string) => void }) {
  const { models, isModelFavorite } = useModels()
  const favourites = models.filter((item) => isModelFavorite(item.id))
  return (
    <Dropdown
      triggerOnHover
      dropdownOrientation="right"
      dropdownSize="m"
      toggleFull
      header={{ children: <div className="px-2 py-1 text-xs font-medium text-secondary">Select model</div> }}
      toggleContent={
        <div className="flex w-full items-center gap-2 rounded-lg px-2 py-1.5 hover:bg-hover" role="button">
          <Icon name={model?.providerIcon ?? "sparks"} size={16} />
          <div className="flex min-w-0 flex-1 flex-col text-left">
            <span className="truncate text-sm">{model?.name ?? "Choose a model"}</span>
            {model?.description && <span className="truncate text-xs text-secondary">{model.description}</span>}
          </div>
          <Icon name="chevron-right" size={16} />
        </div>
      }
    >
      {(close) => (
        <div className="flex flex-col" role="menu" aria-label="Select model">
          {favourites.map((item) => (
            <Button
              key={item.id}
              variant="transparent"
              size="s"
              fullWidth
              contentPosition="left"
              icon={<Icon name={item.providerIcon} size={16} />}
              onClick={() => {
                onChoose(item.id)
                close()
              }}
            >
              <span className="flex w-full items-center justify-between gap-2">
                {item.name}
                {item.id === selectedId && <Check />}
              </span>
            </Button>
          ))}
        </div>
      )}
    </Dropdown>
  )
}

export function ModelPicker({ disabled = false }: { readonly disabled?: boolean }) {
  const { model, modelId, setModelId, supportModel, supportModelId, setSupportModelId } = useModels()
  const { multiAgent, thinkingEffort, setThinkingEffort } = useAi()
  const [open, setOpen] = useState(false)
  const [dialogOpen, setDialogOpen] = useState(false)
  const effort = thinkingEffortOption(thinkingEffort)
  const label = modelPickerLabel(multiAgent, model)
  const choose = (set: (id: string) => void) => (id: string) => {
    set(id)
    setOpen(false)
  }

  return (
    <>
      <Dropdown
        open={open}
        isOpenChange={setOpen}
        dropdownOrientation="top"
        horizontalPosition="left"
        dropdownSize="l"
        footer={{
          separated: true,
          children: (
            <Button
              variant="transparent"
              size="s"
              fullWidth
              contentPosition="left"
              icon="setting"
              onClick={() => {
                setOpen(false)
                setDialogOpen(true)
              }}
            >
              More models
            </Button>
          ),
        }}
        toggleContent={
          <Button variant="transparent" size="xs" disabled={disabled} icon={!multiAgent && model ? <Icon name={model.providerIcon} size={14} /> : undefined}>
            <span className="flex items-center gap-1">
              {label}
              <span className="text-secondary">{effort.label}</span>
              <Icon name="chevron-down" size={14} />
            </span>
          </Button>
        }
      >
        <div className="flex flex-col gap-0.5">
          {multiAgent ? (
            <>
              <div className="px-2 pt-1 text-xs font-medium text-secondary">Lead model</div>
              <ModelRow model={model} selectedId={modelId} onChoose={choose(setModelId)} />
              <div className="px-2 pt-1 text-xs font-medium text-secondary">Support model</div>
              <ModelRow model={supportModel} selectedId={supportModelId} onChoose={choose(setSupportModelId)} />
            </>
          ) : (
            <ModelRow model={model} selectedId={modelId} onChoose={choose(setModelId)} />
          )}
          <Dropdown
            triggerOnHover
            dropdownOrientation="right"
            dropdownSize="s"
            toggleFull
            header={{ children: <div className="px-2 py-1 text-xs font-medium text-secondary">Effort</div> }}
            toggleContent={
              <div className="flex w-full items-center gap-2 rounded-lg px-2 py-1.5 hover:bg-hover" role="button">
                <Icon name="flash" size={16} />
                <span className="flex-1 text-left text-sm">Effort</span>
                <span className="text-sm text-secondary">{effort.label}</span>
                <Icon name="chevron-right" size={16} />
              </div>
            }
          >
            <div className="flex flex-col" role="menu" aria-label="Effort">
              {thinkingEffortOptions.map((option) => (
                <Button
                  key={option.id}
                  variant="transparent"
                  size="s"
                  fullWidth
                  contentPosition="left"
                  onClick={() => {
                    setThinkingEffort(option.id)
                    setOpen(false)
                  }}
                >
                  <span className="flex w-full items-center justify-between gap-2">
                    <span className="flex items-center gap-2">
                      {option.label}
                      {option.id === "medium" && <Badge color="blue" size="s" text="Default" />}
                    </span>
                    {option.id === effort.id && <Check />}
                  </span>
                </Button>
              ))}
            </div>
          </Dropdown>
        </div>
      </Dropdown>
      <ModelsDialog isOpen={dialogOpen} onClose={() => setDialogOpen(false)} />
    </>
  )
}

/** Every model, by provider, each with its pin. */
export function ModelsDialog({ isOpen, onClose }: { readonly isOpen: boolean; readonly onClose: () => void }) {
  const { models, isModelFavorite, toggleFavorite } = useModels()
  const sorted = [...models].sort((a, b) => rank(a) - rank(b))
  return (
    <Modal isOpen={isOpen} onClose={onClose} title="AI models" size="s">
      <ul className="flex flex-col gap-1">
        {sorted.map((item) => {
          const favourite = isModelFavorite(item.id)
          return (
            <li key={item.id} className="group flex items-center gap-2 rounded-lg px-2 py-1.5 hover:bg-hover">
              <Icon name={item.providerIcon} size={16} />
              <div className="flex min-w-0 flex-1 flex-col">
                <span className="truncate text-sm">{item.name}</span>
                {item.description && <span className="truncate text-xs text-secondary">{item.description}</span>}
              </div>
              <Button
                variant="transparent"
                size="xs"
                icon={favourite ? "pin-filled" : "pin"}
                title={favourite ? "Remove from favorites" : "Add to favorites"}
                className={favourite ? undefined : "opacity-0 group-hover:opacity-100 focus-visible:opacity-100"}
                onClick={() => toggleFavorite(item.id)}
              />
            </li>
          )
        })}
      </ul>
    </Modal>
  )
}

function rank(model: ModelRecord): number {
  const index = providerOrder.indexOf(model.provider)
  return index < 0 ? providerOrder.length : index
}
