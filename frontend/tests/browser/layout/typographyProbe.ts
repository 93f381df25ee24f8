// The computed typography of one sample element per node type inside a `doc-content` element, so that
// surfaces can be compared property by property.

const samples: Readonly<Record<string, string>> = {
  content: ":scope",
  paragraph: ":scope > p",
  "empty paragraph": ":scope > p:nth-child(3)",
  "heading 1": ":scope > h1",
  "heading 2": ":scope > h2",
  "heading 3": ":scope > h3",
  quotation: ":scope > blockquote",
  "quotation paragraph": ":scope > blockquote > p",
  "code block": ":scope > pre",
  "horizontal rule": ":scope > hr",
  "bulleted list": ":scope > ul:not(.pm-task-list)",
  "bulleted item": ":scope > ul:not(.pm-task-list) > li",
  "bulleted item paragraph": ":scope > ul:not(.pm-task-list) > li > p",
  "numbered list": ":scope > ol",
  "numbered item": ":scope > ol > li",
  "numbered item paragraph": ":scope > ol > li > p",
  table: ":scope table",
  "table row": ":scope tr",
  "table cell": ":scope td",
  "table cell paragraph": ":scope td > p",
  link: ":scope a",
  bold: ":scope strong",
  italic: ":scope em",
}

const properties = [
  "font-family",
  "font-size",
  "font-weight",
  "font-style",
  "font-variant-ligatures",
  "line-height",
  "letter-spacing",
  "word-spacing",
  "text-align",
  "text-decoration-line",
  "text-underline-offset",
  "color",
  "background-color",
  "margin-top",
  "margin-right",
  "margin-bottom",
  "margin-left",
  "padding-top",
  "padding-right",
  "padding-bottom",
  "padding-left",
  "min-height",
  "height",
  "gap",
  "border-top",
  "border-left",
  "border-radius",
  "list-style-type",
]

const markers: Readonly<Record<string, string>> = {
  "bulleted item": "::before",
  "numbered item": "::before",
  quotation: "::before",
  "table cell": "::after",
}

/** For each node type: its computed properties, and those of its drawn marker or lines where it has one. */
export function typographyOf(content: Element): Record<string, Record<string, string> | null> {
  const table: Record<string, Record<string, string> | null> = {}
  for (const [name, selector] of Object.entries(samples)) {
    const element = content.querySelector(selector) ?? (selector === ":scope" ? content : null)
    if (!element) {
      table[name] = null
      continue
    }
    const style = getComputedStyle(element)
    const row: Record<string, string> = {}
    for (const property of properties) {
      // Heights depend on content width, which differs between surfaces, except where a rule fixes them;
      // the content element's own box is each surface's page or column.
      if (property === "height" && !name.startsWith("table")) continue
      if (name === "content" && /^(margin|padding|min-height)/.test(property)) continue
      row[property] = style.getPropertyValue(property)
    }
    const marker = markers[name]
    if (marker) {
      const drawn = getComputedStyle(element, marker)
      // The lines' overlay is as wide as its column, which differs between surfaces; markers are not.
      const box = marker === "::before" ? ["width", "left", "top"] : ["top", "left"]
      for (const property of ["content", "font-family", "font-size", "font-weight", "line-height", ...box, "border-top", "border-right", "border-bottom", "border-left"]) {
        row[`${marker} ${property}`] = drawn.getPropertyValue(property)
      }
    }
    table[name] = row
  }
  return table
}
