// The five exports of the active document (PDF, Word, EPUB, Markdown, HTML), shared by the application
// menu's "Export to" items and the Export menu. Every export writes the document as it reads without
// pending suggestions: they are rejected in a copy, the open document is left as it is.
import { useCallback, useEffect, useMemo } from "react"
import {
  exportStandaloneHtml,
  exportStylesheet,
  inlineAssetImages,
  readImageSource,
  rejectAllSuggestions,
  serializeMarkdown,
  writeDocx,
  writeEpub,
} from "../document"
import { dialog, fs, invoke, isDesktopShell } from "../framework"
import { Dropdown, Icon, useMenuEvent, useNotification, type ShowNotification } from "../shell"
import { basename, dirname, pathSeparator } from "../shell/paths"
import { ExplorerIcon } from "../shell/ExplorerIcon"
import { useEditor } from "./EditorProvider"
import { pdfExportGuard, runPdfExport } from "./pdfExport"

export type ExportAction = "exportPdf" | "exportDocx" | "exportEpub" | "exportMarkdown" | "exportHtml"

export interface ExportFormat {
  readonly id: "pdf" | "word" | "epub" | "markdown" | "html"
  readonly label: string
  readonly icon: string
  readonly extension: string
  readonly action: ExportAction
  readonly menuEvent: string
}

/** The formats in the order the menus list them. */
export const exportFormats: readonly ExportFormat[] = [
  { id: "pdf", label: "PDF", icon: "pdf", extension: "pdf", action: "exportPdf", menuEvent: "menu:export-pdf" },
  { id: "word", label: "Word", icon: "word", extension: "docx", action: "exportDocx", menuEvent: "menu:export-docx" },
  { id: "epub", label: "EPUB", icon: "epub", extension: "epub", action: "exportEpub", menuEvent: "menu:export-epub" },
  { id: "markdown", label: "Markdown", icon: "markdown", extension: "md", action: "exportMarkdown", menuEvent: "menu:export-markdown" },
  { id: "html", label: "HTML", icon: "html", extension: "html", action: "exportHtml", menuEvent: "menu:export-html" },
]

export type ExportActions = { readonly canExport: boolean } & { readonly [action in ExportAction]: () => Promise<void> }

/** A file name without its last extension: "notes.v2.vellor" gives "notes.v2". */
export function exportBaseName(fileName: string): string {
  return fileName.replace(/\.[^./\\]*$/, "")
}

/** The name a Markdown export proposes: a final ".md" or ".markdown" (any case) becomes ".md", anything else gains it. */
export function markdownExportName(fileName: string): string {
  return fileName.replace(/\.(md|markdown)$/i, "") + ".md"
}

function reportFailure(showNotification: ShowNotification, label: string, error: unknown): void {
  console.error(`Failed to export ${label}:`, error)
  showNotification("error", `Couldn't export ${label}`, { subtitle: error instanceof Error ? error.message : "The export failed." })
}

/** Where the save dialog starts: the proposed name in the document's own folder. */
export function exportDefaultPath(documentPath: string, name: string): string {
  const folder = dirname(documentPath)
  if (folder === "") return name
  return /[\\/]$/.test(folder) ? folder + name : folder + pathSeparator(documentPath) + name
}

async function askDestination(documentPath: string, name: string, label: string, extension: string): Promise<string | null> {
  return dialog.save({ defaultPath: exportDefaultPath(documentPath, name), filters: [{ name: label, extensions: [extension] }] })
}

