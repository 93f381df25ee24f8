/** Reading Word and Markdown files into documents, for the preview and for conversion. */
import type { Node } from "prosemirror-model"
import { readWordDocument } from "./documentCommands"
import { assetUrl } from "./imageSources"
import { documentSchema } from "./schema"
import { WordReadError, wordToDocument } from "./wordReader"

/** A file that could not be converted; the message is for the user. */
export class ConversionError extends Error {
  constructor(message: string) {
    super(message)
    this.name = "ConversionError"
  }
}

function messageOf(error: unknown): string {
  if (typeof error === "string") return error
  if (error instanceof Error) return error.message
  return String(error)
}

/**
 * Reads a Word file with its images stored in the working folder of `target`. Both a native failure and a
 * document the reader cannot read are raised as `ConversionError`.
 */
export async function readWordFile(source: string, target: string): Promise<Node> {
  try {
    const word = await readWordDocument(source, target)
    return wordToDocument(word, (part) => {
      const name = Object.prototype.hasOwnProperty.call(word.media, part) ? word.media[part] : undefined
      return name ? assetUrl({ key: word.key, name }) : null
    }, documentSchema)
  } catch (error) {
    if (error instanceof WordReadError) throw new ConversionError(error.message)
    throw new ConversionError(messageOf(error))
  }
}
