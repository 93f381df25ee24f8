// The icon set: each of our icon names mapped to a drawing. Most drawings are Lucide's (ISC licence),
// the brand marks come from Simple Icons (CC0), and a few are drawn here; README.md in this folder
// records the sources. Every icon draws in the current text colour unless it is a brand mark with
// colours of its own.
import {
  AlignHorizontalJustifyCenter,
  AlignHorizontalJustifyEnd,
  AlignHorizontalJustifyStart,
  Aperture,
  AppWindow,
  Archive,
  ArrowDown,
  ArrowLeft,
  ArrowRight,
  ArrowUp,
  AtSign,
  Atom,
  AudioLines,
  BadgeInfo,
  Baseline,
  Bell,
  Bold,
  Bookmark,
  BotMessageSquare,
  Box,
  Brackets,
  Brush,
  Calendar,
  CalendarCheck,
  Camera,
  Check,
  ChevronDown,
  ChevronLeft,
  ChevronRight,
  ChevronUp,
  ChevronsUpDown,
  CircleAlert,
  CircleArrowOutUpRight,
  CircleCheck,
  CircleQuestionMark,
  CircleSlash,
  CircleX,
  ClipboardCopy,
  Clock,
  Cloud,
  CloudDownload,
  CloudOff,
  Code,
  CodeXml,
  Coins,
  Columns2,
  Columns2PlusLeft,
  Columns2PlusRight,
  Command,
  Copy,
  CornerUpLeft,
  Cpu,
  CreditCard,
  Download,
  Ellipsis,
  EllipsisVertical,
  File,
  FileCode,
  FilePlus,
  FileQuestionMark,
  FolderCheck,
  FolderClosed,
  FolderCode,
  FolderOpen,
  Folder,
  FolderPlus,
  FoldVertical,
  Funnel,
  Globe,
  GripVertical,
  Heading1,
  Heading2,
  Heading3,
  Heart,
  Highlighter,
  Hourglass,
  House,
  Image,
  Infinity as InfinityIcon,
  Info,
  Italic,
  Key,
  Layers,
  LayoutGrid,
  Link,
  ListFilter,
  List,
  ListOrdered,
  ListTodo,
  Lock,
  Maximize2,
  MessageSquare,
  MessageSquarePlus,
  MessageSquareWarning,
  Mic,
  Microchip,
  Minimize2,
  Moon,
  Orbit,
  PanelLeft,
  PanelLeftClose,
  PanelLeftOpen,
  PanelTop,
  Paperclip,
  Pause,
  Pencil,
  PencilLine,
  Pin,
  PinOff,
  Play,
  Plus,
  Quote,
  RefreshCw,
  Rocket,
  Rows2,
  Rows2PlusBottom,
  Rows2PlusTop,
  Search,
  SeparatorHorizontal,
  Settings,
  Share,
  Slash,
  Sparkles,
  Square,
  SquareCheck,
  SquareCode,
  SquareStack,
  Star,
  Strikethrough,
  Sun,
  Table,
  TextAlignCenter,
  TextAlignEnd,
  TextAlignStart,
  TextSelect,
  ThumbsDown,
  ThumbsUp,
  Trash2,
  TriangleAlert,
  Type,
  Underline,
  UnfoldVertical,
  User,
  Warehouse,
  Workflow,
  X,
  Zap,
  type LucideIcon,
} from "lucide-react"
import { useId, type ReactNode, type SVGProps } from "react"
import { siAnthropic, siGoogle } from "simple-icons"

/** What every icon component takes: a size in pixels and the usual SVG attributes. */
export type IconProps = Omit<SVGProps<SVGSVGElement>, "ref"> & { readonly size?: number }

export interface IconDefinition {
  readonly render: (props: IconProps & { readonly size: number }) => ReactNode
  /** 24 unless said otherwise. */
  readonly defaultSize?: number
}

