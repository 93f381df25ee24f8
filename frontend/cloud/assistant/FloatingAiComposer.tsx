/**
 * The composer that floats over an open document: the passages quoted from it above the input, the other
 * contexts as chips, and the working indicator while a request runs.
 */
import { useEffect, useRef } from "react"
import { waitForEditorView } from "../../document"
import { useEditor } from "../../editor/EditorProvider"
import { focusFloatingAiEvent } from "../../editor/FloatingToolbar"
import { Button } from "../../shell/Button"
import { useAi } from "./AiProvider"
import { InlineComposer } from "./InlineComposer"
import { entryViewTimeoutMs } from "./entryWriter"
import { useInlineAi } from "./inlineAi"
import { WorkingIndicator } from "./WorkingIndicator"

export function FloatingAiComposer() {
  const { composerContexts, currentFileContext, removeContext, currentFile, sendBlockedReason } = useAi()
  const { isDocumentEmpty } = useEditor()
  const { send, stop, isStreaming, startedEmpty } = useInlineAi(true)
  const input = useRef<HTMLTextAreaElement | null>(null)

  const shown = composerContexts.filter((context) => context.id !== currentFileContext?.id)
  const quotes = shown.filter((context) => context.kind === "selection")
  const chips = shown.filter((context) => context.kind !== "selection")

  useEffect(() => {
    const focus = () => input.current?.focus()
    window.addEventListener(focusFloatingAiEvent, focus)
    return () => window.removeEventListener(focusFloatingAiEvent, focus)
  }, [])

  // An empty document has nothing to edit yet: the composer is where a signed-in user starts. Signed
  // out it can only ask to sign in, so the typing goes to the document; nor is the focus taken from a
  // writer who has already clicked into the text. The editor's view is made after this child's first
  // effect, so it is waited for.
  const signedOut = useRef(false)
  signedOut.current = sendBlockedReason === "signed-out"
  const path = currentFile?.path ?? null
  useEffect(() => {
    if (!path) return
    let live = true
    void waitForEditorView(path, entryViewTimeoutMs).then((view) => {
      if (live && view && !signedOut.current && !view.hasFocus() && isDocumentEmpty(path)) input.current?.focus()
    })
    return () => {
      live = false
    }
    // Once on mount; the check reads the document as it is then.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [])

  return (
    <div className="pointer-events-none absolute inset-x-0 bottom-4 z-20 flex justify-center px-4" data-slot="floating-ai-composer">
      <div className="pointer-events-auto flex w-full max-w-2xl flex-col gap-2">
        {isStreaming && <WorkingIndicator startedEmpty={startedEmpty} />}
        <InlineComposer
          placeholder="Describe what you want"
          label="Ask AI to edit this document or create a new one"
          attachments={chips}
          dropZone="editor-ai-context"
          onSend={send}
          isStreaming={isStreaming}
          onStop={stop}
          inputRef={input}
        >
          {quotes.map((quote) => (
            <div key={quote.id} className="flex items-start gap-2 border-l-2 border-main pl-2 text-sm text-secondary" data-slot="quoted-selection">
              <p className="line-clamp-2 min-w-0 flex-1 whitespace-pre-wrap break-words">{quote.text || quote.label}</p>
              <Button variant="transparent" size="xs" icon="x-close" title="Remove quoted text" tooltip="Remove quoted text" onClick={() => removeContext(quote.id)} />
            </div>
          ))}
        </InlineComposer>
      </div>
    </div>
  )
}
