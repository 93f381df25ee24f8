/**
 * A fake desktop shell for the tests of opening and saving: it answers the document commands, the file
 * system's reads, writes and existence test, and the confirmation dialog, and keeps a log of those calls
 * as "command {exact JSON arguments}" lines.
 */
import { createHash } from "node:crypto"
import { installFakeShell, type FakeShell } from "../framework/testing"
import type { OpenDocumentResult } from "./documentCommands"

export interface FakeDocumentShell {
  readonly shell: FakeShell
  /** Markdown and other files on the fake disk, by path. */
  readonly files: Map<string, string>
  /** What `open_document` answers for a path; an empty container when not set. */
  readonly containers: Map<string, Partial<OpenDocumentResult>>
  /** Paths that exist besides the files: `.vellor` documents, originals of copies. */
  readonly existing: Set<string>
  /** Answers of the confirmation dialog, in order (true is its Ok button, null a dialog closed without a button). */
  readonly dialogAnswers: (boolean | null)[]
  /** Commands that fail with the given message until removed. */
  readonly failing: Map<string, string>
  /** The logged calls, each "command {arguments}". */
  log(): string[]
  /** The logged calls of one command. */
  logOf(command: string): string[]
}

export function documentKeyOf(path: string): string {
  return createHash("sha256").update(path, "utf8").digest("hex").slice(0, 32)
}

const unlogged = new Set(["plugin:event|listen", "plugin:event|unlisten", "plugin:fs|exists", "plugin:fs|read_file"])

export function installFakeDocumentShell(): FakeDocumentShell {
  const files = new Map<string, string>()
  const containers = new Map<string, Partial<OpenDocumentResult>>()
  const existing = new Set<string>()
  const dialogAnswers: (boolean | null)[] = []
  const failing = new Map<string, string>()
  const failIfAsked = (command: string) => {
    const message = failing.get(command)
    if (message !== undefined) throw message
  }
  const record = (args: unknown) => args as Record<string, unknown>
  const plain = (command: string) => () => {
    failIfAsked(command)
    return null
  }
  const shell = installFakeShell({
    document_key: (args) => documentKeyOf(String(record(args).path)),
    open_document: (args) => {
      failIfAsked("open_document")
      const path = String(record(args).path)
      return { kind: "container", key: documentKeyOf(path), document: null, share: null, view: null, recovery: null, ...containers.get(path) }
    },
    save_document_draft: plain("save_document_draft"),
    pack_document: plain("pack_document"),
    pack_document_text: plain("pack_document_text"),
    set_unsaved_documents: plain("set_unsaved_documents"),
    close_document: plain("close_document"),
    flush_documents: plain("flush_documents"),
    clear_document_share: plain("clear_document_share"),
    peek_document: () => null,
    peek_document_source: () => null,
    add_document_asset: (_args, options) => {
      failIfAsked("add_document_asset")
      const path = decodeURIComponent(options.headers?.["vellor-document"] ?? "")
      return { key: documentKeyOf(path), name: `${"a".repeat(64)}.${options.headers?.["vellor-extension"]}` }
    },
    import_document_asset: (args) => ({ key: documentKeyOf(String(record(args).path)), name: `${"b".repeat(64)}.png` }),
    copy_document_asset: (args) => ({ key: documentKeyOf(String(record(args).path)), name: String(record(args).name) }),
    read_word_document: (args) => ({ key: documentKeyOf(String(record(args).path)), document: "", relationships: null, numbering: null, styles: null, media: {} }),
    "plugin:fs|exists": (args) => {
      failIfAsked("plugin:fs|exists")
      const path = String(record(args).path)
      return files.has(path) || existing.has(path)
    },
    "plugin:fs|read_file": (args) => {
      failIfAsked("plugin:fs|read_file")
      const text = files.get(String(record(args).path))
      if (text === undefined) throw `Failed to read "${record(args).path}": No such file or directory`
      return new TextEncoder().encode(text)
    },
    "plugin:fs|write_text_file": (args) => {
      failIfAsked("plugin:fs|write_text_file")
      files.set(String(record(args).path), String(record(args).data))
    },
    "plugin:dialog|message": () => (dialogAnswers.length > 0 ? dialogAnswers.shift() : false),
  })
  const line = (call: FakeShell["calls"][number]) =>
    call.args instanceof Uint8Array ? `${call.command} ${JSON.stringify(call.options.headers)} <${call.args.length} bytes>` : `${call.command} ${JSON.stringify(call.args)}`
  const log = () => shell.calls.filter((call) => !unlogged.has(call.command)).map(line)
  return {
    shell,
    files,
    containers,
    existing,
    dialogAnswers,
    failing,
    log,
    logOf: (command) => log().filter((entry) => entry.startsWith(`${command} `)),
  }
}
