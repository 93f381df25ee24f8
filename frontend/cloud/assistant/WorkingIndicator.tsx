/** What the assistant shows while a request runs: a turning spinner beside a phrase that changes every few seconds. */
import { useEffect, useMemo, useState } from "react"
import { Icon } from "../../shell/Icon"

export const workingPhrases: readonly string[] = [
  "Thinking...",
  "Noodling...",
  "Reading the document...",
  "Doing...",
  "Shaping the edit...",
  "Choosing the words...",
  "Weaving it in...",
  "Tidying up...",
]

/** Comes first when the request started on an empty document. */
export const emptyDocumentPhrase = "Working on the document structure..."

export const phraseIntervalMs = 2800

/** The phrases of a run: the structure phrase first when it started empty. */
export function workingPhrasesFor(startedEmpty: boolean): readonly string[] {
  return startedEmpty ? [emptyDocumentPhrase, ...workingPhrases] : workingPhrases
}

/** The phrase shown now, cycling through `phrases` and starting again at the first when they change. */
export function useWorkingPhrase(phrases: readonly string[]): string {
  const [at, setAt] = useState(0)
  useEffect(() => {
    setAt(0)
    const timer = setInterval(() => setAt((current) => (current + 1) % phrases.length), phraseIntervalMs)
    return () => clearInterval(timer)
  }, [phrases])
  return phrases[at % phrases.length] ?? ""
}

export function WorkingIndicator({ startedEmpty }: { readonly startedEmpty: boolean }) {
  const phrases = useMemo(() => workingPhrasesFor(startedEmpty), [startedEmpty])
  const phrase = useWorkingPhrase(phrases)
  return (
    <div className="flex items-center gap-2 px-2 text-sm text-secondary" role="status" data-slot="working-indicator">
      <Icon name="loading" size={14} />
      <span>{phrase}</span>
    </div>
  )
}
