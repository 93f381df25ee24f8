import { afterEach, describe, expect, it } from "vitest"
import { installFakeShell, type FakeShell } from "../framework/testing"
import {
  attachmentMimeType,
  displayName,
  extensionForMime,
  fileExtension,
  fileKind,
  isImagePath,
  isPreviewPath,
  isTextPath,
  mimeType,
  readImageDataUrl,
  stripExtension,
  stripNativeExtension,
} from "./fileKind"

describe("fileExtension", () => {
  it.each([
    ["Photo.JPG", "jpg"],
    ["archive.tar.gz", "gz"],
    ["C:\\Work\\Plan.vellor", "vellor"],
    ["/home/ann/v1.2/notes", ""],
    ["/home/ann/v1.2/notes.md", "md"],
    ["name~", ""],
    ["notes.md~", ""],
    ["release 1.2", ""],
    [".env", ""],
    ["/home/ann/.bashrc", ""],
    ["mp3", ""],
    ["trailing.", ""],
    ["video.m4v", "m4v"],
    ["archive.7z", "7z"],
  ])("%s ends in %j", (path, ending) => {
    expect(fileExtension(path)).toBe(ending)
  })
})

describe("fileKind and its tests", () => {
  it.each([
    ["Plan.vellor", "text"],
    ["README.MD", "text"],
    ["notes.markdown", "text"],
    ["shot.heic", "image"],
    ["logo.svg", "image"],
    ["report.pdf", "pdf"],
    ["song.flac", "audio"],
    ["clip.webm", "video"],
    ["backup.7z", "archive"],
    ["letter.docx", "unsupported"],
    ["Makefile", "unsupported"],
    [".env", "unsupported"],
  ])("%s is %s", (path, kind) => {
    expect(fileKind(path)).toBe(kind)
    expect(isImagePath(path)).toBe(kind === "image")
    expect(isTextPath(path)).toBe(kind === "text")
  })

  it.each([
    ["letter.docx", true],
    ["notes.md", true],
    ["notes.Markdown", true],
    ["Plan.vellor", false],
    ["shot.png", false],
  ])("%s previews: %s", (path, preview) => {
    expect(isPreviewPath(path)).toBe(preview)
  })
})

describe("MIME types", () => {
  it.each([
    ["a.png", "image/png", "application/octet-stream"],
    ["a.JPEG", "image/jpeg", "application/octet-stream"],
    ["a.ico", "image/x-icon", "application/octet-stream"],
    ["a.svg", "image/svg+xml", "application/octet-stream"],
    ["a.mov", "application/octet-stream", "video/quicktime"],
    ["a.mkv", "application/octet-stream", "video/x-matroska"],
    ["a.pdf", "application/octet-stream", "application/octet-stream"],
    ["noending", "application/octet-stream", "application/octet-stream"],
  ])("%s: image type %s, attachment type %s", (path, image, attachment) => {
    expect(mimeType(path)).toBe(image)
    expect(attachmentMimeType(path)).toBe(attachment)
  })

  it.each([
    ["image/jpeg", "jpg"],
    ["image/png", "png"],
    ["image/svg+xml", "svg"],
    ["IMAGE/PNG", "png"],
    ["video/mp4", null],
    ["text/plain", null],
  ])("%s is written .%s", (mime, ending) => {
    expect(extensionForMime(mime)).toBe(ending)
  })
})

describe("names", () => {
  it.each([
    ["D:\\notes\\Plan.vellor", "Plan"],
    ["/home/ann/Plan.VELLOR", "Plan"],
    ["Plan.md", "Plan.md"],
    ["Plan.vellor.md", "Plan.vellor.md"],
    ["/home/ann/.vellor", ".vellor"],
  ])("%s is shown as %s", (path, name) => {
    expect(displayName(path)).toBe(name)
  })

  it.each([
    ["Plan.vellor", "Plan", "Plan"],
    ["Plan.md", "Plan.md", "Plan"],
    ["archive.tar.gz", "archive.tar.gz", "archive.tar"],
    ["release 1.2", "release 1.2", "release 1.2"],
    [".env", ".env", ".env"],
  ])("%s: without the native ending %s, without any ending %s", (name, native, any) => {
    expect(stripNativeExtension(name)).toBe(native)
    expect(stripExtension(name)).toBe(any)
  })
})

describe("readImageDataUrl", () => {
  let shell: FakeShell | undefined
  afterEach(() => shell?.uninstall())

  it("reads the bytes through the file system and labels them with the image's type", async () => {
    shell = installFakeShell({ "plugin:fs|read_file": () => new Uint8Array([137, 80, 78, 71]) })
    await expect(readImageDataUrl("/pics/a.PNG")).resolves.toBe("data:image/png;base64,iVBORw==")
    expect(shell.calls.at(-1)).toMatchObject({ command: "plugin:fs|read_file", args: { path: "/pics/a.PNG" } })
  })

  it("refuses a path that is not an image without reading it", async () => {
    shell = installFakeShell()
    await expect(readImageDataUrl("/docs/a.pdf")).rejects.toThrow("Unsupported image type: /docs/a.pdf")
    expect(shell.calls).toHaveLength(0)
  })
})
