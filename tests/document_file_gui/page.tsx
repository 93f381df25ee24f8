// Page code the test bundles and runs inside the real program's page: it mounts the save hook on a path
// the test names and hands the test the document functions, so that the real client and save hook run
// in the real program, driven through WebDriver.
import { useLayoutEffect, useState } from "react"
import { createRoot } from "react-dom/client"
import type { Node } from "prosemirror-model"
import {
  documentSchema,
  flushOpenDocument,
  peekDocument,
  saveAndPackDocumentFile,
  useDocumentFile,
  writeDocumentFile,
  type DocumentFile,
} from "../../frontend/document"
import { NotificationProvider } from "../../frontend/shell/notification"

function textDocument(text: string): Node {
  const { doc, paragraph } = documentSchema.nodes
  return doc.create(null, paragraph.create(null, text === "" ? null : documentSchema.text(text)))
}

// The test may ask for a document before React has rendered the harness for the first time: the path
// asked for is kept and taken up when the harness mounts.
let requested: string | null = null
let setOpenPath: ((path: string | null) => void) | null = null
let file: (DocumentFile & { readonly path: string }) | null = null

function OpenDocument({ path }: { readonly path: string }) {
  file = { ...useDocumentFile(path), path }
  return null
}

function Harness() {
  const [path, setPath] = useState<string | null>(requested)
  useLayoutEffect(() => {
    setOpenPath = setPath
    setPath(requested)
    return () => {
      setOpenPath = null
    }
  }, [])
  return path === null ? null : <OpenDocument key={path} path={path} />
}

const result = async (work: () => Promise<unknown>) => {
  try {
    return { ok: true, value: (await work()) ?? null }
  } catch (error) {
    return { ok: false, error: error instanceof Error ? error.message : String(error) }
  }
}

const api = {
  /** Opens `path` in the save hook (null closes it). */
  open: (path: string | null) => {
    requested = path
    setOpenPath?.(path)
  },
  /** What the hook shows, and the toasts on screen. */
  state: () => ({
    path: file?.path ?? null,
    text: file?.initialDoc?.textContent ?? null,
    error: file?.error ?? null,
    isUnsupported: file?.isUnsupported ?? false,
    notifications: [...document.querySelectorAll("[role=status]")].map((toast) => toast.textContent),
  }),
  /** A change typed into the open document. */
  save: (text: string) => file?.saveDocument(textDocument(text)),
  flush: (path: string) => result(() => flushOpenDocument(path)),
  writeDraft: (path: string, text: string) => result(() => writeDocumentFile(path, textDocument(text), null)),
  saveAndPack: (path: string, text: string) => result(() => saveAndPackDocumentFile(path, textDocument(text), null)),
  peek: (path: string) => result(() => peekDocument(path)),
}

declare global {
  interface Window {
    documentsUnderTest?: typeof api
  }
}

window.documentsUnderTest = api
const host = document.createElement("div")
document.body.append(host)
createRoot(host).render(
  <NotificationProvider>
    <Harness />
  </NotificationProvider>,
)
