/**
 * One open document's queue: every write, pack and the close of one path run in order on one promise chain.
 * Changes are coalesced (a burst is written once, with the newest document); a `.vellor` file is packed
 * 1.5 s after the last change, and at once on request ("pack now": a blur, a view or share change, closing,
 * a flush before the workspace moves the file). A change whose working copy cannot be written goes
 * straight into the `.vellor` file; one that neither takes is named to the native side, which asks before
 * a close or a quit drops it. `useDocumentFile` gives each open path one session.
 */
import type { Node } from "prosemirror-model"
import type { Share } from "./share"
import { dialog, fs, isDesktopShell } from "../framework"
import { basename } from "../shell/paths"
import { displayName } from "../shell/fileKind"
import { packDocumentReplacing, setUnsavedDocuments, type ViewMode } from "./documentCommands"
import {
  closeDocumentFile,
  isNativeDocumentPath,
  loadDocumentFile,
  packDocumentFile,
  revalidateShareMarker,
  saveAndPackDocumentFile,
  writeDocumentFile,
  writeNativeDocument,
} from "./documentFile"
import { DocumentRenderError } from "./documentJson"
import { getEditorView, notifyShareMarkerChange, notifyViewModeChange } from "./registries"

/** Milliseconds after the last change before a `.vellor` file is packed. */
export const packDelayMs = 1500

/**
 * The longest a change waits for an idle moment of the page before its write starts. A change is written
 * when the page is next idle rather than in the task of the key that made it (encoding a long document
 * takes tens of milliseconds, which the key's paint would wait for); changes made meanwhile are written
 * once, with the newest document.
 */
export const draftIdleTimeoutMs = 200

// Runs `task` when the page is next idle: an idle callback, or after the next painted frame where the
// engine has none; at the latest after `draftIdleTimeoutMs` (a hidden page has no frames).
function whenIdle(task: () => void): void {
  let done = false
  const run = () => {
    if (done) return
    done = true
    clearTimeout(timer)
    task()
  }
  const timer = setTimeout(run, draftIdleTimeoutMs)
  if (typeof requestIdleCallback === "function") requestIdleCallback(run, { timeout: draftIdleTimeoutMs })
  else if (typeof requestAnimationFrame === "function") requestAnimationFrame(() => setTimeout(run, 0))
}

export const openFailedMessage = "Cannot open this file. It may be binary or unreadable."
export const recoveryQuestion = "Vellora closed before this document was saved. Restore the unsaved changes?"
/** What a pack answers when the file is no longer what this program last opened or packed there. */
export const changedElsewhereReason = "The file was changed by another program."
export const conflictChoices = { keep: "Keep mine", load: "Load theirs", copy: "Save mine as a copy" } as const
export const rescueChoices = { discard: "Discard changes", save: "Save as…" } as const

/** How an open ended: the document, or why there is none. */
export type OpenOutcome =
  | { readonly kind: "loaded"; readonly doc: Node }
  | { readonly kind: "failed"; readonly error: string }
  | { readonly kind: "unsupported" }
  | { readonly kind: "cancelled" }

/** Shows a failed save to the user: the file's name and the reason. */
export type SaveFailureReporter = (title: string, reason: string) => void

type Step = "write" | "save"

function reasonOf(error: unknown): string {
  if (typeof error === "string") return error
  if (error instanceof Error) return error.message
  return String(error)
}

// "Plan.vellor" gives "Plan (my copy).vellor" beside it.
function copyName(path: string): string {
  const name = basename(path)
  const dot = name.lastIndexOf(".")
  const stem = dot > 0 ? name.slice(0, dot) : name
  const extension = dot > 0 ? name.slice(dot) : ".vellor"
  return `${path.slice(0, path.length - name.length)}${stem} (my copy)${extension}`
}

// The sessions of the open paths, so that the workspace can flush a document before it moves its file.
const sessions = new Map<string, Set<DocumentSession>>()

// The sessions whose newest changes are in neither their file nor their working copy, and the list the
// native side last heard, which asks before a close or quit drops them.
const unsavedSessions = new Set<DocumentSession>()
let reportedUnsaved = "[]"

function reportUnsavedDocuments(): void {
  const paths = [...new Set([...unsavedSessions].map((session) => session.path))]
  const report = JSON.stringify(paths)
  if (report === reportedUnsaved) return
  reportedUnsaved = report
  setUnsavedDocuments(paths).catch((error: unknown) => console.error("Failed to report the unsaved documents:", error))
}

