import { act, cleanup, render, screen, waitFor } from "@testing-library/react"
import userEvent from "@testing-library/user-event"
import { readFileSync } from "node:fs"
import { join } from "node:path"
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest"
import { keyReferences, withKeyNames } from "../assets/onboarding/keyNames"
import { encodeDocumentJson } from "../document/documentJson"
import { markdownToDocument } from "../document/markdown"
import { entryText, readZip } from "../document/zipTesting"
import { forgetStores } from "../shell/store"
import { installFakeStores, type FakeStores } from "../shell/testing/fakeStores"
import { provideResizeObserver } from "../shell/testing/layout"
import { fakeFiles } from "./testing/fakeFiles"
import { chooseOnboardingDocument, chooseWelcomeFolderName, createWelcomeProject, ensureWelcomeProject, forgetWelcomeProject, welcomeFolderNames } from "./welcomeProject"

provideResizeObserver()

const onboarding = (name: string) => readFileSync(join(import.meta.dirname, "..", "assets", "onboarding", name))

describe("chooseOnboardingDocument", () => {
  const documents = { "document.json": "en", "document.pt.json": "pt", "document.de.json": "de", "../x/document.zh.json": "zh" }
  it.each([
    [["pt-BR", "de"], "pt"],
    [["de-AT"], "de"],
    [["sv"], "en"],
    [["ZH-Hans"], "zh"],
    [[], "en"],
  ])("for %j takes %s", (preferred, expected) => {
    expect(chooseOnboardingDocument(documents, preferred)).toBe(expected)
  })
  it("fails without an English document to fall back on", () => {
    expect(() => chooseOnboardingDocument({ "document.fr.json": "fr" }, ["sv"])).toThrow("An onboarding document is missing from the build")
  })
})

describe("the onboarding documents of every language", () => {
  const languages = ["de", "es", "fr", "hi", "it", "ja", "ko", "pt", "ru", "zh"]
  const blocks = (text: string) => Object.values(JSON.parse(text) as Record<string, { type: string; attrs?: { src?: string; width?: number } }>)
  const english = blocks(onboarding("document.json").toString("utf8"))

  it.each(languages)("%s: the instructions have the English blocks in order, with the same pictures and widths", (language) => {
    const translated = blocks(onboarding(`document.${language}.json`).toString("utf8"))
    expect(translated.map((block) => block.type)).toEqual(english.map((block) => block.type))
    const pictures = (list: typeof english) => list.filter((block) => block.type === "image").map((block) => [block.attrs?.src, block.attrs?.width])
    expect(pictures(translated)).toEqual(pictures(english))
    expect(pictures(translated)).toHaveLength(10)
  })

  it.each(["", ...languages.map((language) => `.${language}`)])("vellor_welcome%s.vellor holds only its manifest and a greeting document, stored", (suffix) => {
    const archive = new Uint8Array(onboarding(`vellor_welcome${suffix}.vellor`))
    const entries = readZip(archive)
    expect(entries.map((entry) => entry.path)).toEqual(["manifest.json", "document.json"])
    const view = new DataView(archive.buffer, archive.byteOffset)
    for (const entry of entries) expect(view.getUint16(entry.localOffset + 8, true)).toBe(0)
    const manifest = JSON.parse(entryText(entries, "manifest.json")) as { format: string; source?: { name: string } }
    expect(manifest.format).toBe("vellor")
    expect(manifest.source?.name).toBe(suffix === "" ? "vellor_welcome.md" : undefined)
    const types = new Set(blocks(entryText(entries, "document.json")).map((block) => block.type))
    for (const type of ["heading-1", "heading-2", "paragraph", "bullet_list", "horizontal_rule"]) expect(types).toContain(type)
  })

  // A key written out by hand in a text may do something else in the program: the texts name keys by
  // shortcut id only, each translation the same ones as English, and the committed documents are what
  // the texts give with the table's chords today.
  it.each(["", ...languages.map((language) => `.${language}`)])("welcome%s.md and its instructions name their keys from the shortcut table", (suffix) => {
    const text = (name: string) => onboarding(name).toString("utf8")
    for (const name of [`welcome${suffix}.md`, `instructions${suffix}.md`]) {
      const english = name.replace(suffix, "")
      expect(keyReferences(text(name)), name).toEqual(keyReferences(text(english)))
      const outside = text(name).replace(/\{\{\w+\}\}/g, "")
      expect(outside, name).not.toMatch(/\b(Ctrl|Control|Strg|Cmd|Command|Shift|Umschalt|Maj|Mayús|Maiusc)\b|[⌘⇧⌥]|\S\s*\+\s*\S/u)
    }
    const documentFrom = (name: string) => encodeDocumentJson(markdownToDocument(withKeyNames(text(name))))
    expect(onboarding(`document${suffix}.json`).toString("utf8")).toBe(documentFrom(`instructions${suffix}.md`))
    expect(entryText(readZip(new Uint8Array(onboarding(`vellor_welcome${suffix}.vellor`))), "document.json")).toBe(documentFrom(`welcome${suffix}.md`))
  })

  it("knows the keys the instructions promise by the actions the table gives them", () => {
    expect(keyReferences(onboarding("instructions.md").toString("utf8"))).toEqual(["undoDelete", "showNextTab", "showPreviousTab", "closeTab"])
    expect(withKeyNames("{{showNextTab}}, {{closeTab}}")).toBe("Ctrl + Shift + ], Ctrl + W")
    expect(() => withKeyNames("{{saveDocument}}")).toThrow("The onboarding text names an unknown shortcut: saveDocument")
  })
})

