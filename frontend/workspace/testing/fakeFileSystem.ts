// A file system held in memory behind a fake desktop shell: the fs and path plugin commands the
// workspace's file operations use, on absolute "/" paths, with symbolic links that the status and the
// file operations follow and that folder listings report as links, as the framework's plugin does.
import { installFakeShell, type FakeCommand, type FakeShell } from "../../framework/testing"

type Node =
  | { readonly kind: "file"; text: string }
  | { readonly kind: "folder"; readonly entries: Map<string, Node> }
  | { readonly kind: "link"; readonly target: string }

export interface FakeDisk {
  /** The fs and path plugin commands (and the program's commands given to `on`), for a fake shell. */
  readonly commands: Record<string, FakeCommand>
  /** Writes a file, making its folders. */
  file(path: string, text?: string): void
  folder(path: string): void
  /** A symbolic link at `path` to `target` (absolute). */
  link(path: string, target: string): void
  /** Moves an entry as rename(2) does. */
  move(from: string, to: string): void
  /** Whether an entry (not following a final link) is at `path`. */
  has(path: string): boolean
  /** The text of the file at `path` (links followed), or undefined. */
  read(path: string): string | undefined
  /** Every path below `folder` (not following links), sorted; links shown as "path -> target", folders with a trailing "/". */
  tree(folder?: string): string[]
  /** The program's own commands, answered on top of the file system. */
  on(command: string, handler: FakeCommand): void
}

export interface FakeFileSystem extends FakeDisk {
  readonly shell: FakeShell
  uninstall(): void
}

function segmentsOf(path: string): string[] {
  if (!path.startsWith("/")) throw new Error(`Not an absolute path: ${path}`)
  return path.split("/").filter((segment) => segment !== "")
}

export function normalizePath(path: string): string {
  const absolute = path.startsWith("/")
  const out: string[] = []
  for (const segment of path.split("/")) {
    if (segment === "" || segment === ".") continue
    if (segment === "..") {
      if (out.length > 0 && out[out.length - 1] !== "..") out.pop()
      else if (!absolute) out.push("..")
      continue
    }
    out.push(segment)
  }
  const joined = out.join("/")
  return absolute ? `/${joined}` : joined || "."
}

