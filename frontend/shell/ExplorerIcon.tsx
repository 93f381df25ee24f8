// The explorer's file-type icons: small drawings filled with gradients. Each drawn icon makes its own
// gradient ids, so that many icons on one page never borrow each other's fills.
import { useId, type ReactNode } from "react"
import { fileExtension, fileKind } from "."

export const explorerIconNames = [
  "audio",
  "epub",
  "excel",
  "folder-closed",
  "folder-open",
  "html",
  "markdown",
  "pdf",
  "text",
  "unsupported",
  "video",
  "word",
  "zip",
] as const

export type ExplorerIconName = (typeof explorerIconNames)[number]

type Stops = readonly string[]

function Gradient({ id, stops, vertical = true }: { readonly id: string; readonly stops: Stops; readonly vertical?: boolean }) {
  return (
    <linearGradient id={id} x1="0" y1="0" x2={vertical ? "0" : "1"} y2={vertical ? "1" : "0"}>
      {stops.map((color, index) => (
        <stop key={index} offset={stops.length === 1 ? 0 : index / (stops.length - 1)} stopColor={color} />
      ))}
    </linearGradient>
  )
}

// A document sheet with a folded corner, its fill a gradient, and a small mark drawn on it.
function sheet(id: string, stops: Stops, mark: ReactNode): ReactNode {
  return (
    <>
      <defs>
        <Gradient id={`${id}-fill`} stops={stops} />
      </defs>
      <path d="M3.5 1.5h6l3.5 3.5v9a1 1 0 0 1-1 1h-8.5a1 1 0 0 1-1-1v-11.5a1 1 0 0 1 1-1z" fill={`url(#${id}-fill)`} />
      <path d="M9.5 1.5v2.5a1 1 0 0 0 1 1h2.5z" fill="#fff" fillOpacity="0.45" />
      {mark}
    </>
  )
}

const white = { fill: "none", stroke: "#fff", strokeWidth: 1.2, strokeLinecap: "round", strokeLinejoin: "round" } as const

