import { describe, expect, it } from "vitest"
import { edgeRuns } from "./tableControls"

const row = (top: number, bottom: number) => ({ top, bottom, pageBreak: false })
const pageBreak = (top: number, bottom: number) => ({ top, bottom, pageBreak: true })

describe("the side edge highlight of a table", () => {
  it.each([
    { name: "no page break: one line over every row", rows: [row(0, 30), row(30, 60), row(60, 90)], runs: [{ top: 0, bottom: 90 }] },
    {
      name: "a page break inside: two lines, neither across the gap",
      rows: [row(0, 30), row(30, 60), pageBreak(60, 400), row(400, 430)],
      runs: [
        { top: 0, bottom: 60 },
        { top: 400, bottom: 430 },
      ],
    },
    {
      name: "two page breaks: three lines",
      rows: [row(0, 30), pageBreak(30, 300), row(300, 330), pageBreak(330, 600), row(600, 630)],
      runs: [
        { top: 0, bottom: 30 },
        { top: 300, bottom: 330 },
        { top: 600, bottom: 630 },
      ],
    },
    { name: "a break before the first or after the last row draws no empty line", rows: [pageBreak(0, 20), row(20, 50), pageBreak(50, 80)], runs: [{ top: 20, bottom: 50 }] },
    { name: "only a break row: nothing", rows: [pageBreak(0, 20)], runs: [] },
  ])("$name", ({ rows, runs }) => {
    expect(edgeRuns(rows)).toEqual(runs)
  })
})
