// A node:test reporter that writes one line "tests failed skipped" for scripts/test's summary.
export default async function* counts(source) {
  let tests = 0
  let failed = 0
  let skipped = 0
  for await (const event of source) {
    if (event.type !== "test:pass" && event.type !== "test:fail") continue
    if (event.data.details?.type === "suite") continue
    tests += 1
    if (event.type === "test:fail") failed += 1
    else if (event.data.skip || event.data.todo) skipped += 1
  }
  yield `${tests} ${failed} ${skipped}\n`
}