describe("chooseWelcomeFolderName", () => {
  it("takes the next free name after a taken start, wrapping around, and numbers the start name when all are taken", async () => {
    expect(await chooseWelcomeFolderName(async (name) => name === "Pink Elephant", () => 0)).toBe("Happy Hippo")
    expect(await chooseWelcomeFolderName(async (name) => name === "Wise Tortoise", () => 0.999)).toBe("Pink Elephant")
    const taken = new Set<string>([...welcomeFolderNames, "Blue Whale 2"])
    expect(await chooseWelcomeFolderName(async (name) => taken.has(name), () => 2 / 18)).toBe("Blue Whale 3")
  })
})

const home = "/home/ada"
let stores: FakeStores | undefined

function setUp({ recent = [] as string[], root = null as string | null } = {}) {
  const disk = fakeFiles({ folders: [home] })
  const written = new Map<string, Uint8Array>()
  const assets: string[] = []
  const drafts: { path: string; document: string }[] = []
  const packed: string[] = []
  stores = installFakeStores(
    { "file-explorer.json": { "recent-folders": recent, ...(root ? { "root-path": root } : {}) } },
    {
      ...disk.commands,
      "plugin:path|resolve_directory": () => home,
      "plugin:fs|mkdir": (args) => void disk.folders.add((args as { path: string }).path),
      "plugin:fs|write_file": (bytes, options) => {
        const path = decodeURIComponent(String(options.headers?.path ?? ""))
        written.set(path, bytes as Uint8Array)
        disk.files.set(path, "")
      },
      add_document_asset: (_bytes, options) => {
        const name = `${"a".repeat(8)}${assets.length}.png`
        assets.push(decodeURIComponent(String(options.headers?.["vellor-document"])))
        return { key: "k".repeat(32), name }
      },
      save_document_draft: (args) => void drafts.push(args as { path: string; document: string }),
      pack_document: (args) => {
        packed.push((args as { path: string }).path)
        disk.files.set((args as { path: string }).path, "")
      },
      hide_file: () => null,
    },
  )
  vi.stubGlobal(
    "fetch",
    vi.fn(async () => new Response(new Uint8Array([0x89, 0x50, 0x4e, 0x47]))),
  )
  return { disk, written, assets, drafts, packed }
}

afterEach(() => {
  cleanup()
  stores?.uninstall()
  stores = undefined
  forgetStores()
  forgetWelcomeProject()
  vi.unstubAllGlobals()
  vi.restoreAllMocks()
})