export class DocumentSession {
  readonly path: string
  private current: Node | null = null
  private pending: Node | null = null
  private share: Share | null = null
  private shareLoaded = false
  private viewMode: ViewMode | null = null
  private chain: Promise<void> = Promise.resolve()
  private writtenSincePack = false
  private packTimer: ReturnType<typeof setTimeout> | null = null
  private draftScheduled = false
  // The earlier run's unsaved changes stay in the working copy until the question is answered.
  private recoveryUnsettled = false
  private cancelled = false
  private closed = false
  // The file is gone (the workspace saw it deleted): nothing goes to its path any more.
  private vanished = false
  // One notification a failure, not one a change: set by a failed step, cleared by the next success.
  private readonly failing: Record<Step, boolean> = { write: false, save: false }
  private readonly reportFailure: SaveFailureReporter

  constructor(path: string, reportFailure: SaveFailureReporter) {
    this.path = path
    this.reportFailure = reportFailure
    let open = sessions.get(path)
    if (!open) sessions.set(path, (open = new Set()))
    open.add(this)
  }

  /** Whether the document has loaded (and is not closed). */
  get isLoaded(): boolean {
    return this.current !== null && !this.closed
  }

  getDoc(): Node | null {
    return this.current
  }

  getShareMarker(): Share | null | undefined {
    return this.shareLoaded ? this.share : undefined
  }

  getViewMode(): ViewMode {
    return this.viewMode ?? "pageless"
  }

  /**
   * Loads the file, asks about an earlier run's unsaved changes, and settles the share record. The outcome
   * is "cancelled" when the session was closed meanwhile; nothing is queued then.
   */
  async open(): Promise<OpenOutcome> {
    try {
      const loaded = await loadDocumentFile(this.path)
      if (this.cancelled) return { kind: "cancelled" }
      this.share = loaded.share
      this.viewMode = loaded.viewMode
      let doc = loaded.doc
      if (loaded.recovery && !loaded.recovery.eq(loaded.doc)) {
        this.recoveryUnsettled = true
        const answer = await dialog.confirmChoice(recoveryQuestion, {
          title: displayName(this.path),
          kind: "warning",
          okLabel: "Restore",
          cancelLabel: "Discard",
        })
        if (this.cancelled) return { kind: "cancelled" }
        this.recoveryUnsettled = false
        // Only "Discard" drops the unsaved changes: a question closed without a choice keeps them.
        if (answer !== false) {
          // The working copy already holds the recovery: it only has to be packed.
          doc = loaded.recovery
          this.writtenSincePack = true
          this.restartPackTimer()
        } else {
          this.queueWrite(loaded.doc)
        }
      }
      this.current = doc
      notifyViewModeChange(this.path)
      const stored = loaded.share
      const share = await revalidateShareMarker(stored, this.path)
      if (this.cancelled) return { kind: "loaded", doc }
      this.share = share
      this.shareLoaded = true
      if (stored && share?.path !== stored.path) {
        this.queueWrite(this.current)
        this.packNow()
      }
      notifyShareMarkerChange(this.path)
      return { kind: "loaded", doc }
    } catch (error) {
      if (this.cancelled) return { kind: "cancelled" }
      if (error instanceof DocumentRenderError) {
        console.error("Cannot render file in the editor:", error.reason)
        return { kind: "unsupported" }
      }
      console.error(`Failed to open "${this.path}":`, error)
      return { kind: "failed", error: openFailedMessage }
    }
  }

  /**
   * Records the newest document and queues its write for the page's next idle moment. A pack, a flush or
   * the close before then writes it first.
   */
  saveDocument(doc: Node): void {
    if (this.closed) return
    this.current = doc
    this.pending = doc
    this.restartPackTimer()
    if (this.draftScheduled) return
    this.draftScheduled = true
    whenIdle(() => {
      this.draftScheduled = false
      // A pack or the close since then has written it already.
      if (this.pending && !this.closed) this.append("write", () => this.writePending())
    })
  }

  /** Stores the share record, writes and packs at once, then tells the share-marker listeners. */
  setShareMarker(marker: Share | null): void {
    if (this.closed) return
    this.share = marker
    this.shareLoaded = true
    if (this.current) this.queueWrite(this.current)
    this.packNow()
    notifyShareMarkerChange(this.path)
  }

  /** Stores the view mode, writes and packs at once; ignored before the load and when it is unchanged. */
  setViewMode(mode: ViewMode): void {
    if (!this.isLoaded || mode === this.getViewMode()) return
    this.viewMode = mode
    this.queueWrite(this.current!)
    this.packNow()
    notifyViewModeChange(this.path)
  }

