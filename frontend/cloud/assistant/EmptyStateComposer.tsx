/**
 * The main area while no tab is open: a title typed out, the composer that creates documents and folders
 * from a description, and buttons that start a new file or folder in the explorer.
 */
import { useEffect, useRef, useState } from "react"
import { Button } from "../../shell/Button"
import { KeyHint } from "../../shell/KeyHint"
import { formatShortcut } from "../../shell/shortcuts"
import { requestCreateEntry } from "../../workspace/fileOperations"
import { useAi } from "./AiProvider"
import { InlineComposer } from "./InlineComposer"
import { useInlineAi } from "./inlineAi"
import { WorkingIndicator } from "./WorkingIndicator"

export const emptyStateTitle = "What do you want to create?"
export const titleLetterMs = 45

function prefersReducedMotion(): boolean {
  return typeof matchMedia === "function" && matchMedia("(prefers-reduced-motion: reduce)").matches
}

/** The title, one character every 45 ms with a blinking bar while it types; whole at once with reduced motion. */
function TypedTitle({ text }: { readonly text: string }) {
  const [shown, setShown] = useState(() => (prefersReducedMotion() ? text.length : 0))
  const typing = shown < text.length
  useEffect(() => {
    if (!typing) return
    const timer = setInterval(() => setShown((count) => Math.min(text.length, count + 1)), titleLetterMs)
    return () => clearInterval(timer)
  }, [typing, text])
  return (
    <h1 aria-label={text} className="text-center text-2xl font-semibold text-main" data-slot="empty-state-title">
      <span aria-hidden="true">{text.slice(0, shown)}</span>
      {typing && (
        <span aria-hidden="true" className="ml-0.5 inline-block h-[1.1em] w-0.5 translate-y-[0.15em] animate-pulse bg-current" data-slot="typing-bar" />
      )}
    </h1>
  )
}

export function EmptyStateComposer() {
  const { contexts, canSend } = useAi()
  const { send, stop, isStreaming } = useInlineAi(false)
  const input = useRef<HTMLTextAreaElement>(null)

  // Ready to send: the input takes the focus unless the user is already somewhere else.
  useEffect(() => {
    if (!canSend) return
    const active = document.activeElement
    if (!active || active === document.body) input.current?.focus()
  }, [canSend])

  return (
    <div className="flex h-full w-full flex-col items-center justify-center bg-secondary p-8" data-slot="empty-state">
      <div className="flex w-full max-w-xl flex-col gap-4">
        <TypedTitle text={emptyStateTitle} />
        {isStreaming && <WorkingIndicator startedEmpty />}
        <InlineComposer
          layout="stacked"
          placeholder="Describe what you want"
          label="Ask AI to create documents and folders"
          attachments={contexts}
          dropZone="empty-state-ai-context"
          onSend={send}
          isStreaming={isStreaming}
          onStop={stop}
          inputRef={input}
        />
        <div className="flex justify-center gap-2">
          <Button variant="transparent" size="s" icon="file-blank" onClick={() => requestCreateEntry("file")}>
            <span className="flex items-center gap-2">
              New file <KeyHint>{formatShortcut("newFile")}</KeyHint>
            </span>
          </Button>
          <Button variant="transparent" size="s" icon="folder" onClick={() => requestCreateEntry("folder")}>
            <span className="flex items-center gap-2">
              New folder <KeyHint>{formatShortcut("newFolder")}</KeyHint>
            </span>
          </Button>
        </div>
      </div>
    </div>
  )
}
