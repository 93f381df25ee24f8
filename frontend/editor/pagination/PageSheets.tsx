/** The sheet pictures under the page view's text, one per page, from the top of the text's padding box. */
export function PageSheets({ pageCount }: { readonly pageCount: number }) {
  const sheets = Math.max(1, Math.floor(pageCount))
  return (
    <div aria-hidden="true" className="pm-page-sheets absolute inset-x-0 mx-auto flex flex-col pointer-events-none">
      {Array.from({ length: sheets }, (_, index) => (
        <div key={index} className="pm-page-sheet box-border flex-none rounded-xl bg-secondary shadow-s" />
      ))}
    </div>
  )
}
