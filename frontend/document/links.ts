/** The link check applied to every href that enters a document: pasted HTML, Markdown and Word files. */

const refusedSchemes: ReadonlySet<string> = new Set(["javascript", "vbscript", "file", "data"])
const safeDataImage = /^data:image\/(?:gif|png|jpe?g|webp);/
const scheme = /^([a-z][a-z0-9+.-]*):/

/**
 * Whether `href` may be a link. Refuses the schemes javascript, vbscript, file and data in any case, except
 * data URLs of GIF, PNG, JPEG and WebP images; everything else, relative links included, is accepted.
 *
 * The scheme is read the way a browser's URL parser reads it: tabs, line feeds and carriage returns are
 * removed wherever they are, and control characters and blanks at either end, so "java\tscript:" and
 * "\u0001javascript:" count as javascript too.
 */
export function isSafeLinkHref(href: string): boolean {
  const normalised = href.replace(/[\t\n\r]/g, "").replace(/^[\u0000-\u0020]+|[\u0000-\u0020]+$/g, "").trim().toLowerCase()
  const match = scheme.exec(normalised)
  if (!match || !refusedSchemes.has(match[1])) return true
  return match[1] === "data" && safeDataImage.test(normalised)
}
