// The editor features page of the browser tests: the editor component with all its plugins, menus and bars over a
// small document, driven through `window.editorPage`.
import type { Node } from "prosemirror-model"
import { TextSelection } from "prosemirror-state"
import type { EditorView } from "prosemirror-view"
import { createRoot } from "react-dom/client"
import { documentSchema } from "../../../document"
import { Editor } from "../../../editor/Editor"
import { findReplaceOpenEvent } from "../../../editor/plugins/findReplace"
import { loadFonts } from "../layout/styles"

const { nodes } = documentSchema
const paragraph = (text: string) => nodes.paragraph.create(null, text ? documentSchema.text(text) : null)

function features(): Node {
  return nodes.doc.create(null, [paragraph("Hello world of words"), paragraph("one"), nodes.horizontal_rule.create(), paragraph("two"), paragraph("three"), paragraph("")])
}

let view: EditorView | null = null

declare global {
  interface Window {
    editorPage: typeof editorPage
  }
}

const editorPage = {
  /** Viewport coordinates of a document position. */
  coords: (pos: number) => {
    const { left, top, bottom } = view!.coordsAtPos(pos)
    return { x: left, y: (top + bottom) / 2 }
  },
  /** The document position of the first occurrence of `text`. */
  positionOf: (text: string) => {
    let found = -1
    view!.state.doc.descendants((node, pos) => {
      if (found >= 0) return false
      if (node.isText && node.text!.includes(text)) found = pos + node.text!.indexOf(text)
      return true
    })
    return found
  },
  doc: () => view!.state.doc.toJSON(),
  blocks: () => {
    const names: string[] = []
    view!.state.doc.forEach((node) => names.push(node.type.name === "paragraph" ? node.textContent || "¶" : node.type.name))
    return names
  },
  openFind: () => window.dispatchEvent(new Event(findReplaceOpenEvent)),
  /** Types text through the view's input path, for engines driven without real key events. */
  insertText: (text: string) => {
    const { from, to } = view!.state.selection
    if (!view!.someProp("handleTextInput", (handle) => handle(view!, from, to, text, () => view!.state.tr.insertText(text, from, to)))) view!.dispatch(view!.state.tr.insertText(text, from, to))
  },
  /** Puts the caret into the last (empty) paragraph. */
  focusEnd: () => {
    view!.focus()
    view!.dispatch(view!.state.tr.setSelection(TextSelection.create(view!.state.doc, view!.state.doc.content.size - 1)))
  },
}
window.editorPage = editorPage

void loadFonts().then(() =>
  createRoot(document.getElementById("root")!).render(
  <Editor
    isPageView={false}
    initialDoc={features()}
    openLink={() => true}
    onViewChange={(created) => {
      view = created
      if (created) document.documentElement.dataset.features = "ready"
    }}
    />,
  ),
)