/** Every icon name, sorted. */
export const iconNames = [
  "add-file", "add-folder", "ai-chat", "alert-circle", "alert-triangle", "align-center", "align-left", "align-right",
  "anthropic", "archive", "arrow-down", "arrow-left", "arrow-right", "arrow-up", "at-sign", "atom-alt", "atom", "back",
  "bell", "bold", "bookmark", "border-width", "brackets", "browser-code", "browser", "brush", "bulleted-list",
  "calendar-check", "calendar", "camera", "chat-info", "chat-plus", "chat", "check-bold", "check-circle-filled",
  "check-circle", "check", "checkbox", "chevron-down", "chevron-dropdown", "chevron-left", "chevron-right", "chevron-up",
  "clock", "cloud-download", "cloud-off", "cloud", "code-alt", "code", "coins", "column", "command", "continue-writing",
  "copy-alt", "copy", "cpu-alt", "cpu", "cube", "dark-theme", "dataflow", "debit-card", "dislike-filled", "dislike",
  "divider", "dot-menu-horizontal", "dot-menu-vertical", "download", "drag-handle", "edit-filled", "edit", "file-blank",
  "file-code", "file-filled", "filter-lines", "filter", "flash", "folder-check", "folder-code", "folder-type-closed",
  "folder-type-opened", "folder", "globe", "google-logo", "grid-dots-all", "grid-dots-blank", "grid-dots-bottom",
  "grid-dots-horizontal-center", "grid-dots-inter", "grid-dots-left", "grid-dots-outer", "grid-dots-right",
  "grid-dots-top", "grid-dots-vertical-center", "grid", "grok", "h1", "h2", "h3", "header-column", "header-row", "heart",
  "help-circle", "highlight-color", "home-alt", "home", "hourglass", "icon-break-off", "icon-break-on",
  "image-alignment-center", "image-alignment-left", "image-alignment-right", "image-filled", "image", "infinity",
  "info-circle", "info", "insert-column-left", "insert-column-right", "insert-row-above", "insert-row-below", "italic",
  "key", "layers", "light-theme", "like-filled", "like", "link", "loading", "lock", "maximize", "microphone-fill",
  "microphone", "minimize", "numbered-list", "openai", "paperclip", "pause", "pin-filled", "pin-off", "pin",
  "play-filled", "plus", "quote", "refresh", "rocket", "row", "search", "setting", "share-circle", "share",
  "sidebar-close", "sidebar-open", "slash-circle", "sparks-filled-gradient", "sparks-filled", "sparks", "stack", "star",
  "stop-filled", "strikethrough", "table", "text-color", "text-selection", "text", "to-do", "trash", "underline",
  "unsupported-file", "user", "voice", "x-circle", "x-close",
] as const

export type IconName = (typeof iconNames)[number]

function lucide(Drawing: LucideIcon, fixed: SVGProps<SVGSVGElement> & { readonly strokeWidth?: number } = {}): IconDefinition {
  return { render: ({ size, ...props }) => <Drawing size={size} {...fixed} {...props} /> }
}

/** The Lucide outline filled with the current colour: the "-filled" variants whose shapes need no inner lines. */
function filled(Drawing: LucideIcon): IconDefinition {
  return lucide(Drawing, { fill: "currentColor" })
}

function brand(mark: { readonly path: string }, ownColour?: string): IconDefinition {
  return {
    render: ({ size, ...props }) => (
      <svg viewBox="0 0 24 24" width={size} height={size} fill={ownColour ?? "currentColor"} aria-hidden="true" {...props}>
        <path d={mark.path} />
      </svg>
    ),
  }
}

/** A 24-unit drawing in Lucide's manner (2-unit round strokes in the current colour). */
function Outline({ size, children, ...props }: IconProps & { readonly size: number; readonly children: ReactNode }) {
  return (
    <svg
      viewBox="0 0 24 24"
      width={size}
      height={size}
      fill="none"
      stroke="currentColor"
      strokeWidth={2}
      strokeLinecap="round"
      strokeLinejoin="round"
      aria-hidden="true"
      {...props}
    >
      {children}
    </svg>
  )
}

function own(draw: () => ReactNode, defaultSize?: number): IconDefinition {
  return { render: (props) => <Outline {...props}>{draw()}</Outline>, defaultSize }
}

/**
 * A filled shape with lines cut out of it (through to whatever lies beneath), so the inner drawing
 * stays visible in either theme.
 */
