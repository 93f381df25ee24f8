import { useCallback, useEffect, useRef, useState } from "react"

const copiedMs = 1500

/** Copies text to the system clipboard; `copied` is true for 1500 ms after a copy that worked. */
export function useCopyToClipboard(): { readonly copied: boolean; readonly copy: (text: string) => Promise<void> } {
  const [copied, setCopied] = useState(false)
  const timer = useRef<ReturnType<typeof setTimeout> | undefined>(undefined)
  useEffect(() => () => clearTimeout(timer.current), [])
  const copy = useCallback(async (text: string) => {
    if (!text) return
    try {
      await navigator.clipboard.writeText(text)
    } catch (error) {
      console.error("Copy failed:", error)
      clearTimeout(timer.current)
      setCopied(false)
      return
    }
    clearTimeout(timer.current)
    setCopied(true)
    timer.current = setTimeout(() => setCopied(false), copiedMs)
  }, [])
  return { copied, copy }
}