describe("createWelcomeProject", () => {
  it("makes the folder with both documents, stores their tabs and opens it; the instructions carry their pictures", async () => {
    const { disk, written, assets, drafts, packed } = setUp()
    vi.spyOn(Math, "random").mockReturnValue(0)
    await createWelcomeProject()
    const folder = `${home}/Vellora/Pink Elephant`
    expect(disk.folders.has(folder)).toBe(true)
    const welcome = written.get(`${folder}/Welcome to Vellora.vellor`)!
    expect([...welcome.subarray(0, 4)]).toEqual([0x50, 0x4b, 0x03, 0x04])
    expect(assets).toEqual(Array(10).fill(`${folder}/Instructions.vellor`))
    expect(drafts).toHaveLength(1)
    expect(drafts[0].document).not.toContain("assets/instruct-")
    expect(drafts[0].document).toContain('"src":"assets/aaaaaaaa9.png"')
    expect(packed).toEqual([`${folder}/Instructions.vellor`])
    expect(stores!.value("project-tabs.json", "tabs-by-root")).toEqual({
      [folder]: {
        tabs: [
          { path: `${folder}/Welcome to Vellora.vellor`, title: "Welcome to Vellora.vellor" },
          { path: `${folder}/Instructions.vellor`, title: "Instructions.vellor" },
        ],
        activePath: `${folder}/Welcome to Vellora.vellor`,
      },
    })
    expect(stores!.value("file-explorer.json", "root-path")).toBe(folder)
  })

  // The documents the page carries, chosen by the navigator's languages.
  it.each([
    [["de-DE", "en-US"], "de"],
    [["es-419"], "es"],
    [["fr-CA", "de"], "fr"],
    [["hi-IN"], "hi"],
    [["it"], "it"],
    [["ja-JP"], "ja"],
    [["ko-KR"], "ko"],
    [["pt-BR", "de"], "pt"],
    [["ru-RU"], "ru"],
    [["zh-CN"], "zh"],
    [["zh-TW"], "zh"],
    [["sv-SE", "nb"], "en"],
    [["en-GB", "de"], "en"],
    [[], "en"],
  ])("for the languages %j writes the %s documents", async (languages, language) => {
    vi.spyOn(navigator, "languages", "get").mockReturnValue(languages)
    const { written, drafts } = setUp()
    vi.spyOn(Math, "random").mockReturnValue(0)
    await createWelcomeProject()
    const suffix = language === "en" ? "" : `.${language}`
    const folder = `${home}/Vellora/Pink Elephant`
    expect(written.get(`${folder}/Welcome to Vellora.vellor`)).toEqual(new Uint8Array(onboarding(`vellor_welcome${suffix}.vellor`)))
    // The fake store names the pictures' assets "aaaaaaaa0.png" onwards, in the pictures' order.
    const text = drafts[0].document.replace(/assets\/a{8}(\d+)\.png/g, (_, index: string) => `assets/instruct-${Number(index) + 1}.png`)
    expect(text).toBe(onboarding(`document${suffix}.json`).toString("utf8"))
  })

  it("creates nothing for a user who has opened a folder before", async () => {
    const { written } = setUp({ recent: ["/home/ada/Essays"] })
    await createWelcomeProject()
    expect(written.size).toBe(0)
    expect(stores!.value("file-explorer.json", "root-path")).toBeUndefined()
  })

  it("keeps a folder the user opened while the project was being made", async () => {
    const { disk } = setUp()
    disk.folders.add("/home/ada/Mine")
    const { setRootFolder } = await import("./projectStore")
    let opened = false
    stores!.shell.on("pack_document", async () => {
      if (!opened) {
        opened = true
        await setRootFolder("/home/ada/Mine")
      }
    })
    await createWelcomeProject()
    expect(stores!.value("file-explorer.json", "root-path")).toBe("/home/ada/Mine")
  })

  it("is started once however often it is asked for, and a failure answers false to every caller", async () => {
    const { written } = setUp()
    const [first, second] = await Promise.all([ensureWelcomeProject(), ensureWelcomeProject()])
    expect([first, second]).toEqual([true, true])
    expect([...written.keys()].filter((path) => path.endsWith("Welcome to Vellora.vellor"))).toHaveLength(1)

    // A fresh page on a fresh disk, whose home cannot be written.
    forgetWelcomeProject()
    stores!.uninstall()
    forgetStores()
    setUp()
    stores!.shell.on("plugin:fs|mkdir", () => {
      throw new Error("read-only home")
    })
    vi.spyOn(console, "error").mockImplementation(() => {})
    expect(await ensureWelcomeProject()).toBe(false)
    expect(await ensureWelcomeProject()).toBe(false)
    expect(console.error).toHaveBeenCalledTimes(1)
  })
})

const mutations: unknown[] = []
const recordUsageReasons = (args: unknown) => {
  mutations.push(args)
  return Promise.resolve(null)
}
const notifications = vi.hoisted(() => [] as string[])
vi.mock("../shell/notification", () => ({ useNotification: () => ({ showNotification: (_type: string, title: string) => notifications.push(title) }) }))
const { FirstLaunchDialog } = await import("./FirstLaunchDialog")

describe("FirstLaunchDialog", () => {
  beforeEach(() => {
    mutations.length = 0
    notifications.length = 0
  })

  it("sends the chosen reasons once, in the order chosen, and records the first launch", async () => {
    const user = userEvent.setup()
    setUp()
    render(<FirstLaunchDialog recordUsageReasons={recordUsageReasons} />)
    expect(screen.getByText("How will you use Vellora?")).toBeTruthy()
    await user.keyboard("{Escape}")
    for (const label of ["Long-form writing", "Personal notes", "Just exploring", "Just exploring", "Work documents"]) await user.click(screen.getByRole("button", { name: label }))
    await user.click(screen.getByRole("button", { name: "Start working" }))
    await waitFor(() => expect(mutations).toEqual([{ usageReasons: ["long-form-writing", "personal-notes", "work-documents"] }]))
    await waitFor(() => expect(stores!.value("settings.json", "first-launch-completed")).toBe(true))
    await waitFor(() => expect(screen.queryByText("How will you use Vellora?")).toBeNull())
    expect(notifications).toEqual([])
  })

  it("sends nothing without a reason, and says so when the starter project failed", async () => {
    const user = userEvent.setup()
    setUp()
    stores!.shell.on("plugin:fs|mkdir", () => {
      throw new Error("read-only home")
    })
    vi.spyOn(console, "error").mockImplementation(() => {})
    render(<FirstLaunchDialog recordUsageReasons={recordUsageReasons} />)
    await user.click(screen.getByRole("button", { name: "Start working" }))
    await waitFor(() => expect(notifications).toEqual(["Couldn't create a starter project"]))
    await act(async () => {})
    expect(mutations).toEqual([])
  })
})
