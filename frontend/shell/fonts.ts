import inter400 from "@fontsource/inter/files/inter-latin-400-normal.woff2"
import inter400Italic from "@fontsource/inter/files/inter-latin-400-italic.woff2"
import inter500 from "@fontsource/inter/files/inter-latin-500-normal.woff2"
import inter600 from "@fontsource/inter/files/inter-latin-600-normal.woff2"
import inter600Italic from "@fontsource/inter/files/inter-latin-600-italic.woff2"
import inter700 from "@fontsource/inter/files/inter-latin-700-normal.woff2"
import inter700Italic from "@fontsource/inter/files/inter-latin-700-italic.woff2"

/** The Latin Inter faces the first screen uses, in the stylesheet's own files. */
export const preloadedFonts: readonly string[] = [inter400, inter400Italic, inter500, inter600, inter600Italic, inter700, inter700Italic]

/** Asks for the Latin faces at once, so the first screen does not wait for the stylesheet to find them. */
export function preloadFonts(): void {
  for (const href of preloadedFonts) {
    const link = document.createElement("link")
    link.rel = "preload"
    link.as = "font"
    link.type = "font/woff2"
    link.crossOrigin = "anonymous"
    link.href = href
    document.head.append(link)
  }
}
