// The generator refuses data the program would misread, with a message that names the setting.
//   node --test tests/configuration/generate.test.mjs
import assert from "node:assert/strict"
import { spawnSync } from "node:child_process"
import { copyFileSync, mkdirSync, mkdtempSync, readFileSync, writeFileSync } from "node:fs"
import { tmpdir } from "node:os"
import { dirname, join } from "node:path"
import { test } from "node:test"
import { fileURLToPath } from "node:url"

const configuration = join(dirname(fileURLToPath(import.meta.url)), "../../configuration")
const generator = join(configuration, "generate.mjs")

// Generates from a copy of the data files, changed by `edit`; answers the exit status, the messages
// and the source.
function generate(edit = () => {}) {
  const folder = mkdtempSync(join(tmpdir(), "vellora-configuration-"))
  mkdirSync(join(folder, "icons"))
  copyFileSync(join(configuration, "icons/icon.ico"), join(folder, "icons/icon.ico"))
  const data = {
    application: JSON.parse(readFileSync(join(configuration, "application.json"), "utf8")),
    capability: JSON.parse(readFileSync(join(configuration, "capability.json"), "utf8")),
  }
  edit(data, folder)
  writeFileSync(join(folder, "application.json"), JSON.stringify(data.application))
  writeFileSync(join(folder, "capability.json"), JSON.stringify(data.capability))
  const output = join(folder, "out.cpp")
  const run = spawnSync(process.execPath, [generator, folder, output], { encoding: "utf8" })
  let source = null
  try {
    source = readFileSync(output, "utf8")
  } catch {}
  return { status: run.status, stderr: run.stderr, source }
}

test("the data files generate, with every window setting the data sets", () => {
  const { status, stderr, source } = generate()
  assert.equal(status, 0, stderr)
  for (const line of ["window.width = 900;", "window.min_height = 520;", "window.title_bar_style = TitleBarStyle::Overlay;",
    'config.build.dev_url = VELLORA_TRY(parse_url("http://localhost:1420/"));', '{ "plugin:opener|open_path", array_'])
    assert.ok(source.includes(line), line)
})

test("texts are written as C++ literals whatever they hold", () => {
  const { status, source } = generate(({ application }) => {
    application.app.windows[0].title = 'Quote " backslash \\ newline \n é ??='
  })
  assert.equal(status, 0)
  assert.ok(source.includes('window.title = "Quote \\" backslash \\\\ newline \\012 \\303\\251 ??=";'))
})

test("refuses data the program would misread", () => {
  const cases = [
    [({ application }) => { application.app.windows[0].widht = 900 }, "application.json.app.windows[0].widht: unknown setting"],
    [({ application }) => { application.app.windows[0].width = "900" }, "application.json.app.windows[0].width: expected a number"],
    [({ application }) => { application.app.windows[0].maximized = 1 }, "application.json.app.windows[0].maximized: expected true or false"],
    [({ application }) => { application.app.windows[0].titleBarStyle = "Overlay" }, 'application.json.app.windows[0].titleBarStyle: expected one of "visible", "transparent", "overlay"'],
    [({ application }) => { application.app.trayIcon = {} }, "application.json.app.trayIcon: is not supported by this program and must be null"],
    [({ application }) => { application.app.security.capabilities = ["x"] }, "application.json.app.security.capabilities: is not supported by this program and must be []"],
    [({ application }) => { delete application.version }, "application.json.version: missing"],
    [({ application }) => { delete application.package.authors }, "application.json.package.authors: expected a text"],
    [({ capability }) => { capability.allowed[0].context = "remote" }, "capability.json.allowed[0].context: only \"local\" (the application's own pages) is supported"],
    [({ capability }) => { capability.allowed[0].webviews = ["*"] }, "capability.json.allowed[0].webviews: web-view patterns are not supported; the list must be empty"],
    [({ capability }) => { capability.allowed[0].windows = [] }, "capability.json.allowed[0].windows: expected a list of window patterns"],
    [({ capability }) => { capability.allowed[1].scope = 2 }, "capability.json.allowed[1].scope: names no command scope"],
    [({ capability }) => { capability.allowed[0].commands.fs.push("read_file") }, "capability.json.allowed[0].commands.fs[19]: plugin:fs|read_file is listed twice"],
    [({ capability }) => { capability.allowed[0].commands.fs.push("Read") }, "capability.json.allowed[0].commands.fs[19]: not a command name"],
    [({ capability }) => { capability.allowed[0].commands["f|s"] = ["x"] }, "capability.json.allowed[0].commands.f|s: not a family name"],
    [({ capability }) => { capability.globalScopes.fs.allow.push({ glob: "**" }) }, 'capability.json.globalScopes.fs.allow[2]: expected an object with one member, "path" or "url"'],
    [({ capability }) => { capability.commandScopes = { 0: capability.commandScopes["1"] } }, "capability.json.commandScopes.0: a scope number counts from 1"],
    [({ capability }) => { capability.applicationManifest = true }, "capability.json.applicationManifest: must be false: the program's own commands are governed by programCommands"],
    [(_, folder) => { writeFileSync(join(folder, "icons/icon.ico"), Buffer.from([0, 0, 1, 0, 1, 0, 32, 32, 0, 0, 1, 0, 32, 0, 4, 0, 0, 0, 22, 0, 0, 0, 40, 0, 0, 0])) },
      "icons/icon.ico: the first image must be stored as a PNG image"],
  ]
  for (const [edit, message] of cases) {
    const { status, stderr, source } = generate(edit)
    assert.equal(status, 1, message)
    assert.equal(stderr.trim(), `configuration: ${message}`)
    assert.equal(source, null, "nothing is written")
  }
})
