/**
 * Random and mutated Word parts for the Word reader, `wordToDocument`, and the property it must keep: the
 * parts read or raise `WordReadError`, never another failure; a part with a document type declaration is
 * refused before the XML parser sees it; and what reads saves and opens again equal. The corpus is the
 * parts of the Word files other programs made (fixtures/word) and of the program's own Word export. Used
 * by the fuzz test of this folder; it reads the fixtures from disk, so it runs under Node only.
 */
import { readFileSync } from "node:fs"
import { join } from "node:path"
import { encodeDocumentJson, toEditorDocument } from "./documentJson"
import { writeDocx } from "./docx"
import { type Finding, mutate, type Random } from "./fuzzing"
import { assetUrl } from "./imageSources"
import { serializeMarkdown } from "./markdown"
import { documentSchema } from "./schema"
import { everyNodeAndMark } from "./testing"
import { WordReadError, wordToDocument } from "./wordReader"
import { readZip, type StoredEntry } from "./zipTesting"

/** The four parts the native reader hands over. */
export interface WordParts {
  document: string
  styles: string | null
  numbering: string | null
  relationships: string | null
}

const partNames: readonly (readonly [keyof WordParts, string])[] = [
  ["document", "word/document.xml"],
  ["styles", "word/styles.xml"],
  ["numbering", "word/numbering.xml"],
  ["relationships", "word/_rels/document.xml.rels"],
]

const utf8 = new TextDecoder()

function partsOf(entries: readonly StoredEntry[]): WordParts {
  const part = (path: string) => {
    const entry = entries.find((e) => e.path === path)
    return entry ? utf8.decode(entry.data) : null
  }
  return {
    document: part("word/document.xml") ?? "",
    styles: part("word/styles.xml"),
    numbering: part("word/numbering.xml"),
    relationships: part("word/_rels/document.xml.rels"),
  }
}

// A styles part cut after its first `count` styles. python-docx's template holds 164 styles in 340 KB,
// whose parsing would take most of every run; the styles its document uses are among the first 40.
function firstStyles(styles: string | null, count: number): string | null {
  if (styles === null) return null
  let at = 0
  for (let found = 0; found <= count; found++) {
    at = styles.indexOf("<w:style ", at + 1)
    if (at < 0) return styles
  }
  return `${styles.slice(0, at)}</w:styles>`
}

/** The parts of the fixture Word files and of the program's own export of every node and mark. */
export async function wordCorpus(): Promise<WordParts[]> {
  const fixtures = ["pandoc.docx", "libreoffice.docx", "python-docx.docx"].map((name) => {
    const parts = partsOf(readZip(new Uint8Array(readFileSync(join(import.meta.dirname, "fixtures", "word", name)))))
    return { ...parts, styles: firstStyles(parts.styles, 40) }
  })
  const own = await writeDocx(everyNodeAndMark(), "Corpus", async () => null)
  return [...fixtures, partsOf(readZip(own))]
}

// Nested entities as a hostile file declares them, with the reference that would expand them.
const entityBomb = (() => {
  const entities = [`<!ENTITY e0 "lollollolo">`]
  for (let level = 1; level <= 9; level++) entities.push(`<!ENTITY e${level} "${`&e${level - 1};`.repeat(10)}">`)
  return `<!DOCTYPE w:document [${entities.join("")}]>`
})()

