import assert from "node:assert/strict"
import { existsSync, renameSync } from "node:fs"
import { join } from "node:path"
import { after, before, test } from "node:test"
import { startSession } from "./webdriver.mjs"

// The page must come from the table inside the executable: the front-end's build output (the build
// tree's and a developer's frontend/dist) is moved away for the length of the test.
const outputs = [
  join(process.env.VELLORA_BINARY_DIR ?? "build", "frontend", "dist"),
  join(process.env.VELLORA_SOURCE_DIR ?? ".", "frontend", "dist"),
]
const hidden = (dist) => `${dist}.hidden-by-test`
let session

before(async () => {
  for (const dist of outputs) if (existsSync(dist)) renameSync(dist, hidden(dist))
  session = await startSession()
})

after(async () => {
  await session?.close()
  for (const dist of outputs) if (existsSync(hidden(dist))) renameSync(hidden(dist), dist)
})

test("the main window loads index.html from the embedded assets and runs its script", async () => {
  const ready = await session.waitFor("return document.documentElement.dataset.vellora")
  assert.equal(ready, "ready")
  const location = await session.execute("return location.href")
  assert.equal(location, "vellora-app://localhost/index.html")
  assert.equal(await session.execute("return document.title"), "Vellora")
})