function CutOut({ shape, cuts, ...props }: IconProps & { readonly size: number; readonly shape: ReactNode; readonly cuts: ReactNode }) {
  const id = useId()
  return (
    <Outline {...props}>
      <mask id={id}>
        <g fill="white" stroke="white">{shape}</g>
        <g fill="none" stroke="black">{cuts}</g>
      </mask>
      <rect width="24" height="24" fill="currentColor" stroke="none" mask={`url(#${id})`} />
    </Outline>
  )
}

function cutOut(shape: ReactNode, cuts: ReactNode): IconDefinition {
  return { render: (props) => <CutOut {...props} shape={shape} cuts={cuts} /> }
}

// The table-border pickers: a 3 × 3 cell grid drawn in dots, with the chosen lines drawn solid.
type GridLine = "top" | "bottom" | "left" | "right" | "middle-row" | "middle-column"
const gridAt = { top: 3, "middle-row": 12, bottom: 21, left: 3, "middle-column": 12, right: 21 } as const
const horizontal: readonly GridLine[] = ["top", "middle-row", "bottom"]
const vertical: readonly GridLine[] = ["left", "middle-column", "right"]
const dotSteps = [3, 7.5, 12, 16.5, 21]

function gridDots(solid: readonly GridLine[]): IconDefinition {
  const on = (line: GridLine) => solid.includes(line)
  const dots: [number, number][] = []
  for (const line of horizontal) if (!on(line)) for (const x of dotSteps) dots.push([x, gridAt[line]])
  for (const line of vertical) if (!on(line)) for (const y of dotSteps) dots.push([gridAt[line], y])
  const unique = dots.filter(([x, y], index) => {
    const crossesSolid = (horizontal.some((line) => on(line) && gridAt[line] === y) || vertical.some((line) => on(line) && gridAt[line] === x))
    return !crossesSolid && dots.findIndex(([ox, oy]) => ox === x && oy === y) === index
  })
  return own(() => (
    <>
      {unique.map(([x, y]) => (
        <circle key={`${x},${y}`} cx={x} cy={y} r={0.9} fill="currentColor" stroke="none" />
      ))}
      {horizontal.filter(on).map((line) => (
        <line key={line} x1={3} y1={gridAt[line]} x2={21} y2={gridAt[line]} />
      ))}
      {vertical.filter(on).map((line) => (
        <line key={line} x1={gridAt[line]} y1={3} x2={gridAt[line]} y2={21} />
      ))}
    </>
  ))
}

// Eight spokes that fade in turn (the stylesheet's `spinner-spoke` animation), one tenth of the cycle apart.
const loading: IconDefinition = own(() =>
  Array.from({ length: 8 }, (_, index) => {
    const angle = (index * Math.PI) / 4
    const [sin, cos] = [Math.sin(angle), Math.cos(angle)]
    return (
      <line
        key={index}
        className="spinner-spoke"
        style={{ animationDelay: `${-0.8 + index * 0.1}s` }}
        x1={12 + 4.5 * sin}
        y1={12 - 4.5 * cos}
        x2={12 + 9 * sin}
        y2={12 - 9 * cos}
      />
    )
  }),
)

function SparksGradient({ size, ...props }: IconProps & { readonly size: number }) {
  const id = useId()
  return (
    <Sparkles size={size} fill={`url(#${id})`} stroke={`url(#${id})`} {...props}>
      <defs>
        <linearGradient id={id} x1="0" y1="0" x2="24" y2="24" gradientUnits="userSpaceOnUse">
          <stop offset="0" stopColor="#73e2a3" />
          <stop offset="1" stopColor="#2e90fa" />
        </linearGradient>
      </defs>
    </Sparkles>
  )
}

