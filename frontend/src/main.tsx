import { StrictMode } from "react"
import { createRoot } from "react-dom/client"
import "./index.css"

// Placeholder page until the application frame boots here. It reports that its script ran, so the
// start-up test can tell a page served from the embedded table from a blank view.
function Placeholder() {
  return <main className="p-8 font-sans text-neutral-800">Vellora</main>
}

const root = document.getElementById("root")
if (root) {
  createRoot(root).render(
    <StrictMode>
      <Placeholder />
    </StrictMode>,
  )
  document.documentElement.dataset.vellora = "ready"
}
