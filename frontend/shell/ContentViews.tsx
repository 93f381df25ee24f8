import { useEffect, useState } from "react"
import { readImageDataUrl } from "./fileKind"
import { Icon } from "./Icon"
import { ScrollArea } from "./ScrollArea"

type ImageState = { readonly kind: "loading" } | { readonly kind: "ready"; readonly src: string } | { readonly kind: "failed"; readonly message: string }

/** An image file read through the framework's file system, centred at most at the view's size. */
export function ImageView({ path, name }: { readonly path: string; readonly name: string }) {
  const [state, setState] = useState<ImageState>({ kind: "loading" })
  useEffect(() => {
    let current = true
    setState({ kind: "loading" })
    readImageDataUrl(path).then(
      (src) => current && setState({ kind: "ready", src }),
      (error: unknown) => {
        console.warn(`Failed to preview image "${path}":`, error)
        if (current) setState({ kind: "failed", message: "Could not load this image." })
      },
    )
    return () => {
      current = false
    }
  }, [path])

  if (state.kind === "failed")
    return (
      <div className="flex h-full w-full flex-col items-center justify-center gap-1 bg-secondary p-8 text-center">
        <p className="text-sm font-medium text-main">{name}</p>
        <p className="text-sm text-secondary">{state.message}</p>
      </div>
    )
  return (
    <div className="flex h-full w-full items-center justify-center bg-secondary p-8">
      {state.kind === "ready" && (
        <img
          src={state.src}
          alt={name}
          draggable={false}
          className="max-h-full max-w-full object-contain select-none"
          onError={() => setState({ kind: "failed", message: "This image format could not be decoded here." })}
        />
      )}
    </div>
  )
}

/** What a tab shows for a file the application cannot open. */
export function UnsupportedView() {
  return (
    <ScrollArea fade={false} className="h-full w-full bg-secondary">
      <div className="flex min-h-full flex-col items-center justify-center gap-3 p-8 text-center">
        <Icon name="unsupported-file" size={48} className="text-secondary-light" />
        <p className="text-base font-medium text-main">Unsupported file type</p>
        <p className="text-sm text-secondary">Vellora doesn’t support opening this file type</p>
      </div>
    </ScrollArea>
  )
}
