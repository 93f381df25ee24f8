/** The export stylesheet, compiled with the application's own and kept as text. */
import stylesheet from "./exportStylesheet.css?inline"

export const exportStylesheet: string = stylesheet
