// The stylesheets of the main page, in its order, and the Inter faces loaded before anything is measured.
import "prosemirror-view/style/prosemirror.css"
import "prosemirror-gapcursor/style/gapcursor.css"
import "prosemirror-tables/style/tables.css"
import "../../../src/index.css"

const faces = ["400 16px Inter", "italic 400 16px Inter", "500 16px Inter", "600 16px Inter", "italic 600 16px Inter", "700 16px Inter", "italic 700 16px Inter"]

/** Resolves once every Inter face is loaded and no font load is pending. */
export async function loadFonts(): Promise<void> {
  await Promise.all(faces.map((face) => document.fonts.load(face, "Vellora")))
  await document.fonts.ready
}