  /**
   * Packs at once when something was written since the last pack: cancels the timer and appends the pack
   * after every write queued before. Resolves when that pack has run; rejects with its reason when the
   * write before it or the pack failed.
   */
  packNow(): Promise<void> {
    this.cancelPackTimer()
    let failure: unknown = null
    const note = (error: unknown) => void (failure ??= error)
    // A write that failed earlier left its document pending: it is tried again first.
    this.append("write", () => this.writePending(), note)
    this.append("save", () => this.packIfWritten(), note)
    return this.chain.then(() => {
      if (failure !== null) throw failure
    })
  }

  /**
   * Ends the session: cancels an open that is still running, packs now, then closes the working copy,
   * unless it still holds changes no pack has put into the file (a failed pack, a question not yet
   * answered, a file that is gone): those stay for the exit flush and the next open's recovery question.
   */
  close(): Promise<void> {
    if (this.closed) return this.chain
    this.cancelled = true
    const loaded = this.current !== null
    this.packNow().catch(() => {})
    this.closed = true
    this.append("close", async () => {
      if (!loaded || this.recoveryUnsettled || this.writtenSincePack || this.vanished) return
      await closeDocumentFile(this.path)
    })
    const chain = this.chain
    void chain.then(() => {
      // Nothing retries a closed tab's changes any more: a quit has nothing left to keep them for.
      this.setUnsaved(false)
      const open = sessions.get(this.path)
      open?.delete(this)
      if (open?.size === 0) sessions.delete(this.path)
    })
    return chain
  }

  /**
   * The file is gone: from now on nothing is written to its path or packed there, and the close keeps the
   * working copy (with any change not yet written into it) for the next open's recovery question.
   */
  forget(): void {
    this.cancelPackTimer()
    // Changes the file never got live on only in the hidden working copy: the writer is told and may
    // save them elsewhere. Without such changes the tab closes quietly.
    const unsaved = !this.vanished && this.isLoaded && (this.pending !== null || this.writtenSincePack)
    this.vanished = true
    if (unsaved && this.current) void this.offerRescue(this.current)
  }

  private async offerRescue(doc: Node): Promise<void> {
    try {
      const answer = await dialog.choose(`${basename(this.path)} was deleted or moved outside Vellora before its latest changes were saved.`, {
        title: displayName(this.path),
        kind: "warning",
        buttons: [rescueChoices.discard, rescueChoices.save],
      })
      if (answer !== rescueChoices.save) return
      const target = await dialog.save({ defaultPath: this.path, filters: [{ name: "Vellora document", extensions: ["vellor"] }] })
      if (target) await saveAndPackDocumentFile(target, doc, null)
    } catch (error) {
      this.reportFailure(`Couldn't save ${basename(this.path)}`, reasonOf(error))
    }
  }

  private queueWrite(doc: Node): void {
    this.pending = doc
    this.append("write", () => this.writePending())
    this.restartPackTimer()
  }

  private append(label: string, step: () => Promise<void>, onFailure?: (error: unknown) => void): void {
    this.chain = this.chain.then(step).catch((error: unknown) => {
      console.error(`Failed to ${label} "${this.path}":`, error)
      onFailure?.(error)
    })
  }

  private async writePending(): Promise<void> {
    const doc = this.pending
    if (!doc) return
    this.pending = null
    const native = isNativeDocumentPath(this.path)
    // A Markdown file has no working copy: after it vanished its changes have nowhere to go.
    if (this.vanished && !native) return
    try {
      if (native) {
        // A working copy that cannot be written is passed by: the document goes straight into its file.
        const went = await writeNativeDocument(this.path, doc, this.share, this.viewMode, () => this.mayPackStraight())
        if (went === "file") {
          this.writtenSincePack = false
          this.succeeded("write")
          this.succeeded("save")
          this.setUnsaved(false)
          return
        }
      } else {
        // Writing a Markdown file that was moved or deleted would bring it back under its old name.
        await this.requireFile()
        await writeDocumentFile(this.path, doc, this.share, null, this.viewMode)
      }
    } catch (error) {
      // Kept, unless a newer change replaced it, so that the next write, pack or close tries again. Until
      // then the changes live only in the page.
      this.pending ??= doc
      this.setUnsaved(true)
      this.failed("write", error)
      throw error
    }
    this.succeeded("write")
    this.setUnsaved(false)
    this.writtenSincePack = true
  }

  // The file may take a pack without the working copy: not once it is gone, since that would make it again.
  private async mayPackStraight(): Promise<boolean> {
    if (this.vanished) return false
    try {
      await this.requireFile()
      return true
    } catch {
      return false
    }
  }

