/** The find and replace bar in the editor's top right corner. */
import type { EditorView } from "prosemirror-view"
import { useCallback, useEffect, useRef, useState, type KeyboardEvent, type RefObject } from "react"
import { Button } from "../shell/Button"
import { cn } from "../shell/cn"
import { closeTransientMenusEvent } from "../shell/transientMenus"
import {
  clearFind,
  emptyFindState,
  findReplaceOpenEvent,
  findReplaceUpdateEvent,
  findState,
  replaceAllMatches,
  replaceCurrentMatch,
  setFindBarElement,
  setFindQuery,
  stepFindMatch,
  type FindState,
} from "./plugins/findReplace"

const fieldClasses = "h-8 min-w-0 flex-1 bg-transparent px-2 text-[13px] text-main outline-none placeholder:text-secondary-light"

export function FindBar({ viewRef }: { readonly viewRef: RefObject<EditorView | null> }) {
  const [open, setOpen] = useState(false)
  const [state, setState] = useState<FindState>(emptyFindState)
  const [replacing, setReplacing] = useState(false)
  const [replacement, setReplacement] = useState("")
  const [openings, setOpenings] = useState(0)
  const panel = useRef<HTMLDivElement>(null)
  const findField = useRef<HTMLInputElement>(null)
  const replaceField = useRef<HTMLInputElement>(null)

  const close = useCallback(
    (refocus: boolean) => {
      const view = viewRef.current
      setOpen(false)
      setReplacing(false)
      setReplacement("")
      if (view && !view.isDestroyed) {
        clearFind(view)
        if (refocus) view.focus()
      }
    },
    [viewRef],
  )

  useEffect(() => {
    const opened = () => {
      const view = viewRef.current
      if (!view) return
      setState(findState(view.state))
      setOpen(true)
      setOpenings((count) => count + 1)
    }
    window.addEventListener(findReplaceOpenEvent, opened)
    return () => window.removeEventListener(findReplaceOpenEvent, opened)
  }, [viewRef])

  useEffect(() => {
    const view = viewRef.current
    if (!open || !view) return
    const updated = (event: Event) => setState((event as CustomEvent<FindState>).detail)
    const transient = () => close(false)
    const pressed = (event: PointerEvent) => {
      if (!panel.current?.contains(event.target as globalThis.Node)) close(false)
    }
    view.dom.addEventListener(findReplaceUpdateEvent, updated)
    window.addEventListener(closeTransientMenusEvent, transient)
    document.addEventListener("pointerdown", pressed, true)
    return () => {
      view.dom.removeEventListener(findReplaceUpdateEvent, updated)
      window.removeEventListener(closeTransientMenusEvent, transient)
      document.removeEventListener("pointerdown", pressed, true)
    }
  }, [open, viewRef, close])

  // Each opening focuses the find field once it is on screen.
  useEffect(() => {
    if (openings === 0) return
    const frame = requestAnimationFrame(() => findField.current?.focus())
    return () => cancelAnimationFrame(frame)
  }, [openings])

  useEffect(() => {
    if (replacing) replaceField.current?.focus()
  }, [replacing])

  useEffect(() => {
    const view = viewRef.current
    if (!open || !view || !panel.current) return
    setFindBarElement(view, panel.current)
    return () => setFindBarElement(view, null)
  }, [open, viewRef])

  if (!open) return null
  const view = viewRef.current
  const hasMatches = state.matches.length > 0
  const notFound = state.query !== "" && !hasMatches

  const findKeys = (event: KeyboardEvent<HTMLInputElement>) => {
    event.stopPropagation()
    if (!view) return
    if (event.key === "Enter") {
      event.preventDefault()
      stepFindMatch(view, event.shiftKey ? -1 : 1)
    } else if (event.key === "Escape") {
      event.preventDefault()
      close(true)
    }
  }
  const replaceKeys = (event: KeyboardEvent<HTMLInputElement>) => {
    event.stopPropagation()
    if (!view) return
    if (event.key === "Enter" && replacement !== "") {
      event.preventDefault()
      replaceCurrentMatch(view, replacement)
    } else if (event.key === "Escape") {
      event.preventDefault()
      close(true)
    }
  }

  return (
    <div className="absolute top-16 right-2 z-50 w-112.5 max-w-[calc(100%-1rem)]" data-find-bar="">
      <div
        ref={panel}
        className="glass-container-regular glass-element-fill flex flex-col rounded-2xl border border-primary"
        onKeyDown={(event) => {
          if (event.key === "Escape") {
            event.preventDefault()
            close(true)
          }
        }}
      >
        <div className="flex items-center gap-1 p-1">
          <input
            ref={findField}
            aria-label="Find"
            className={fieldClasses}
            value={state.query}
            placeholder={state.query === "" ? "Find or replace..." : undefined}
            onChange={(event) => view && setFindQuery(view, event.target.value)}
            onKeyDown={findKeys}
          />
          {notFound ? (
            <span className="shrink-0 px-1 text-xs text-secondary">Not found</span>
          ) : (
            (state.query !== "" || replacing) && (
              <>
                <span className="shrink-0 px-1 text-xs text-secondary tabular-nums" data-find-counter="">
                  {hasMatches ? state.activeIndex + 1 : 0} of {state.matches.length}
                </span>
                <Button variant="transparent" size="s" icon="chevron-up" title="Previous match" disabled={!hasMatches} onClick={() => view && stepFindMatch(view, -1)} />
                <Button variant="transparent" size="s" icon="chevron-down" title="Next match" disabled={!hasMatches} onClick={() => view && stepFindMatch(view, 1)} />
              </>
            )
          )}
          {!notFound && (state.query !== "" || replacing) && (
            <Button
              variant="transparent"
              size="s"
              icon="refresh"
              title="Replace"
              className={cn(replacing && "text-blue-500")}
              active={replacing}
              onClick={() => setReplacing((value) => !value)}
            />
          )}
          <Button variant="transparent" size="s" icon="x-close" title="Close" onClick={() => close(true)} />
        </div>
        {replacing && (
          <>
            <div className="h-px bg-interactive-active" />
            <div className="flex items-center gap-1 p-1">
              <input
                ref={replaceField}
                aria-label="Replace with"
                className={fieldClasses}
                value={replacement}
                placeholder="Enter replacing text..."
                onChange={(event) => setReplacement(event.target.value)}
                onKeyDown={replaceKeys}
              />
              {replacement !== "" && (
                <>
                  <Button variant="transparent" size="s" className="text-secondary" disabled={!hasMatches} onClick={() => view && replaceAllMatches(view, replacement)}>
                    Replace all
                  </Button>
                  <Button variant="primary" size="s" disabled={!hasMatches} onClick={() => view && replaceCurrentMatch(view, replacement)}>
                    Replace
                  </Button>
                </>
              )}
            </div>
          </>
        )}
      </div>
    </div>
  )
}