const drawings: Readonly<Record<ExplorerIconName, (id: string) => ReactNode>> = {
  audio: (id) => sheet(id, ["#FCDE44", "#EBB50B"], <path {...white} d="M7 12.5v-5l3-0.8v4.8M7 12.5a1 1 0 1 1-1-1M10 11.5a1 1 0 1 1-1-1" />),
  epub: (id) => (
    <>
      <defs>
        <Gradient id={`${id}-fill`} stops={["#73E2A3", "#16B364"]} />
      </defs>
      <path d="M5 2h11l4 4v15a1 1 0 0 1-1 1h-14a1 1 0 0 1-1-1v-18a1 1 0 0 1 1-1z" fill={`url(#${id}-fill)`} />
      <path {...white} d="M8 9h8M8 12.5h8M8 16h5" strokeWidth={1.6} />
    </>
  ),
  excel: (id) => sheet(id, ["#52D17C", "#1D8F3F", "#073B10"], <path {...white} d="M6 8.5l4 4.5M10 8.5l-4 4.5" />),
  "folder-closed": (id) => (
    <>
      <defs>
        <Gradient id={`${id}-back`} stops={["#A0A0AB", "#A0A0AB"]} />
        <Gradient id={`${id}-front`} stops={["#F4F4F5", "#D1D1D6"]} />
      </defs>
      <path d="M1.5 3.5a1 1 0 0 1 1-1h3.6l1.6 1.5h5.8a1 1 0 0 1 1 1v8a1 1 0 0 1-1 1h-11a1 1 0 0 1-1-1z" fill={`url(#${id}-back)`} />
      <rect x="1.5" y="5.5" width="13" height="8.5" rx="1" fill={`url(#${id}-front)`} />
    </>
  ),
  "folder-open": (id) => (
    <>
      <defs>
        <Gradient id={`${id}-back`} stops={["#A0A0AB", "#8A8A95"]} />
        <Gradient id={`${id}-front`} stops={["#C8C8CD", "#A0A0AB"]} />
      </defs>
      <path d="M1.5 3.5a1 1 0 0 1 1-1h3.6l1.6 1.5h5.8a1 1 0 0 1 1 1v8a1 1 0 0 1-1 1h-11a1 1 0 0 1-1-1z" fill={`url(#${id}-back)`} />
      <path d="M3.2 7h11.3a0.6 0.6 0 0 1 0.6 0.8l-1.8 5.6a1 1 0 0 1-1 0.6h-10.8l1.9-6.3a0.8 0.8 0 0 1 0.8-0.7z" fill={`url(#${id}-front)`} />
    </>
  ),
  html: (id) => sheet(id, ["#F7B27A", "#EF6820"], <path {...white} d="M6.5 8.5l-1.5 2 1.5 2M9.5 8.5l1.5 2-1.5 2" />),
  markdown: (id) => sheet(id, ["var(--color-teal-300, #5FD3C6)", "var(--color-teal-600, #0E9384)"], <path {...white} d="M5 12.5v-4l1.5 2 1.5-2v4M10.5 8.5v4M9.3 11.3l1.2 1.2 1.2-1.2" />),
  pdf: (id) => sheet(id, ["#FCA2A2", "#F04949"], <path {...white} d="M5.5 12.5v-4h1.3a1.2 1.2 0 0 1 0 2.4h-1.3M9 8.5v4h0.8a1.5 1.5 0 0 0 1.5-1.5v-1a1.5 1.5 0 0 0-1.5-1.5z" />),
  text: (id) => sheet(id, ["var(--color-blue-300, #84ADFF)", "var(--color-blue-600, #155EEF)"], <path {...white} d="M5.5 8.5h5M5.5 10.5h5M5.5 12.5h3" />),
  unsupported: (id) => sheet(id, ["#C8C8CD", "#767681"], <path {...white} d="M6.8 9a1.3 1.3 0 1 1 1.9 1.1c-0.5 0.3-0.7 0.6-0.7 1.1M8 13v0.01" />),
  video: (id) => sheet(id, ["#FCA3A3", "#F04A4A"], <path d="M6.5 8.3v4.4l3.8-2.2z" fill="#fff" />),
  word: (id) => (
    <>
      <defs>
        <Gradient id={`${id}-fill`} stops={["#66C0FF", "#0094F0", "#1657F4", "#0036C4"]} />
        <Gradient id={`${id}-accent`} stops={["#D471FF", "#1657F4"]} vertical={false} />
      </defs>
      <path d="M3.5 1.5h6l3.5 3.5v9a1 1 0 0 1-1 1h-8.5a1 1 0 0 1-1-1v-11.5a1 1 0 0 1 1-1z" fill={`url(#${id}-fill)`} />
      <path d="M9.5 1.5v2.5a1 1 0 0 0 1 1h2.5z" fill={`url(#${id}-accent)`} />
      <path {...white} d="M5 8.5l1 4 1-3 1 3 1-4" />
    </>
  ),
  zip: (id) => sheet(id, ["#FDB771", "#F9771B"], <path {...white} d="M8 3v1M8 5.5v1M8 8v1M7 10.5h2v2h-2z" />),
}

const isExplorerIconName = (name: string): name is ExplorerIconName => (explorerIconNames as readonly string[]).includes(name)

/** Draws an icon of the explorer's set at `size` px (24 unless given); an unknown name logs and draws nothing. */
export function ExplorerIcon({ name, size = 24, className }: { readonly name: string; readonly size?: number; readonly className?: string }) {
  const id = useId().replaceAll(":", "")
  if (!isExplorerIconName(name)) {
    console.warn(`Explorer icon "${name}" not found`)
    return null
  }
  const box = name === "epub" ? 24 : 16
  return (
    <svg width={size} height={size} viewBox={`0 0 ${box} ${box}`} className={className} aria-hidden="true" data-explorer-icon={name}>
      {drawings[name](`xi-${id}`)}
    </svg>
  )
}

/** The icon that stands for a file of this name; none for images, whose thumbnail stands in. */
export function fileTypeIconName(name: string): ExplorerIconName | undefined {
  switch (fileExtension(name)) {
    case "md":
    case "markdown":
      return "markdown"
    case "doc":
    case "docx":
      return "word"
    case "xls":
    case "xlsx":
      return "excel"
  }
  switch (fileKind(name)) {
    case "text":
      return "text"
    case "pdf":
      return "pdf"
    case "audio":
      return "audio"
    case "video":
      return "video"
    case "archive":
      return "zip"
    case "image":
      return undefined
    case "unsupported":
      return "unsupported"
  }
}
