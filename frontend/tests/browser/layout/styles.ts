// The stylesheets of the main page, in its order, and the Inter faces loaded before anything is measured.
import "prosemirror-view/style/prosemirror.css"
import "prosemirror-gapcursor/style/gapcursor.css"
import "prosemirror-tables/style/tables.css"
import "../../../src/index.css"

const faces = ["400 16px Inter", "italic 400 16px Inter", "500 16px Inter", "600 16px Inter", "italic 600 16px Inter", "700 16px Inter", "italic 700 16px Inter"]

const isInter = (face: FontFace) => face.family.replaceAll('"', "") === "Inter"
const tick = () => new Promise((resolve) => setTimeout(resolve, 20))

/** Resolves once every Inter face is loaded and no font load is pending. */
export async function loadFonts(): Promise<void> {
  const deadline = performance.now() + 30_000
  // On a busy machine the font set may not hold the stylesheet's faces yet: a load then finds no face and
  // resolves at once, the text is laid out in the fallback font, and Inter is swapped in later.
  while (![...document.fonts].some(isInter) && performance.now() < deadline) await tick()
  await Promise.all(faces.map((face) => document.fonts.load(face, "Vellora")))
  await document.fonts.ready
  // WebKitGTK may report such a late face as failed while its file is on the way, then swap it in.
  while ([...document.fonts].some((face) => isInter(face) && (face.status === "error" || face.status === "loading")) && performance.now() < deadline) await tick()
}
