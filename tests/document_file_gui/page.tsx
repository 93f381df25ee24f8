// Page code the test bundles and runs inside the real program's page: it mounts the save hook on a path
// the test names and hands the test the document functions, so that the real client and save hook run
// in the real program, driven through WebDriver.
import { useState } from "react"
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

let open: (path: string | null) => void = () => {}
let file: (DocumentFile & { readonly path: string }) | null = null

function OpenDocument({ path }: { readonly path: string }) {
  file = { ...useDocumentFile(path), path }
  return null
}

function Harness() {
  const [path, setPath] = useState<string | null>(null)
  open = setPath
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
  open: (path: string | null) => open(path),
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
