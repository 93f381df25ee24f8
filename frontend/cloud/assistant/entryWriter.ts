/**
 * `StreamingEntryWriter`: the documents and folders an inline request describes, created in the open folder
 * one after another in index order, each document opened in a tab and written by its own streaming applier
 * while its entry streams in.
 */
import type { EditorView } from "prosemirror-view"
import { waitForEditorView } from "../../document"
import { createEntry } from "../../workspace/fileOperations"
import { displayName } from "../../shell/fileKind"
import type { StreamedEntry } from "./aiStream"
import { resolveAiEntryPath } from "./entryPaths"
import { removeInlineRun, setInlineRun, type InlineRun } from "./runs"
import { StreamingEditApplier } from "./streamingApplier"
import type { AiEntry } from "./vocabulary"

export interface EntriesOutcome {
  /** Names of the files opened for writing. */
  readonly files: string[]
  /** Names of the folders created. */
  readonly folders: string[]
  readonly failed: string[]
}

export const unreadableEntryText = "One entry couldn't be read by this version of the app."

/** How long a new document's editor is waited for. */
export const entryViewTimeoutMs = 3000

export interface EntryWriterOptions {
  /** Opens a file in a tab. */
  openFile(path: string, name: string): void
  /** The request's stop. */
  stop(): void
  /** The editor view of a path, or null after the timeout; the document registry's by default. */
  waitForView?(path: string, timeoutMs: number): Promise<EditorView | null>
  /** The applier of a new document; a streaming applier by default. */
  createApplier?(view: EditorView): Pick<StreamingEditApplier, "update" | "finish" | "abandon">
}

interface OpenEntry {
  readonly index: number
  /** Null for a folder or an entry that could not be created: nothing more is written. */
  readonly file: { readonly path: string; readonly run: InlineRun; readonly applier: Pick<StreamingEditApplier, "update" | "finish" | "abandon"> } | null
}

type Entry = StreamedEntry | (AiEntry & { readonly index?: number })

export class StreamingEntryWriter {
  private readonly latest = new Map<number, Entry>()
  private cursor = 0
  private current: OpenEntry | null = null
  private pumping = false
  private total: number | null = null
  private abandoned = false
  private readonly outcome: EntriesOutcome = { files: [], folders: [], failed: [] }
  private resolveOutcome: ((outcome: EntriesOutcome) => void) | null = null
  private readonly done: Promise<EntriesOutcome>
  private settled = false
  private readonly options: EntryWriterOptions

  constructor(options: EntryWriterOptions) {
    this.options = options
    this.done = new Promise((resolve) => (this.resolveOutcome = resolve))
  }

  update(entry: StreamedEntry): void {
    if (this.abandoned) return
    this.latest.set(entry.index, entry)
    void this.pump()
  }

  /** Takes the final list, or none; resolves with the outcome once every entry is written. */
  finish(entries?: readonly (AiEntry | null)[]): Promise<EntriesOutcome> {
    if (this.abandoned) return this.done
    if (entries) {
      entries.forEach((entry, index) => {
        if (entry) this.latest.set(index, entry)
      })
      this.total = entries.length
    } else {
      this.total = this.latest.size === 0 ? 0 : Math.max(...this.latest.keys()) + 1
    }
    void this.pump()
    return this.done
  }

  /** Stops writing: the open document keeps what was drawn. */
  abandon(): EntriesOutcome {
    if (!this.abandoned) {
      this.abandoned = true
      this.release("abandon")
      this.settle()
    }
    return this.outcome
  }

  private settle(): void {
    if (this.settled) return
    this.settled = true
    this.resolveOutcome?.(this.outcome)
  }

  private async pump(): Promise<void> {
    if (this.pumping) return
    this.pumping = true
    try {
      while (!this.abandoned && !this.settled) {
        const entry = this.latest.get(this.cursor)
        if (!entry) {
          if (this.total === null) return
          if (this.cursor >= this.total) {
            this.settle()
            return
          }
          this.outcome.failed.push(unreadableEntryText)
          this.cursor += 1
          continue
        }
        if (this.current?.index !== this.cursor) {
          this.current = await this.open(this.cursor, entry)
          continue
        }
        this.current.file?.applier.update({ index: 0, start: 0, deleteCount: 0, expect: "", nodes: [...entry.content] })
        const complete = this.total !== null || this.latest.has(this.cursor + 1)
        if (!complete) return
        await this.release("finish")
        this.cursor += 1
      }
    } finally {
      this.pumping = false
    }
  }

  private async open(index: number, entry: Entry): Promise<OpenEntry> {
    const blank = { index, file: null }
    const resolved = await resolveAiEntryPath(entry.path, entry.kind)
    if (!resolved.ok) {
      this.outcome.failed.push(`${entry.path}: ${resolved.reason}`)
      return blank
    }
    let created: Awaited<ReturnType<typeof createEntry>>
    try {
      created = await createEntry({ path: resolved.path, kind: entry.kind, ifTaken: "next-free-name" })
    } catch {
      created = { ok: false, reason: "It could not be created." }
    }
    if (!created.ok) {
      this.outcome.failed.push(`${entry.path}: ${created.reason}`)
      return blank
    }
    if (this.abandoned) return blank
    if (created.isDirectory) {
      if (!created.alreadyThere && !this.outcome.folders.includes(created.name)) this.outcome.folders.push(created.name)
      return blank
    }
    const run: InlineRun = { stop: this.options.stop, startedEmpty: true }
    setInlineRun(created.path, run)
    this.options.openFile(created.path, created.name)
    const view = await (this.options.waitForView ?? waitForEditorView)(created.path, entryViewTimeoutMs)
    if (!view || this.abandoned) {
      removeInlineRun(created.path, run)
      if (!view) this.outcome.failed.push(`Couldn't open ${displayName(created.name)}.`)
      return blank
    }
    this.outcome.files.push(created.name)
    const applier = this.options.createApplier?.(view) ?? new StreamingEditApplier(view)
    return { index, file: { path: created.path, run, applier } }
  }

  private async release(how: "finish" | "abandon"): Promise<void> {
    const file = this.current?.file
    if (!file) return
    this.current = { index: this.current!.index, file: null }
    if (how === "finish") await file.applier.finish([])
    else file.applier.abandon()
    removeInlineRun(file.path, file.run)
  }
}
