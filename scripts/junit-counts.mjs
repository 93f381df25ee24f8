// Prints "tests failures skipped" of a ctest JUnit report. A test that ctest could not start (its
// executable or a required file missing) is listed as "notrun" beside real skips; it counts as failed,
// since nothing it checks was checked. Only a skip the test chose itself (its skip code or skip
// message) and a disabled test count as skipped.
import { readFileSync } from "node:fs"

const xml = readFileSync(process.argv[2], "utf8")
const chosenSkips = /^(SKIP_RETURN_CODE=|SKIP_REGULAR_EXPRESSION_MATCHED)/

let tests = 0, failures = 0, skipped = 0
for (const [, attributes, body] of xml.matchAll(/<testcase\b([^>]*?)(?:\/>|>([\s\S]*?)<\/testcase>)/g)) {
  tests += 1
  const status = attributes.match(/\bstatus="([^"]*)"/)?.[1]
  if (status === "run") continue
  if (status === "disabled") { skipped += 1; continue }
  const message = (body ?? "").match(/<skipped\b[^>]*\bmessage="([^"]*)"/)?.[1]
  if (status === "notrun" && message !== undefined && chosenSkips.test(message)) skipped += 1
  else failures += 1
}
console.log(tests, failures, skipped)