/** The drawing of every icon name. */
export const iconRegistry: Readonly<Record<IconName, IconDefinition>> = {
  "add-file": lucide(FilePlus),
  "add-folder": lucide(FolderPlus),
  "ai-chat": lucide(BotMessageSquare),
  "alert-circle": lucide(CircleAlert),
  "alert-triangle": lucide(TriangleAlert),
  "align-center": lucide(TextAlignCenter),
  "align-left": lucide(TextAlignStart),
  "align-right": lucide(TextAlignEnd),
  anthropic: brand(siAnthropic),
  archive: lucide(Archive),
  "arrow-down": lucide(ArrowDown),
  "arrow-left": lucide(ArrowLeft),
  "arrow-right": lucide(ArrowRight),
  "arrow-up": lucide(ArrowUp),
  "at-sign": lucide(AtSign),
  "atom-alt": lucide(Orbit),
  atom: lucide(Atom),
  back: lucide(CornerUpLeft),
  bell: lucide(Bell),
  bold: lucide(Bold),
  bookmark: lucide(Bookmark),
  "border-width": own(() => (
    <>
      <line x1={3} y1={5} x2={21} y2={5} strokeWidth={1} />
      <line x1={3} y1={11} x2={21} y2={11} strokeWidth={2} />
      <line x1={3} y1={18} x2={21} y2={18} strokeWidth={3.5} />
    </>
  )),
  brackets: lucide(Brackets),
  "browser-code": lucide(SquareCode),
  browser: lucide(AppWindow),
  brush: lucide(Brush),
  "bulleted-list": lucide(List),
  "calendar-check": lucide(CalendarCheck),
  calendar: lucide(Calendar),
  camera: lucide(Camera),
  "chat-info": lucide(MessageSquareWarning),
  "chat-plus": lucide(MessageSquarePlus),
  chat: lucide(MessageSquare),
  "check-bold": { ...lucide(Check, { strokeWidth: 3 }), defaultSize: 16 },
  "check-circle-filled": cutOut(<circle cx={12} cy={12} r={10} />, <path d="m8 12 3 3 5-6" strokeWidth={2.25} />),
  "check-circle": lucide(CircleCheck),
  check: lucide(Check),
  checkbox: lucide(SquareCheck),
  "chevron-down": lucide(ChevronDown),
  "chevron-dropdown": { ...lucide(ChevronsUpDown), defaultSize: 16 },
  "chevron-left": lucide(ChevronLeft),
  "chevron-right": lucide(ChevronRight),
  "chevron-up": lucide(ChevronUp),
  clock: lucide(Clock),
  "cloud-download": lucide(CloudDownload),
  "cloud-off": lucide(CloudOff),
  cloud: lucide(Cloud),
  "code-alt": lucide(CodeXml),
  code: lucide(Code),
  coins: lucide(Coins),
  column: lucide(Columns2),
  command: lucide(Command),
  "continue-writing": lucide(PencilLine),
  "copy-alt": lucide(ClipboardCopy),
  copy: lucide(Copy),
  "cpu-alt": lucide(Microchip),
  cpu: lucide(Cpu),
  cube: lucide(Box),
  "dark-theme": lucide(Moon),
  dataflow: lucide(Workflow),
  "debit-card": lucide(CreditCard),
  "dislike-filled": filled(ThumbsDown),
  dislike: lucide(ThumbsDown),
  divider: lucide(SeparatorHorizontal),
  "dot-menu-horizontal": { ...lucide(Ellipsis), defaultSize: 16 },
  "dot-menu-vertical": lucide(EllipsisVertical),
  download: lucide(Download),
  "drag-handle": { ...lucide(GripVertical), defaultSize: 16 },
  "edit-filled": filled(Pencil),
  edit: lucide(Pencil),
  "file-blank": lucide(File),
  "file-code": lucide(FileCode),
  "file-filled": filled(File),
  "filter-lines": lucide(ListFilter),
  filter: lucide(Funnel),
  flash: lucide(Zap),
  "folder-check": lucide(FolderCheck),
  "folder-code": lucide(FolderCode),
  "folder-type-closed": lucide(FolderClosed),
  "folder-type-opened": lucide(FolderOpen),
  folder: lucide(Folder),
  globe: lucide(Globe),
  "google-logo": brand(siGoogle, `#${siGoogle.hex}`),
  "grid-dots-all": gridDots(["top", "middle-row", "bottom", "left", "middle-column", "right"]),
  "grid-dots-blank": gridDots([]),
  "grid-dots-bottom": gridDots(["bottom"]),
  "grid-dots-horizontal-center": gridDots(["middle-row"]),
  "grid-dots-inter": gridDots(["middle-row", "middle-column"]),
  "grid-dots-left": gridDots(["left"]),
  "grid-dots-outer": gridDots(["top", "bottom", "left", "right"]),
  "grid-dots-right": gridDots(["right"]),
  "grid-dots-top": gridDots(["top"]),
  "grid-dots-vertical-center": gridDots(["middle-column"]),
  grid: lucide(LayoutGrid),
  grok: lucide(Slash),
  h1: lucide(Heading1),
  h2: lucide(Heading2),
  h3: lucide(Heading3),
  "header-column": lucide(PanelLeft),
  "header-row": lucide(PanelTop),
  heart: lucide(Heart),
  "help-circle": lucide(CircleQuestionMark),
  "highlight-color": lucide(Highlighter),
  "home-alt": lucide(Warehouse),
  home: lucide(House),
  hourglass: lucide(Hourglass),
  "icon-break-off": lucide(UnfoldVertical),
  "icon-break-on": lucide(FoldVertical),
  "image-alignment-center": lucide(AlignHorizontalJustifyCenter),
  "image-alignment-left": lucide(AlignHorizontalJustifyStart),
  "image-alignment-right": lucide(AlignHorizontalJustifyEnd),
  "image-filled": cutOut(
    <rect x={3} y={3} width={18} height={18} rx={2} />,
    <>
      <circle cx={9} cy={9} r={2} />
      <path d="m21 15-3.086-3.086a2 2 0 0 0-2.828 0L6 21" />
    </>,
  ),
  image: lucide(Image),
  infinity: lucide(InfinityIcon),
  "info-circle": lucide(Info),
  info: lucide(BadgeInfo),
  "insert-column-left": lucide(Columns2PlusLeft),
  "insert-column-right": lucide(Columns2PlusRight),
  "insert-row-above": lucide(Rows2PlusTop),
  "insert-row-below": lucide(Rows2PlusBottom),
  italic: lucide(Italic),
  key: lucide(Key),
  layers: lucide(Layers),
  "light-theme": lucide(Sun),
  "like-filled": filled(ThumbsUp),
  like: lucide(ThumbsUp),
  link: lucide(Link),
  loading,
  lock: lucide(Lock),
  maximize: lucide(Maximize2),
  "microphone-fill": filled(Mic),
  microphone: lucide(Mic),
  minimize: lucide(Minimize2),
  "numbered-list": lucide(ListOrdered),
  openai: lucide(Aperture),
  paperclip: lucide(Paperclip),
  pause: lucide(Pause),
  "pin-filled": filled(Pin),
  "pin-off": lucide(PinOff),
  pin: lucide(Pin),
  "play-filled": filled(Play),
  plus: lucide(Plus),
  quote: lucide(Quote),
  refresh: lucide(RefreshCw),
  rocket: lucide(Rocket),
  row: lucide(Rows2),
  search: lucide(Search),
  setting: lucide(Settings),
  "share-circle": lucide(CircleArrowOutUpRight),
  share: lucide(Share),
  "sidebar-close": lucide(PanelLeftClose),
  "sidebar-open": lucide(PanelLeftOpen),
  "slash-circle": lucide(CircleSlash),
  "sparks-filled-gradient": { render: (props) => <SparksGradient {...props} /> },
  "sparks-filled": filled(Sparkles),
  sparks: lucide(Sparkles),
  stack: lucide(SquareStack),
  star: lucide(Star),
  "stop-filled": filled(Square),
  strikethrough: lucide(Strikethrough),
  table: lucide(Table),
  "text-color": lucide(Baseline),
  "text-selection": lucide(TextSelect),
  text: lucide(Type),
  "to-do": lucide(ListTodo),
  trash: lucide(Trash2),
  underline: lucide(Underline),
  "unsupported-file": lucide(FileQuestionMark),
  user: lucide(User),
  voice: lucide(AudioLines),
  "x-circle": lucide(CircleX),
  "x-close": lucide(X),
}
