// The first start's welcome project: a folder named after an animal in "Vellora" in the home folder,
// holding a welcome document and an illustrated instructions document, both open in tabs.
import { fs, isDesktopShell, path } from "../framework"
import { addDocumentAsset, packDocument, saveDocumentDraft } from "../document/documentCommands"
import { getStore } from "../shell/store"
import { getRecentFolders, getRootPath, saveProjectTabs, setRootFolder } from "./projectStore"

export const welcomeFolderNames = [
  "Pink Elephant", "Happy Hippo", "Blue Whale", "Clever Fox", "Sleepy Koala", "Brave Lion", "Golden Otter", "Quiet Owl", "Curious Panda",
  "Gentle Giraffe", "Lucky Penguin", "Swift Falcon", "Mellow Manatee", "Bright Beaver", "Jolly Dolphin", "Sunny Sloth", "Cosmic Cat", "Wise Tortoise",
] as const

export const welcomeDocumentName = "Welcome to Vellora.vellor"
export const instructionsDocumentName = "Instructions.vellor"
const instructionImageCount = 10

// The onboarding documents kept with the front-end's assets, by file name: the welcome containers as
// data URLs in the page's script, the instructions loaded when needed, the pictures by address. Looked up
// when the welcome project is made, so that pages bundled without them (the tests') load.
function onboardingAssets() {
  return {
    welcomeContainers: import.meta.glob<string>("../assets/onboarding/vellor_welcome*.vellor", { query: "?inline", import: "default", eager: true }),
    instructionTexts: import.meta.glob<string>("../assets/onboarding/document*.json", { query: "?raw", import: "default" }),
    instructionImages: import.meta.glob<string>("../assets/onboarding/instruct-*.png", { query: "?url", import: "default", eager: true }),
  }
}

/** A document's language: the part of its file name between the last two dots; English with one dot. */
export function onboardingLanguage(fileName: string): string {
  const name = fileName.slice(fileName.lastIndexOf("/") + 1)
  const parts = name.split(".")
  return parts.length > 2 ? parts[parts.length - 2].toLowerCase() : "en"
}

/** The document for the first of the preferred languages that has one, else the English one. */
export function chooseOnboardingDocument<T>(byFileName: Readonly<Record<string, T>>, preferred: readonly string[] = navigator.languages ?? []): T {
  const byLanguage = new Map<string, T>()
  for (const [fileName, document] of Object.entries(byFileName)) byLanguage.set(onboardingLanguage(fileName), document)
  for (const language of preferred) {
    const found = byLanguage.get(language.split("-")[0].toLowerCase())
    if (found !== undefined) return found
  }
  const english = byLanguage.get("en")
  if (english === undefined) throw new Error("An onboarding document is missing from the build")
  return english
}

/** The first free name from a random start, wrapping around; when all are taken, the start name numbered. */
export async function chooseWelcomeFolderName(isTaken: (name: string) => Promise<boolean>, random: () => number = Math.random): Promise<string> {
  const start = Math.min(welcomeFolderNames.length - 1, Math.floor(random() * welcomeFolderNames.length))
  for (let step = 0; step < welcomeFolderNames.length; step += 1) {
    const name = welcomeFolderNames[(start + step) % welcomeFolderNames.length]
    if (!(await isTaken(name))) return name
  }
  for (let number = 2; ; number += 1) {
    const name = `${welcomeFolderNames[start]} ${number}`
    if (!(await isTaken(name))) return name
  }
}

function dataUrlBytes(address: string): Uint8Array {
  const comma = address.indexOf(",")
  if (!address.startsWith("data:") || comma < 0 || !address.slice(0, comma).endsWith(";base64")) throw new Error(`Couldn't read ${address.slice(0, 40)}`)
  const binary = atob(address.slice(comma + 1))
  return Uint8Array.from(binary, (character) => character.charCodeAt(0))
}

async function fetchBytes(address: string): Promise<Uint8Array> {
  let response: Response
  try {
    response = await fetch(address)
  } catch {
    throw new Error(`Couldn't read ${address}`)
  }
  if (!response.ok) throw new Error(`Couldn't read ${address}`)
  return new Uint8Array(await response.arrayBuffer())
}

/** Writes "Instructions.vellor": its pictures become assets of its own container. */
async function buildInstructions(documentPath: string): Promise<void> {
  const { instructionTexts, instructionImages } = onboardingAssets()
  let text = await chooseOnboardingDocument(instructionTexts)()
  for (let number = 1; number <= instructionImageCount; number += 1) {
    const reference = `assets/instruct-${number}.png`
    if (!text.includes(reference)) continue
    const address = instructionImages[`../assets/onboarding/instruct-${number}.png`]
    if (address === undefined) throw new Error(`An onboarding picture is missing from the build: instruct-${number}.png`)
    const asset = await addDocumentAsset(documentPath, await fetchBytes(address), "png")
    text = text.split(reference).join(`assets/${asset.name}`)
  }
  await saveDocumentDraft(documentPath, text, null, null, null)
  await packDocument(documentPath)
}

/**
 * Creates the welcome project when nothing was ever opened, and opens it, unless a folder was opened
 * meanwhile.
 */
export async function createWelcomeProject(): Promise<void> {
  if (!isDesktopShell()) return
  if ((await getRootPath()) !== null || (await getRecentFolders()).length > 0) return
  const base = await path.join(await path.homeDir(), "Vellora")
  const name = await chooseWelcomeFolderName(async (candidate) => fs.exists(await path.join(base, candidate)))
  const folder = await path.join(base, name)
  await fs.mkdir(folder, { recursive: true })

  const welcomePath = await path.join(folder, welcomeDocumentName)
  await fs.writeFile(welcomePath, dataUrlBytes(chooseOnboardingDocument(onboardingAssets().welcomeContainers)))
  const tabs = [{ path: welcomePath, title: welcomeDocumentName }]
  const instructionsPath = await path.join(folder, instructionsDocumentName)
  try {
    await buildInstructions(instructionsPath)
    tabs.push({ path: instructionsPath, title: instructionsDocumentName })
  } catch (error) {
    console.error("Couldn't create the instructions document:", error)
  }
  await saveProjectTabs(folder, { tabs, activePath: welcomePath })
  // The menus work while the question is up: a folder the user opened meanwhile stays open.
  if ((await getRootPath()) !== null) return
  await setRootFolder(folder)
}

let welcomeProject: Promise<boolean> | null = null

/** Starts the welcome project once; every call answers whether it finished. */
export function ensureWelcomeProject(): Promise<boolean> {
  welcomeProject ??= createWelcomeProject().then(
    () => true,
    (error: unknown) => {
      console.error("Couldn't create the welcome project:", error)
      return false
    },
  )
  return welcomeProject
}

/** Forgets the started welcome project. @internal */
export function forgetWelcomeProject(): void {
  welcomeProject = null
}

/** Remembers that the first-launch question was answered. */
export async function recordFirstLaunch(): Promise<void> {
  try {
    const store = await getStore("settings.json")
    await store?.set("first-launch-completed", true)
    await store?.save()
  } catch (error) {
    console.error("Couldn't record the first launch:", error)
  }
}
