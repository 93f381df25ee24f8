import { cleanup, fireEvent, render, screen } from "@testing-library/react"
import { afterEach, describe, expect, it, vi } from "vitest"
import { installFakeShell, type FakeShell } from "../framework/testing"
import { ImageView, UnsupportedView } from "./ContentViews"
import { provideResizeObserver } from "./testing/layout"

provideResizeObserver()
let shell: FakeShell | undefined
afterEach(() => {
  cleanup()
  shell?.uninstall()
  shell = undefined
  vi.restoreAllMocks()
})

describe("ImageView", () => {
  it("shows the image read through the file system, not draggable", async () => {
    shell = installFakeShell({ "plugin:fs|read_file": () => new Uint8Array([1, 2, 3]) })
    render(<ImageView path="/pics/a.gif" name="a.gif" />)
    const image = (await screen.findByRole("img", { name: "a.gif" })) as HTMLImageElement
    expect(image.src).toBe("data:image/gif;base64,AQID")
    expect(image.draggable).toBe(false)
  })

  it("says so under the name when the file cannot be read, and logs which", async () => {
    shell = installFakeShell({ "plugin:fs|read_file": () => { throw new Error("denied") } })
    const warn = vi.spyOn(console, "warn").mockImplementation(() => {})
    render(<ImageView path="/pics/a.png" name="a.png" />)
    expect(await screen.findByText("Could not load this image.")).toBeDefined()
    expect(screen.getByText("a.png")).toBeDefined()
    expect(warn.mock.calls[0][0]).toContain("/pics/a.png")
  })

  it("says so when the engine cannot decode it", async () => {
    shell = installFakeShell({ "plugin:fs|read_file": () => new Uint8Array([0]) })
    render(<ImageView path="/pics/a.heic" name="a.heic" />)
    fireEvent.error(await screen.findByRole("img"))
    expect(screen.getByText("This image format could not be decoded here.")).toBeDefined()
  })
})

describe("UnsupportedView", () => {
  it("says that the file type is not supported, with a typographic apostrophe", () => {
    render(<UnsupportedView />)
    expect(screen.getByText("Unsupported file type")).toBeDefined()
    expect(screen.getByText("Vellora doesn’t support opening this file type")).toBeDefined()
  })
})
