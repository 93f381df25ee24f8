// The benchmarks name a document by its size in A4 pages as the program paginates it (page view, the
// program's page geometry and typography). The browser harnesses' mixed fixture grows by whole sections, so
// a size is found by laying the fixture out and correcting the section count until the page count is
// within 2 % of the size asked for; the count found is what a benchmark reports.

/** The sizes the editor and pagination benchmarks sweep, in A4 pages. */
export const pageSizes = [13, 100, 300, 1000]

// A section of the mixed fixture lays out as about one and a half pages: the first guess.
const pagesPerSection = 1.46

/**
 * The section count of the mixed fixture that lays out as `pages` A4 pages, and the page count it gave.
 * `measure(sections)` lays the fixture out and answers its page count.
 */
export async function calibrateSections(pages, measure) {
  let sections = Math.max(1, Math.round(pages / pagesPerSection))
  const tried = []
  for (let attempt = 0; attempt < 4; attempt++) {
    const got = await measure(sections)
    tried.push(`${sections} sections: ${got} pages`)
    if (Math.abs(got - pages) <= Math.max(1, pages * 0.02)) return { sections, pages: got }
    if (!got) break
    sections = Math.max(1, Math.round((sections * pages) / got))
  }
  throw new Error(`no section count lays out as ${pages} pages (${tried.join(", ")})`)
}

// A chapter of `sampleDocument` (33 paragraphs, a list, every few chapters a table, a picture, a quote,
// code and a task list) lays out as about 4.37 A4 pages.
const pagesPerChapter = 4.37

/** The chapter count of `sampleDocument` for about `pages` A4 pages (the PDF benchmark counts the pages). */
export function sampleChaptersFor(pages) {
  return Math.max(1, Math.round(pages / pagesPerChapter))
}