/** A fake disk and its fs and path commands, installed in a shell by `installFakeFileSystem` or given to another fake. */
export function createFakeDisk(): FakeDisk {
  const root: Node = { kind: "folder", entries: new Map() }

  // The node at `path`, following links everywhere (`followLast` false leaves a final link as it is).
  const lookup = (path: string, followLast = true, depth = 0): Node | undefined => {
    if (depth > 40) throw new Error(`Failed to open "${path}": Too many levels of symbolic links`)
    let node: Node = root
    const segments = segmentsOf(normalizePath(path))
    for (const [index, segment] of segments.entries()) {
      if (node.kind !== "folder") return undefined
      const next = node.entries.get(segment)
      if (!next) return undefined
      const last = index === segments.length - 1
      if (next.kind === "link" && (!last || followLast)) {
        const rest = segments.slice(index + 1).join("/")
        return lookup(rest ? `${next.target}/${rest}` : next.target, followLast, depth + 1)
      }
      node = next
    }
    return node
  }
  // The folder holding `path` (links followed) and the entry's name.
  const parentOf = (path: string) => {
    const segments = segmentsOf(normalizePath(path))
    const name = segments.pop()
    const parent = lookup(`/${segments.join("/")}`)
    if (!name || !parent || parent.kind !== "folder") throw new Error(`Failed to reach "${path}": No such file or directory`)
    return { parent, name }
  }
  const makeFolders = (path: string) => {
    let node: Node = root
    let walked = ""
    for (const segment of segmentsOf(normalizePath(path))) {
      walked += `/${segment}`
      const next = lookup(walked)
      if (next && next.kind !== "folder") throw new Error(`Failed to create "${path}": File exists`)
      if (!next) (node as Extract<Node, { kind: "folder" }>).entries.set(segment, { kind: "folder", entries: new Map() })
      node = lookup(walked)!
    }
  }
  const put = (path: string, node: Node) => {
    const { parent, name } = parentOf(path)
    // Writing through a link writes its target.
    const existing = parent.entries.get(name)
    if (existing?.kind === "link" && node.kind === "file") return put(existing.target, node)
    parent.entries.set(name, node)
  }

  const arg = (args: unknown, key: string) => (args as Record<string, unknown>)[key] as string
  const commands: Record<string, FakeCommand> = {
    "plugin:path|normalize": (args) => normalizePath(arg(args, "path")),
    "plugin:path|join": (args) => normalizePath((args as { paths: string[] }).paths.join("/")),
    "plugin:path|is_absolute": (args) => arg(args, "path").startsWith("/"),
    "plugin:path|basename": (args) => segmentsOf(normalizePath(arg(args, "path"))).pop() ?? "",
    "plugin:path|dirname": (args) => {
      const segments = segmentsOf(normalizePath(arg(args, "path")))
      if (segments.length === 0) throw new Error("The path has no parent.")
      return `/${segments.slice(0, -1).join("/")}`
    },
    "plugin:fs|exists": (args) => lookup(arg(args, "path")) !== undefined,
    "plugin:fs|stat": (args) => {
      const path = arg(args, "path")
      const node = lookup(path)
      if (!node) throw new Error(`Failed to read the status of "${path}": No such file or directory`)
      return {
        isFile: node.kind === "file",
        isDirectory: node.kind === "folder",
        isSymlink: lookup(path, false)?.kind === "link",
        size: node.kind === "file" ? node.text.length : 0,
        mtime: 0,
        atime: 0,
        birthtime: 0,
        readonly: false,
      }
    },
    "plugin:fs|read_dir": (args) => {
      const node = lookup(arg(args, "path"))
      if (!node || node.kind !== "folder") throw new Error(`Failed to read the folder "${arg(args, "path")}": Not a directory`)
      return [...node.entries].map(([name, entry]) => ({
        name,
        isDirectory: entry.kind === "folder",
        isFile: entry.kind === "file",
        isSymlink: entry.kind === "link",
      }))
    },
    "plugin:fs|read_text_file": (args) => {
      const node = lookup(arg(args, "path"))
      if (!node || node.kind !== "file") throw new Error(`Failed to read "${arg(args, "path")}": No such file or directory`)
      return node.text
    },
    "plugin:fs|write_text_file": (args) => put(arg(args, "path"), { kind: "file", text: arg(args, "data") }),
    "plugin:fs|mkdir": (args) => {
      const path = arg(args, "path")
      if ((args as { options?: { recursive?: boolean } }).options?.recursive) return makeFolders(path)
      if (lookup(path, false)) throw new Error(`Failed to create "${path}": File exists`)
      put(path, { kind: "folder", entries: new Map() })
    },
    "plugin:fs|copy_file": (args) => {
      const from = lookup(arg(args, "fromPath"))
      if (!from || from.kind !== "file") throw new Error(`Failed to copy "${arg(args, "fromPath")}": No such file or directory`)
      put(arg(args, "toPath"), { kind: "file", text: from.text })
    },
    "plugin:fs|rename": (args) => {
      const oldPath = normalizePath(arg(args, "oldPath"))
      const newPath = normalizePath(arg(args, "newPath"))
      const from = parentOf(oldPath)
      const node = from.parent.entries.get(from.name)
      if (!node) throw new Error(`Failed to rename "${oldPath}": No such file or directory`)
      if (newPath.startsWith(`${oldPath}/`)) throw new Error(`Failed to rename "${oldPath}": Invalid argument`)
      const to = parentOf(newPath)
      const there = to.parent.entries.get(to.name)
      // As rename(2): a file or an empty folder is replaced, a folder with entries is not.
      if (there?.kind === "folder" && (node.kind !== "folder" || there.entries.size > 0)) throw new Error(`Failed to rename "${oldPath}": Directory not empty`)
      from.parent.entries.delete(from.name)
      to.parent.entries.set(to.name, node)
    },
  }
  const tree = (folder = "/"): string[] => {
    const lines: string[] = []
    const walk = (node: Node, path: string) => {
      if (node.kind !== "folder") return
      for (const [name, entry] of node.entries) {
        const child = path === "/" ? `/${name}` : `${path}/${name}`
        if (entry.kind === "link") lines.push(`${child} -> ${entry.target}`)
        else lines.push(entry.kind === "folder" ? `${child}/` : child)
        walk(entry, child)
      }
    }
    walk(lookup(folder, false) ?? root, normalizePath(folder))
    return lines.sort()
  }

  return {
    commands,
    file: (path, text = "") => {
      makeFolders(normalizePath(`${path}/..`))
      put(path, { kind: "file", text })
    },
    folder: (path) => makeFolders(path),
    link: (path, target) => {
      makeFolders(normalizePath(`${path}/..`))
      const { parent, name } = parentOf(path)
      parent.entries.set(name, { kind: "link", target })
    },
    move: (oldPath, newPath) => void commands["plugin:fs|rename"]({ oldPath, newPath }, {}),
    has: (path) => lookup(path, false) !== undefined,
    read: (path) => {
      const node = lookup(path)
      return node?.kind === "file" ? node.text : undefined
    },
    tree,
    on: (command, handler) => void (commands[command] = handler),
  }
}

/** A fake disk behind a fake desktop shell of its own. */
export function installFakeFileSystem(): FakeFileSystem {
  const disk = createFakeDisk()
  const shell = installFakeShell(disk.commands)
  return {
    ...disk,
    shell,
    on: (command, handler) => {
      disk.on(command, handler)
      shell.on(command, handler)
    },
    uninstall: () => shell.uninstall(),
  }
}

/**
 * Answers `move_to_trash` and `restore_from_trash` on the fake disk: an item is moved aside into "/.bin"
 * under its receipt (the path), and a restore fails as the native side does when the item is gone or
 * when its place is taken.
 */
export function answerTrashCommands(disk: FakeDisk): void {
  disk.folder("/.bin")
  const aside = (path: string) => `/.bin/${encodeURIComponent(path)}`
  disk.on("move_to_trash", (args) => {
    const { path } = args as { path: string }
    disk.move(path, aside(path))
    return path
  })
  disk.on("restore_from_trash", (args) => {
    const { receipt } = args as { receipt: string }
    if (!disk.has(aside(receipt))) throw "That item is no longer in the trash."
    if (disk.has(receipt)) throw `Error restoring ${receipt}: File exists`
    disk.move(aside(receipt), receipt)
    return null
  })
}
