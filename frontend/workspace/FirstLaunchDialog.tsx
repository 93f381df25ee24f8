import { useEffect, useState } from "react"
import initialAppFrame from "../assets/onboarding/initial-app-frame.png"
import { Button } from "../shell/Button"
import { Modal } from "../shell/Modal"
import { useNotification } from "../shell/notification"
import { ensureWelcomeProject, recordFirstLaunch } from "./welcomeProject"

export const usageReasons = [
  { value: "personal-notes", label: "Personal notes" },
  { value: "work-documents", label: "Work documents" },
  { value: "study-research", label: "Study & researches" },
  { value: "long-form-writing", label: "Long-form writing" },
  { value: "just-exploring", label: "Just exploring" },
] as const

export interface FirstLaunchDialogProps {
  /** Sends the chosen reasons to the backend; called only when at least one was chosen. */
  readonly recordUsageReasons: (args: { usageReasons: string[] }) => Promise<unknown>
}

/** The first start's question of what the program will be used for; the welcome project is made meanwhile. */
export function FirstLaunchDialog({ recordUsageReasons }: FirstLaunchDialogProps) {
  const [open, setOpen] = useState(true)
  const [chosen, setChosen] = useState<readonly string[]>([])
  const { showNotification } = useNotification()

  useEffect(() => {
    void ensureWelcomeProject()
  }, [])

  async function startWorking() {
    setOpen(false)
    void recordFirstLaunch()
    if (!(await ensureWelcomeProject())) showNotification("error", "Couldn't create a starter project", { subtitle: "Open a folder to begin." })
    if (chosen.length > 0) {
      recordUsageReasons({ usageReasons: [...chosen] }).catch((error: unknown) => console.error("Couldn't record the usage reasons:", error))
    }
  }

  return (
    // Neither Escape nor a press outside closes it: only "Start working" does.
    <Modal isOpen={open} onClose={() => {}} size="s" bare>
      {/* In a low window the picture gives up height first (cut from its bottom), so that the question and
          "Start working" stay in view; lower still, the dialog scrolls. */}
      <div data-slot="first-launch" className="flex min-h-0 flex-col gap-5 overflow-y-auto p-6">
        <img src={initialAppFrame} alt="" className="min-h-24 w-full shrink rounded-xl border border-main object-cover object-top" />
        <h2 className="text-xl font-semibold text-main">How will you use Vellora?</h2>
        <div className="flex flex-wrap gap-2">
          {usageReasons.map(({ value, label }) => {
            const selected = chosen.includes(value)
            return (
              <Button
                key={value}
                size="s"
                variant={selected ? "primary" : "secondary"}
                onClick={() => setChosen((list) => (list.includes(value) ? list.filter((entry) => entry !== value) : [...list, value]))}
              >
                {label}
              </Button>
            )
          })}
        </div>
        <Button size="l" fullWidth onClick={() => void startWorking()}>
          Start working
        </Button>
      </div>
    </Modal>
  )
}