  private setUnsaved(unsaved: boolean): void {
    if (unsaved === unsavedSessions.has(this)) return
    if (unsaved) unsavedSessions.add(this)
    else unsavedSessions.delete(this)
    reportUnsavedDocuments()
  }

  private async packIfWritten(): Promise<void> {
    if (!this.writtenSincePack || this.vanished) return
    this.writtenSincePack = false
    try {
      // `pack_document` would make a file at a path that no longer exists.
      if (isNativeDocumentPath(this.path)) await this.requireFile()
      await packDocumentFile(this.path)
    } catch (error) {
      // Packed again by the timer, the next blur or closing; until then the working copy stays dirty.
      this.writtenSincePack = true
      if (reasonOf(error) === changedElsewhereReason && !this.closed && (await this.settleConflict())) {
        this.succeeded("save")
        return
      }
      this.failed("save", error)
      throw error
    }
    this.succeeded("save")
  }

  /**
   * Another program changed the file since this one last opened or packed it: neither side is overwritten
   * until the writer chooses. Keep mine packs over theirs; Load theirs shows the file and gives up the
   * changes not in it; Save mine as a copy writes them to a file the writer names, then loads theirs.
   * True when settled; false (the working copy stays unsaved) when the question was closed or the copy's
   * dialog cancelled.
   */
  private async settleConflict(): Promise<boolean> {
    const answer = await dialog.choose(`${basename(this.path)} was changed by another program.`, {
      title: displayName(this.path),
      kind: "warning",
      buttons: [conflictChoices.keep, conflictChoices.load, conflictChoices.copy],
    })
    if (answer === conflictChoices.keep) {
      await packDocumentReplacing(this.path)
      this.writtenSincePack = false
      return true
    }
    if (answer === conflictChoices.copy) {
      const copy = await dialog.save({ defaultPath: copyName(this.path), filters: [{ name: "Vellora document", extensions: ["vellor"] }] })
      if (!copy || copy === this.path || !this.current) return false
      await saveAndPackDocumentFile(copy, this.current, null)
    } else if (answer !== conflictChoices.load) {
      return false
    }
    await this.loadTheirs()
    return true
  }

  // The file's document replaces the working copy and what the editor shows.
  private async loadTheirs(): Promise<void> {
    await closeDocumentFile(this.path)
    const loaded = await loadDocumentFile(this.path)
    this.pending = null
    this.writtenSincePack = false
    this.setUnsaved(false)
    this.current = loaded.doc
    this.share = loaded.share
    this.viewMode = loaded.viewMode
    const view = getEditorView(this.path)
    if (view) view.dispatch(view.state.tr.replaceWith(0, view.state.doc.content.size, loaded.doc.content).setMeta("addToHistory", false))
    notifyViewModeChange(this.path)
    notifyShareMarkerChange(this.path)
  }

  private async requireFile(): Promise<void> {
    if (isDesktopShell() && !(await fs.exists(this.path))) throw new Error("The file was moved or deleted.")
  }

  private failed(step: Step, error: unknown): void {
    if (this.failing[step]) return
    this.failing[step] = true
    // A close after the file went away is expected: the changes stay in the working copy, unannounced.
    if (this.closed && this.vanished) return
    this.reportFailure(`Couldn't save ${basename(this.path)}`, reasonOf(error))
  }

  private succeeded(step: Step): void {
    this.failing[step] = false
  }

  private restartPackTimer(): void {
    this.cancelPackTimer()
    if (this.closed || this.vanished) return
    this.packTimer = setTimeout(() => {
      this.packTimer = null
      this.packNow().catch(() => {})
    }, packDelayMs)
  }

  private cancelPackTimer(): void {
    if (this.packTimer !== null) clearTimeout(this.packTimer)
    this.packTimer = null
  }
}

/**
 * Waits until the open document at `path` has written its pending change and packed it into the file, so
 * that the workspace may then move, rename or remove the file. Resolves at once when no document is open
 * there; rejects with the reason when the write or the pack failed (the file then lacks the changes).
 */
export async function flushOpenDocument(path: string): Promise<void> {
  await Promise.all([...(sessions.get(path) ?? [])].map((session) => session.packNow()))
}

/**
 * Tells the open document at `path` that its file is gone (deleted outside the program), before its tab
 * closes: nothing more is written or packed to the path, and the close keeps the working copy for the
 * recovery question of a later open instead of removing it.
 */
export function forgetOpenDocument(path: string): void {
  for (const session of sessions.get(path) ?? []) session.forget()
}
