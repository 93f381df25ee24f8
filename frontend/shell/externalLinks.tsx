import { useEffect } from "react"
import { isDesktopShell, listen, opener } from "../framework"
import { detachListenerLater } from "./detachListener"

/** The maker's web site, whose pages the Help menu opens. */
export const websiteAddress = "https://vellora.app"

/** The Help menu's pages: the menu event and the page's path on the web site. */
export const externalPages: Readonly<Record<string, string>> = {
  "menu:terms-of-service": "/terms-of-service",
  "menu:privacy": "/privacy-policy",
}

/**
 * The address a link text stands for, or null. A text without a scheme is taken as an https address;
 * only http, https and mailto addresses are accepted.
 */
export function normalizeLink(text: string): string | null {
  const trimmed = text.trim()
  if (!trimmed) return null
  const withScheme = /^[a-z][a-z0-9+.-]*:/i.test(trimmed) ? trimmed : "https://" + trimmed
  let url: URL
  try {
    url = new URL(withScheme)
  } catch {
    return null
  }
  const protocol = url.protocol.toLowerCase()
  return protocol === "http:" || protocol === "https:" || protocol === "mailto:" ? url.href : null
}

/** Opens a link in the system browser (without waiting for it); false when the text is no acceptable address. */
export function openExternalLink(text: string): boolean {
  const url = normalizeLink(text)
  if (!url) return false
  opener.openUrl(url).catch((error: unknown) => console.error("Couldn't open the link:", error))
  return true
}

/** Opens the Help menu's web pages. The Export menu's synchroniser renders beside it in the frame. */
export function ExternalLinkListeners() {
  useEffect(() => {
    if (!isDesktopShell()) return
    const detach = Object.entries(externalPages).map(([event, path]) =>
      detachListenerLater(
        listen(event, () => {
          opener.openUrl(websiteAddress + path).catch((error: unknown) => console.error("Couldn't open the page:", error))
        }),
      ),
    )
    return () => {
      for (const detachOne of detach) detachOne()
    }
  }, [])
  return null
}
