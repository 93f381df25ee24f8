/**
 * The checks applied to every address that enters a document, wherever it comes from (pasted HTML,
 * Markdown, Word files, `document.json`): `isSafeLinkHref` for links, `isImageSource` for images.
 */

const refusedSchemes: ReadonlySet<string> = new Set(["javascript", "vbscript", "file", "data"])
const imageSchemes: ReadonlySet<string> = new Set(["http", "https", "vellora-asset"])
const safeDataImage = /^data:image\/(?:gif|png|jpe?g|webp);/
const dataImage = /^data:image\/[a-z0-9.+-]+[;,]/
const scheme = /^([a-z][a-z0-9+.-]*):/

// The address as a browser's URL parser reads its scheme: tabs, line feeds and carriage returns removed
// wherever they are, control characters and blanks removed at either end, lower case.
function normalised(address: string): string {
  return address.replace(/[\t\n\r]/g, "").replace(/^[\u0000-\u0020]+|[\u0000-\u0020]+$/g, "").toLowerCase()
}

/**
 * Whether `href` may be a link. Refuses the schemes javascript, vbscript, file and data in any case, except
 * data URLs of GIF, PNG, JPEG and WebP images; everything else, relative links included, is accepted.
 *
 * The scheme is read the way a browser's URL parser reads it, so "java\tscript:" and "\u0001javascript:"
 * count as javascript too.
 */
export function isSafeLinkHref(href: string): boolean {
  const address = normalised(href)
  const match = scheme.exec(address)
  if (!match || !refusedSchemes.has(match[1])) return true
  return match[1] === "data" && safeDataImage.test(address)
}

/**
 * Whether `src` may be an image's source: a relative path (stored asset references among them), a
 * `vellora-asset` address, an http or https URL, or a data URL of an image type. Nothing else is an image.
 */
export function isImageSource(src: unknown): src is string {
  if (typeof src !== "string") return false
  const address = normalised(src)
  if (address === "") return false
  const match = scheme.exec(address)
  if (!match) return true
  return imageSchemes.has(match[1]) || (match[1] === "data" && dataImage.test(address))
}
