// What the read-only preview needs of the Word and Markdown conversion, behind one seam that tests
// replace: reading a file for the preview, and "Edit with Vellora".
import type { Node } from "prosemirror-model"
import { editWithVellora, previewConvertible } from "../document"

export interface ConversionService {
  /** Reads the file into a document; its images are kept in the working folder of the file itself. */
  preview(path: string): Promise<Node>
  /** Answers the document to open for the file: an earlier conversion of it, or a new one. */
  edit(source: string): Promise<string>
}

const defaultService: ConversionService = { preview: previewConvertible, edit: editWithVellora }
let service: ConversionService = defaultService

export function conversionService(): ConversionService {
  return service
}

/** Replaces the service (a fake in tests); answers the function that restores it. */
export function setConversionService(next: Partial<ConversionService>): () => void {
  const replaced = service
  service = { ...service, ...next }
  return () => {
    service = replaced
  }
}