const wordPieces: readonly string[] = [
  // Declarations, entities and what a parser may read through them.
  entityBomb, "<!DOCTYPE w:document>", "<!doctype x>", "<!DocType w:styles [", "<!ENTITY a \"x\">", "<!ENTITY % p \"<!ENTITY b 'y'>\">",
  "%p;", "]>", "&e9;", "&a;", "&b;", "&amp;", "&lt;", "&#60;", "&#x3C;!DOCTYPE", "SYSTEM \"file:///etc/passwd\"", "\uFEFF",
  '<?xml version="1.0" encoding="UTF-8"?>', "<!-- c -->", "<![CDATA[<!DOCTYPE x>]]>", "<?pi x?>",
  // Word constructs, whole and broken.
  "<w:p>", "</w:p>", "<w:r>", "</w:r>", "<w:t>", "</w:t>", '<w:t xml:space="preserve"> x </w:t>', "<w:tbl>", "</w:tbl>", "<w:tr>", "</w:tr>",
  "<w:tc>", "</w:tc>", '<w:gridCol w:w="0"/>', '<w:gridCol w:w="99999999"/>', '<w:gridSpan w:val="1000000"/>', '<w:gridBefore w:val="-3"/>',
  '<w:vMerge w:val="restart"/>', "<w:vMerge/>", '<w:numPr><w:ilvl w:val="8"/><w:numId w:val="1"/></w:numPr>', '<w:ilvl w:val="99999"/>',
  '<w:pStyle w:val="Heading1"/>', '<w:outlineLvl w:val="-1"/>', '<w:jc w:val="center"/>', "<w:b/>", '<w:i w:val="0"/>', '<w:u w:val="none"/>',
  '<w:color w:val="FF0000"/>', '<w:color w:val="zz"/>', '<w:highlight w:val="yellow"/>', '<w:shd w:fill="auto"/>', '<w:vertAlign w:val="superscript"/>',
  '<w:hyperlink r:id="rId1">', "</w:hyperlink>", '<w:fldChar w:fldCharType="begin"/>', '<w:fldChar w:fldCharType="separate"/>',
  '<w:fldChar w:fldCharType="end"/>', '<w:instrText>HYPERLINK "javascript:alert(1)"</w:instrText>', '<w:instrText>HYPERLINK "https://x.test/"</w:instrText>',
  '<w:br w:type="page"/>', "<w:br/>", "<w:tab/>", "<w:sdt><w:sdtContent>", "</w:sdtContent></w:sdt>", '<w:pBdr><w:top w:val="single"/></w:pBdr>',
  "☐ ", "☒", '<a:blip r:embed="rId9"/>', '<wp:extent cx="-1" cy="1e99"/>', '<w:basedOn w:val="Normal"/>', '<w:startOverride w:val="0"/>',
  '<Relationship Id="rId1" Target="javascript:x" TargetMode="External"/>', '<Relationship Id="rId9" Target="/media/../../x.png"/>',
  "<", ">", "/>", '"', "=", " ", "\n", "word",
]

/** Word parts: one part of a corpus file mutated with the reader's constructs and with declarations. */
export function wordInput(random: Random, corpus: readonly WordParts[]): WordParts {
  const parts = { ...random.pick(corpus) }
  const [name] = random.pick(partNames)
  const text = parts[name] ?? `<w:${name}>`
  let mutated = mutate(random, text, wordPieces)
  // A declaration at the head of the part, where it is well-formed and a parser would act on it.
  if (random.chance(0.2)) mutated = mutated.replace(/^(\uFEFF?(<\?xml[^>]*\?>)?)/, (head) => head + random.pick([entityBomb, "<!DOCTYPE w:document>", "<!doctype w:document>"]))
  parts[name] = mutated
  return parts
}

const key = "f".repeat(32)
const image = assetUrl({ key, name: `${"a".repeat(64)}.png` })

/**
 * The property of the Word reader: the parts read or raise `WordReadError` without the reader failing
 * inside (which it logs and turns into that error); a part holding a document type declaration is refused
 * and never handed to the parser; what reads saves and opens again equal and writes as Markdown.
 */
export function checkWord(parts: WordParts): Finding {
  const declared = Object.values(parts).some((text) => typeof text === "string" && /<!doctype/i.test(text))
  const parse = DOMParser.prototype.parseFromString
  const logError = console.error
  let parsedDeclaration = false
  let inner: unknown = null
  DOMParser.prototype.parseFromString = function (this: DOMParser, text: string, type: DOMParserSupportedType) {
    if (/<!doctype/i.test(text)) parsedDeclaration = true
    return parse.call(this, text, type)
  }
  console.error = (...args: unknown[]) => {
    inner = args[1] ?? args[0]
  }
  try {
    let doc
    try {
      doc = wordToDocument(parts, (path) => (path.startsWith("word/media/") ? image : null), documentSchema, () => null)
    } catch (error) {
      if (!(error instanceof WordReadError)) return `raised ${String(error)}`
      if (inner !== null) return `the reader failed inside: ${String(inner)}`
      return parsedDeclaration ? "a declaration reached the parser" : null
    }
    if (declared || parsedDeclaration) return "a part with a declaration was read"
    serializeMarkdown(doc)
    const reopened = toEditorDocument(encodeDocumentJson(doc), key)
    return reopened.eq(doc) ? null : "saved and opened again, it differs"
  } catch (error) {
    return `what read failed to save: ${String(error)}`
  } finally {
    DOMParser.prototype.parseFromString = parse
    console.error = logError
  }
}
