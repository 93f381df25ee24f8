// Runs make_onboarding.ts, bundled with the front-end's esbuild: `node make_onboarding.mjs`.
import { build } from "esbuild"
import { dirname, join } from "node:path"
import { fileURLToPath, pathToFileURL } from "node:url"

const here = dirname(fileURLToPath(import.meta.url))
const bundle = join(here, ".make_onboarding.bundle.mjs")
await build({ entryPoints: [join(here, "make_onboarding.ts")], bundle: true, platform: "node", format: "esm", outfile: bundle, logLevel: "error" })
process.argv[2] = here
try {
  await import(pathToFileURL(bundle).href)
} finally {
  const { rmSync } = await import("node:fs")
  rmSync(bundle, { force: true })
}