/** The export actions for the active editor tab; each does nothing while no document is active. */
export function useExport(): ExportActions {
  const { activePath, getDoc, getView } = useEditor()
  const { showNotification } = useNotification()

  const exportBytes = useCallback(
    async (format: "word" | "epub" | "html") => {
      const doc = getDoc()
      if (!activePath || !doc) return
      const { label, extension } = exportFormats.find((candidate) => candidate.id === format)!
      const base = exportBaseName(basename(activePath))
      try {
        const destination = await askDestination(activePath, `${base}.${extension}`, label, extension)
        if (!destination) return
        const clean = rejectAllSuggestions(doc)
        if (format === "html") {
          await fs.writeTextFile(destination, await exportStandaloneHtml(clean, { title: base, stylesheet: exportStylesheet, resolveImage: readImageSource }))
        } else {
          const write = format === "epub" ? writeEpub : writeDocx
          await fs.writeFile(destination, await write(clean, base, readImageSource))
        }
      } catch (error) {
        reportFailure(showNotification, label, error)
      }
    },
    [activePath, getDoc, showNotification],
  )

  const exportMarkdown = useCallback(async () => {
    const doc = getDoc()
    if (!activePath || !doc) return
    try {
      const destination = await askDestination(activePath, markdownExportName(basename(activePath)), "Markdown", "md")
      if (!destination) return
      await fs.writeTextFile(destination, serializeMarkdown(await inlineAssetImages(rejectAllSuggestions(doc))))
    } catch (error) {
      // Shown like the other formats' failures: a Markdown export that silently wrote nothing would look done.
      reportFailure(showNotification, "Markdown", error)
    }
  }, [activePath, getDoc, showNotification])

  const exportPdf = useCallback(async () => {
    if (!activePath) return
    const base = exportBaseName(basename(activePath))
    await pdfExportGuard(async () => {
      try {
        const view = getView()
        if (!view) throw new Error("The active editor is unavailable.")
        await runPdfExport(view, () => askDestination(activePath, `${base}.pdf`, "PDF", "pdf"))
      } catch (error) {
        reportFailure(showNotification, "PDF", error)
      }
    })
  }, [activePath, getView, showNotification])

  const canExport = activePath !== null
  return useMemo(
    () => ({
      canExport,
      exportPdf,
      exportDocx: () => exportBytes("word"),
      exportEpub: () => exportBytes("epub"),
      exportMarkdown,
      exportHtml: () => exportBytes("html"),
    }),
    [canExport, exportPdf, exportBytes, exportMarkdown],
  )
}

function MenuEventExport({ format, actions }: { readonly format: ExportFormat; readonly actions: ExportActions }) {
  useMenuEvent(format.menuEvent, () => {
    if (actions.canExport) void actions[format.action]()
  })
  return null
}

/** Keeps the application menu's "Export to" submenu enabled exactly while a document is active, and runs its items. */
export function ExportMenuSync() {
  const actions = useExport()
  const { canExport } = actions
  useEffect(() => {
    if (!isDesktopShell()) return
    invoke("set_export_menu_enabled", { enabled: canExport }).catch((error: unknown) => console.error("Failed to update the Export menu:", error))
  }, [canExport])
  return (
    <>
      {exportFormats.map((format) => (
        <MenuEventExport key={format.id} format={format} actions={actions} />
      ))}
    </>
  )
}

/** "Export to" inside the Share dropdown: a submenu opened on hover that lists the formats. */
export function ExportMenu({ closeDropdown }: { readonly closeDropdown: () => void }) {
  const actions = useExport()
  return (
    <Dropdown
      triggerOnHover
      dropdownOrientation="right"
      dropdownSize="s"
      toggleFull
      toggleContent={
        <div className="dropdown-cell flex w-full items-center justify-between">
          <span>Export to</span>
          <Icon name="chevron-right" size={16} />
        </div>
      }
    >
      {exportFormats.map((format) => (
        <button
          key={format.id}
          type="button"
          className="dropdown-cell flex w-full items-center gap-2"
          onClick={() => {
            closeDropdown()
            if (actions.canExport) void actions[format.action]()
          }}
        >
          <ExplorerIcon name={format.icon} size={16} />
          <span>{format.label}</span>
          <span className="ml-auto text-secondary">.{format.extension}</span>
        </button>
      ))}
    </Dropdown>
  )
}
