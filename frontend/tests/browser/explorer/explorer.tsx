// The explorer panel over an in-memory project behind a stand-in shell, for the browser tests of its keys,
// its context menu and the thumbnails of image files (which need a real canvas and image decoder).
import "../../../src/index.css"
import { createRoot } from "react-dom/client"
import { installFakeStores } from "../../../shell/testing/fakeStores"
import { NotificationProvider } from "../../../shell"
import { Explorer, FileTreeProvider, requestThumbnail, WindowsProvider } from "../../../workspace"
import { answerTrashCommands, createFakeDisk } from "../../../workspace/testing/fakeFileSystem"

const root = "/p/Book"
const disk = createFakeDisk()
answerTrashCommands(disk)
for (const path of ["A/x.vellor", "A/y.vellor", "b.vellor", "c.md"]) disk.file(`${root}/${path}`, path)
const images = new Map<string, Uint8Array>()

installFakeStores(
  { "file-explorer.json": { "root-path": root }, "project-tabs.json": {} },
  {
    ...disk.commands,
    take_opened_files: () => [],
    clear_document_share: () => null,
    "plugin:dialog|message": () => true,
    "plugin:fs|watch": () => 1,
    "plugin:fs|unwatch": () => null,
    "plugin:fs|stat": (args, options) => {
      const image = images.get((args as { path: string }).path)
      if (image) return { isFile: true, isDirectory: false, isSymlink: false, size: image.length, mtime: 1, atime: null, birthtime: null, readonly: false }
      return disk.commands["plugin:fs|stat"](args, options)
    },
    "plugin:fs|read_file": (args) => {
      const image = images.get((args as { path: string }).path)
      if (!image) throw new Error("No such file or directory")
      return image
    },
  },
)

// An image of the given size and type: the left half red, the right half blue, a green centre square.
async function makeImage(width: number, height: number, type: string): Promise<Uint8Array> {
  const canvas = new OffscreenCanvas(width, height)
  const context = canvas.getContext("2d")!
  context.fillStyle = "#ff0000"
  context.fillRect(0, 0, width / 2, height)
  context.fillStyle = "#0000ff"
  context.fillRect(width / 2, 0, width / 2, height)
  const side = Math.min(width, height) / 2
  context.fillStyle = "#00ff00"
  context.fillRect((width - side) / 2, (height - side) / 2, side, side)
  return new Uint8Array(await (await canvas.convertToBlob({ type })).arrayBuffer())
}

async function describeThumbnail(url: string | null) {
  if (url === null) return null
  const image = new Image()
  image.src = url
  await image.decode()
  const canvas = document.createElement("canvas")
  canvas.width = image.naturalWidth
  canvas.height = image.naturalHeight
  const context = canvas.getContext("2d")!
  context.drawImage(image, 0, 0)
  const at = (x: number, y: number) => [...context.getImageData(x, y, 1, 1).data.slice(0, 3)]
  return { type: url.slice(5, url.indexOf(";")), width: image.naturalWidth, height: image.naturalHeight, centre: at(image.naturalWidth >> 1, image.naturalHeight >> 1), corner: at(0, 0) }
}

Object.assign(window, {
  explorerPage: {
    root,
    tree: () => disk.tree(root),
    read: (path: string) => disk.read(path),
    async thumbnail(name: string, width: number, height: number, type: string) {
      const path = `/p/images/${name}`
      images.set(path, await makeImage(width, height, type))
      return describeThumbnail(await requestThumbnail(path))
    },
    async thumbnailOf(name: string, bytes: string) {
      const path = `/p/images/${name}`
      images.set(path, new TextEncoder().encode(bytes))
      return describeThumbnail(await requestThumbnail(path))
    },
  },
})

createRoot(document.getElementById("root")!).render(
  <NotificationProvider>
    <WindowsProvider>
      <FileTreeProvider initialRoot={root}>
        <Explorer />
      </FileTreeProvider>
    </WindowsProvider>
  </NotificationProvider>,
)
