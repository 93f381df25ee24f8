// The workspace's page code, bundled and run inside the real program's page: the file operations and the
// trash controller on the real fs plugin and the real recycle-bin commands, with an open document of the
// real open/save flow standing in for the editor's tab.
import { DocumentSession, documentSchema, forgetOpenDocument } from "../../frontend/document"
import * as operations from "../../frontend/workspace/fileOperations"
import { createTrashController, installUndoDeleteKeys } from "../../frontend/workspace/trashFlow"

const log: string[] = []
let session: DocumentSession | null = null

const controller = createTrashController({
  confirm: async () => true,
  // What the tab's close does for a path that went to the bin: nothing more goes to that path.
  closeDeletedPath: (path) => {
    log.push(`closed ${path}`)
    forgetOpenDocument(path)
    void session?.close()
  },
  deleted: (trashed) => void log.push(`deleted ${trashed.join(",")}`),
  restored: (restored) => void log.push(`restored ${restored.join(",")}`),
})
installUndoDeleteKeys(controller)

const paragraph = (text: string) => documentSchema.node("doc", null, [documentSchema.node("paragraph", null, text ? [documentSchema.text(text)] : [])])

const workspace = {
  ...operations,
  log,
  setRoot(root: string) {
    operations.setFileOperationsHost({ getRootPath: async () => root, openDocumentPaths: () => (session ? [session.path] : []) })
  },
  // Opens the document and types into it as the editor would, one change after another.
  async openAndEdit(path: string, texts: string[]) {
    session = new DocumentSession(path, (title, reason) => log.push(`failure ${title}: ${reason}`))
    const outcome = await session.open()
    for (const text of texts) session.saveDocument(paragraph(text))
    return outcome.kind
  },
  deleteNode: (path: string) => controller.deleteNode({ path, isDirectory: false }),
  settled: () => controller.settled(),
  async textOf(path: string) {
    const reader = new DocumentSession(path, () => {})
    const outcome = await reader.open()
    const text = outcome.kind === "loaded" ? outcome.doc.textContent : outcome.kind
    await reader.close()
    return text
  },
}

declare global {
  interface Window {
    workspace: typeof workspace
  }
}
window.workspace = workspace
