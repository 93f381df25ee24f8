// The page that window "main" loads. Everything before the render runs top to bottom and waits for
// its store reads, so the first render already has the stored theme and the cached values.
import "prosemirror-view/style/prosemirror.css"
import "prosemirror-gapcursor/style/gapcursor.css"
import "prosemirror-tables/style/tables.css"
import "./index.css"
import { createRoot } from "react-dom/client"
import { applyPageCssVariables } from "../editor/pagination"
import { backendClient } from "../cloud/backendClient"
import { AppFrame } from "../app"
import { installCrashListeners, preloadFonts, readBootState, reportUnhandledError, setOsAttribute, startCaretTracking } from "../shell"
import { prefetchOpenFolder } from "../workspace"

installCrashListeners()
preloadFonts()
try {
  const boot = await readBootState()
  // The open folder is read before the first render, which draws it when it is in; a slow folder does
  // not hold the frame back, its tree follows.
  await Promise.race([prefetchOpenFolder(boot.rootPath), new Promise((resolve) => setTimeout(resolve, 100))])
  setOsAttribute()
  startCaretTracking()
  applyPageCssVariables()
  const root = document.getElementById("root")
  if (!root) throw new Error('The page has no element "root"')
  createRoot(root).render(<AppFrame boot={boot} backendClient={backendClient} />)
} catch (error) {
  // Before the first render: the start-failure overlay.
  reportUnhandledError(error)
}
