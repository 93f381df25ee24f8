// Build-time generator: turns the built-in configuration (application.json), the capability
// (capability.json) and the default window icon (the first image of icons/icon.ico) into the C++ source
// that the program compiles, so that the tables are written once, as data. Every setting is checked here:
// an unknown key, a value of the wrong type or a setting the program does not implement stops the build.
//
//   node generate.mjs <configuration folder> <output .cpp>           writes the source
//   node generate.mjs <configuration folder> <output .cpp> --check   fails if the source is out of date

import { readFileSync, writeFileSync, mkdirSync } from "node:fs"
import { dirname, join } from "node:path"
import { inflateSync } from "node:zlib"

class DataError extends Error {}

function fail(where, message) {
  throw new DataError(`${where}: ${message}`)
}

// A C++ string literal of the text's UTF-8 bytes; octal escapes always take three digits, so that no
// following character extends them.
function literal(text) {
  let out = '"'
  for (const byte of Buffer.from(text, "utf8")) {
    if (byte === 0x22 || byte === 0x5c) out += "\\" + String.fromCharCode(byte)
    else if (byte >= 0x20 && byte < 0x7f) out += String.fromCharCode(byte)
    else out += "\\" + byte.toString(8).padStart(3, "0")
  }
  return out + '"'
}

const isObject = (value) => typeof value === "object" && value !== null && !Array.isArray(value)

function expectObject(value, where) {
  if (!isObject(value)) fail(where, "expected an object")
  return value
}

function expectKeys(object, where, known) {
  for (const key of Object.keys(object)) if (!known.includes(key)) fail(`${where}.${key}`, "unknown setting")
}

// Value types of the settings: each checks a JSON value and writes it as a C++ expression.
const types = {
  string: (value, where) => (typeof value === "string" ? literal(value) : fail(where, "expected a text")),
  number: (value, where) => (typeof value === "number" && Number.isFinite(value) ? String(value) : fail(where, "expected a number")),
  bool: (value, where) => (typeof value === "boolean" ? String(value) : fail(where, "expected true or false")),
  strings: (value, where) => {
    if (!Array.isArray(value)) fail(where, "expected a list of texts")
    return `std::vector<std::string> {${value.map((item, i) => types.string(item, `${where}[${i}]`)).join(", ")}}`
  },
  position: (value, where) => {
    expectKeys(expectObject(value, where), where, ["x", "y"])
    return `LogicalPosition { ${types.number(value.x, `${where}.x`)}, ${types.number(value.y, `${where}.y`)} }`
  },
  // Only the absence of the setting is supported.
  unset: (value, where) => (value === null ? "" : fail(where, "is not supported by this program and must be null")),
  emptyList: (value, where) => (Array.isArray(value) && value.length === 0 ? "" : fail(where, "is not supported by this program and must be []")),
}

const optional = (type) => (value, where) => (value === null ? "std::nullopt" : type(value, where))
const enumeration = (cppType, names) => (value, where) => {
  if (!names.includes(value)) fail(where, `expected one of ${names.map((name) => `"${name}"`).join(", ")}`)
  return `${cppType}::${value[0].toUpperCase()}${value.slice(1)}`
}

// Every setting of a window entry, by its key in the data, with its member of `WindowConfig`.
const windowSettings = [
  ["label", "label", types.string],
  ["url", "url", types.string],
  ["title", "title", types.string],
  ["width", "width", types.number],
  ["height", "height", types.number],
  ["minWidth", "min_width", optional(types.number)],
  ["minHeight", "min_height", optional(types.number)],
  ["maxWidth", "max_width", optional(types.number)],
  ["maxHeight", "max_height", optional(types.number)],
  ["x", "x", optional(types.number)],
  ["y", "y", optional(types.number)],
  ["maximized", "maximized", types.bool],
  ["titleBarStyle", "title_bar_style", enumeration("TitleBarStyle", ["visible", "transparent", "overlay"])],
  ["hiddenTitle", "hidden_title", types.bool],
  ["trafficLightPosition", "traffic_light_position", optional(types.position)],
  ...[
    "create", "dragDropEnabled", "resizable", "maximizable", "minimizable", "closable", "focus", "focusable",
    "visible", "decorations", "shadow", "allowLinkPreview", "generalAutofillEnabled", "center", "fullscreen",
    "transparent", "alwaysOnBottom", "alwaysOnTop", "visibleOnAllWorkspaces", "contentProtected", "skipTaskbar",
    "acceptFirstMouse", "incognito", "zoomHotkeysEnabled", "browserExtensionsEnabled", "useHttpsScheme",
    "javascriptDisabled", "disableInputAccessoryView",
  ].map((key) => [key, snake(key), types.bool]),
  ["scrollBarStyle", "scroll_bar_style", enumeration("ScrollBarStyle", ["default"])],
  ["preventOverflow", "prevent_overflow", optional(types.bool)],
  ["theme", "theme", optional(enumeration("Theme", ["light", "dark"]))],
  ["devtools", "devtools", optional(types.bool)],
  ...[
    "userAgent", "windowClassname", "tabbingIdentifier", "additionalBrowserArgs", "windowEffects", "parent",
    "proxyUrl", "backgroundColor", "backgroundThrottling", "dataDirectory", "dataStoreIdentifier", "activityName",
    "createdByActivityName", "requestedBySceneIdentifier",
  ].map((key) => [key, snake(key), optional(types.string)]),
]

function snake(key) {
  return key.replace(/[A-Z]/g, (letter) => "_" + letter.toLowerCase())
}

// Assignments `target.member = value;` for the settings an object sets; the others keep the record's
// defaults.
function assignments(object, where, target, settings, indent) {
  expectKeys(expectObject(object, where), where, settings.map(([key]) => key))
  const lines = []
  for (const [key, member, type] of settings) {
    if (!(key in object)) continue
    const value = type(object[key], `${where}.${key}`)
    if (member) lines.push(`${indent}${target}.${member} = ${value};`)
  }
  return lines
}

// A JSON value built in C++ (plugin sections are read by the plugins as JSON).
function json(value) {
  if (value === null) return "nlohmann::json()"
  if (typeof value === "boolean") return `nlohmann::json(${value})`
  if (typeof value === "number") return `nlohmann::json(${value})`
  if (typeof value === "string") return `nlohmann::json(${literal(value)})`
  if (Array.isArray(value)) return `nlohmann::json::array({${value.map(json).join(", ")}})`
  return `nlohmann::json::object({${Object.entries(value).map(([key, item]) => `{${literal(key)}, ${json(item)}}`).join(", ")}})`
}

function configurationSource(application) {
  const where = "application.json"
  expectKeys(expectObject(application, where), where,
    ["productName", "version", "identifier", "mainBinaryName", "schema", "app", "build", "bundle", "plugins", "package"])
  const lines = []
  lines.push(...assignments(application, where, "config", [
    ["productName", "product_name", types.string],
    ["version", "version", types.string],
    ["identifier", "identifier", types.string],
    ["mainBinaryName", null, types.unset],
    ["schema", null, types.unset],
    ["app", null, () => ""],
    ["build", null, () => ""],
    ["bundle", null, () => ""],
    ["plugins", null, () => ""],
    ["package", null, () => ""],
  ], "    "))
  for (const key of ["productName", "version", "identifier"]) if (!(key in application)) fail(`${where}.${key}`, "missing")

  const app = expectObject(application.app ?? {}, `${where}.app`)
  expectKeys(app, `${where}.app`, ["windows", "security", "trayIcon", "macosPrivateApi", "globalApi", "gtkApplicationId"])
  const windows = app.windows ?? []
  if (!Array.isArray(windows)) fail(`${where}.app.windows`, "expected a list")
  windows.forEach((window, i) => {
    lines.push("    {", "        WindowConfig window;")
    lines.push(...assignments(window, `${where}.app.windows[${i}]`, "window", windowSettings, "        "))
    lines.push("        config.app.windows.push_back(std::move(window));", "    }")
  })
  lines.push(...assignments(app, `${where}.app`, "config.app", [
    ["windows", null, () => ""],
    ["security", null, () => ""],
    ["trayIcon", null, types.unset],
    ["macosPrivateApi", "macos_private_api", types.bool],
    ["globalApi", "global_api", types.bool],
    ["gtkApplicationId", "gtk_application_id", types.bool],
  ], "    "))
  const security = app.security ?? {}
  lines.push(...assignments(security, `${where}.app.security`, "config.app.security", [
    ["csp", "csp", optional(types.string)],
    ["devCsp", "dev_csp", optional(types.string)],
    ["freezePrototype", "freeze_prototype", types.bool],
    ["disableCspModification", "disable_csp_modification", types.bool],
    ["assetProtocol", null, () => ""],
    ["pattern", "pattern", enumeration("MessagingPattern", ["brownfield"])],
    ["capabilities", null, types.emptyList],
    ["headers", null, types.unset],
  ], "    "))
  if ("assetProtocol" in security)
    lines.push(...assignments(security.assetProtocol, `${where}.app.security.assetProtocol`, "config.app.security", [
      ["enable", "asset_protocol_enabled", types.bool],
      ["scope", "asset_protocol_scope", types.strings],
    ], "    "))

  const build = expectObject(application.build ?? {}, `${where}.build`)
  expectKeys(build, `${where}.build`, ["devUrl", "frontendDist"])
  if ("devUrl" in build) lines.push(`    config.build.dev_url = VELLORA_TRY(parse_url(${types.string(build.devUrl, `${where}.build.devUrl`)}));`)
  if ("frontendDist" in build) lines.push(`    config.build.frontend_dist = ${types.string(build.frontendDist, `${where}.build.frontendDist`)};`)

  const bundle = application.bundle ?? {}
  lines.push(...assignments(bundle, `${where}.bundle`, "config.bundle", [
    ["active", "active", types.bool],
    ["icons", "icons", types.strings],
    ["webviewInstall", null, () => ""],
    ["license", null, types.unset],
    ["licenseFile", null, types.unset],
    ["externalBin", null, types.unset],
  ], "    "))
  if ("webviewInstall" in bundle)
    lines.push(...assignments(bundle.webviewInstall, `${where}.bundle.webviewInstall`, "config.bundle.webview_install", [
      ["mode", "mode", types.string],
      ["silent", "silent", types.bool],
    ], "    "))

  for (const [plugin, section] of Object.entries(expectObject(application.plugins ?? {}, `${where}.plugins`)))
    lines.push(`    config.plugins.emplace(${literal(plugin)}, ${json(section)});`)

  const pkg = expectObject(application.package, `${where}.package`)
  const packageKeys = ["name", "authors", "description", "sourcePackageName"]
  expectKeys(pkg, `${where}.package`, packageKeys)
  const packageText = packageKeys.map((key) => types.string(pkg[key], `${where}.package.${key}`))

  return [
    "Result<Config> built_in_config() {",
    "    Config config;",
    ...lines,
    "    return config;",
    "}",
    "",
    "PackageText built_in_package_text() {",
    `    return { ${packageText.join(", ")} };`,
    "}",
  ]
}

const namePattern = /^[a-z][a-z0-9_-]*$/

function scopeValues(values, where) {
  if (!Array.isArray(values)) fail(where, "expected a list of scope values")
  return values.map((value, i) => {
    const at = `${where}[${i}]`
    expectObject(value, at)
    const keys = Object.keys(value)
    if (keys.length !== 1 || !["path", "url"].includes(keys[0])) fail(at, 'expected an object with one member, "path" or "url"')
    return `{ ScopeValue::Kind::${keys[0] === "path" ? "Path" : "Url"}, ${types.string(value[keys[0]], `${at}.${keys[0]}`)} }`
  })
}

function capabilitySource(capability) {
  const where = "capability.json"
  expectObject(capability, where)
  expectKeys(capability, where,
    ["identifier", "description", "allowed", "denied", "commandScopes", "globalScopes", "applicationManifest", "programCommands"])
  if (capability.applicationManifest !== false)
    fail(`${where}.applicationManifest`, "must be false: the program's own commands are governed by programCommands")

  const arrays = [], names = new Map()
  // Declares a constant array and answers its name, or "{}" for an empty list (C++ has no empty arrays).
  // Equal arrays are declared once.
  function array(type, items) {
    if (items.length === 0) return "{}"
    const text = `${type}[] = {\n${items.map((item) => `    ${item},`).join("\n")}\n};`
    if (!names.has(text)) {
      names.set(text, `array_${names.size}`)
      arrays.push(`constexpr ${type} ${names.get(text)}${text.slice(type.length)}`)
    }
    return names.get(text)
  }

  const commandScopes = expectObject(capability.commandScopes ?? {}, `${where}.commandScopes`)
  function scope(object, at) {
    expectKeys(expectObject(object, at), at, ["allow", "deny"])
    return `Scope { ${array("ScopeValue", scopeValues(object.allow ?? [], `${at}.allow`))}, ${array("ScopeValue", scopeValues(object.deny ?? [], `${at}.deny`))} }`
  }
  const numbered = Object.entries(commandScopes).map(([number, object]) => {
    if (!/^[1-9][0-9]*$/.test(number)) fail(`${where}.commandScopes.${number}`, "a scope number counts from 1")
    return `{ ${number}, ${scope(object, `${where}.commandScopes.${number}`)} }`
  })
  const globals = Object.entries(expectObject(capability.globalScopes ?? {}, `${where}.globalScopes`)).map(([plugin, object]) => {
    if (!namePattern.test(plugin)) fail(`${where}.globalScopes.${plugin}`, "not a plugin name")
    return `{ ${literal(plugin)}, ${scope(object, `${where}.globalScopes.${plugin}`)} }`
  })

  // Grants of each key, from the groups that name it.
  function grants(groups, at) {
    if (!Array.isArray(groups)) fail(at, "expected a list of grants")
    const byKey = new Map()
    groups.forEach((group, i) => {
      const here = `${at}[${i}]`
      expectKeys(expectObject(group, here), here, ["context", "windows", "webviews", "scope", "commands"])
      if (group.context !== "local") fail(`${here}.context`, 'only "local" (the application\'s own pages) is supported')
      if (!Array.isArray(group.windows) || group.windows.length === 0) fail(`${here}.windows`, "expected a list of window patterns")
      if (group.webviews !== undefined && !(Array.isArray(group.webviews) && group.webviews.length === 0))
        fail(`${here}.webviews`, "web-view patterns are not supported; the list must be empty")
      let scopeNumber = "std::nullopt"
      if (group.scope !== undefined) {
        if (!(String(group.scope) in commandScopes)) fail(`${here}.scope`, "names no command scope")
        scopeNumber = String(group.scope)
      }
      const windows = array("std::string_view", group.windows.map((window, j) => types.string(window, `${here}.windows[${j}]`)))
      const grant = `{ ${windows}, ${scopeNumber} }`
      const named = new Set()
      for (const [family, commands] of Object.entries(expectObject(group.commands, `${here}.commands`))) {
        if (!namePattern.test(family)) fail(`${here}.commands.${family}`, "not a family name")
        if (!Array.isArray(commands)) fail(`${here}.commands.${family}`, "expected a list of commands")
        commands.forEach((command, j) => {
          if (typeof command !== "string" || !namePattern.test(command)) fail(`${here}.commands.${family}[${j}]`, "not a command name")
          const key = `plugin:${family}|${command}`
          if (named.has(key)) fail(`${here}.commands.${family}[${j}]`, `${key} is listed twice`)
          named.add(key)
          byKey.set(key, [...(byKey.get(key) ?? []), grant])
        })
      }
    })
    const keys = [...byKey.keys()].sort((a, b) => (a < b ? -1 : a > b ? 1 : 0))
    return array("CommandGrants", keys.map((key) => `{ ${literal(key)}, ${array("Grant", byKey.get(key))} }`))
  }

  const allowed = grants(capability.allowed ?? [], `${where}.allowed`)
  const denied = grants(capability.denied ?? [], `${where}.denied`)
  const program = Object.entries(expectObject(capability.programCommands ?? {}, `${where}.programCommands`)).map(([window, commands]) => {
    const at = `${where}.programCommands.${window}`
    if (!Array.isArray(commands)) fail(at, "expected a list of command patterns")
    return `{ ${literal(window)}, ${array("std::string_view", commands.map((command, i) => types.string(command, `${at}[${i}]`)))} }`
  })
  const table = [
    "constexpr CapabilityTable table {",
    `    ${types.string(capability.identifier ?? "", `${where}.identifier`)},`,
    `    ${types.string(capability.description ?? "", `${where}.description`)},`,
    `    ${allowed},`,
    `    ${denied},`,
    `    ${array("NumberedScope", numbered)},`,
    `    ${array("PluginScope", globals)},`,
    "    false,",
    `    ${array("ProgramCommandGrant", program)},`,
    "};",
  ]
  return [...arrays, "", ...table]
}

// The first image of an icon file, which must be stored as an 8-bit RGBA PNG, decoded to RGBA rows.
function firstIconImage(bytes, where) {
  if (bytes.length < 22 || bytes.readUInt16LE(0) !== 0 || bytes.readUInt16LE(2) !== 1 || bytes.readUInt16LE(4) < 1)
    fail(where, "not an icon file")
  const size = bytes.readUInt32LE(14), offset = bytes.readUInt32LE(18)
  const image = bytes.subarray(offset, offset + size)
  if (image.length !== size || !image.subarray(0, 8).equals(Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a])))
    fail(where, "the first image must be stored as a PNG image")
  let at = 8, header = null
  const data = []
  while (at + 8 <= image.length) {
    const length = image.readUInt32BE(at), type = image.toString("latin1", at + 4, at + 8)
    const body = image.subarray(at + 8, at + 8 + length)
    if (body.length !== length) fail(where, "the first image is cut short")
    if (type === "IHDR") header = body
    else if (type === "IDAT") data.push(body)
    else if (type === "IEND") break
    at += 12 + length
  }
  if (!header) fail(where, "the first image has no header")
  const width = header.readUInt32BE(0), height = header.readUInt32BE(4)
  if (header[8] !== 8 || header[9] !== 6 || header[12] !== 0) fail(where, "the first image must be 8-bit RGBA, not interlaced")
  const rows = inflateSync(Buffer.concat(data)), stride = width * 4
  if (rows.length !== height * (stride + 1)) fail(where, "the first image's pixel data has the wrong size")
  const pixels = Buffer.alloc(height * stride)
  for (let y = 0; y < height; y++) {
    const filter = rows[y * (stride + 1)]
    for (let x = 0; x < stride; x++) {
      const raw = rows[y * (stride + 1) + 1 + x]
      const left = x >= 4 ? pixels[y * stride + x - 4] : 0
      const up = y > 0 ? pixels[(y - 1) * stride + x] : 0
      const upLeft = x >= 4 && y > 0 ? pixels[(y - 1) * stride + x - 4] : 0
      let predictor
      if (filter === 0) predictor = 0
      else if (filter === 1) predictor = left
      else if (filter === 2) predictor = up
      else if (filter === 3) predictor = (left + up) >> 1
      else if (filter === 4) {
        const p = left + up - upLeft, pa = Math.abs(p - left), pb = Math.abs(p - up), pc = Math.abs(p - upLeft)
        predictor = pa <= pb && pa <= pc ? left : pb <= pc ? up : upLeft
      } else fail(where, `the first image uses an unknown row filter ${filter}`)
      pixels[y * stride + x] = (raw + predictor) & 0xff
    }
  }
  return { width, height, pixels }
}

function iconSource(icon) {
  const rows = []
  for (let at = 0; at < icon.pixels.length; at += 16)
    rows.push("    " + [...icon.pixels.subarray(at, at + 16)].map((byte) => `0x${byte.toString(16).padStart(2, "0")}`).join(", ") + ",")
  return {
    data: [`constexpr std::uint8_t default_window_icon_rgba[${icon.pixels.length}] = {`, ...rows, "};"],
    function: [
      "Icon built_in_default_window_icon() {",
      `    return { default_window_icon_rgba, ${icon.width}, ${icon.height} };`,
      "}",
    ],
  }
}

function generate(folder) {
  const read = (name) => {
    try {
      return JSON.parse(readFileSync(join(folder, name), "utf8"))
    } catch (error) {
      fail(name, error.message)
    }
  }
  const configuration = configurationSource(read("application.json"))
  const capability = capabilitySource(read("capability.json"))
  const icon = iconSource(firstIconImage(readFileSync(join(folder, "icons/icon.ico")), "icons/icon.ico"))
  return [
    "// Generated by configuration/generate.mjs from configuration/application.json, configuration/capability.json",
    "// and configuration/icons/icon.ico. Edit those and rebuild; do not edit this file.",
    "",
    '#include "configuration/built_in.h"',
    '#include "configuration/capability.h"',
    "",
    "namespace vellora::configuration {",
    "",
    "namespace {",
    "",
    ...capability,
    "",
    ...icon.data,
    "",
    "}",
    "",
    "CapabilityTable const& capability_table() {",
    "    return table;",
    "}",
    "",
    ...configuration,
    "",
    ...icon.function,
    "",
    "}",
    "",
  ].join("\n")
}

const [folder, output, mode] = process.argv.slice(2)
if (!folder || !output || (mode && mode !== "--check")) {
  console.error("usage: node generate.mjs <configuration folder> <output .cpp> [--check]")
  process.exit(2)
}
try {
  const source = generate(folder)
  if (mode === "--check") {
    let existing = null
    try {
      existing = readFileSync(output, "utf8")
    } catch {}
    if (existing !== source) {
      console.error(`${output} is out of date: it differs from what the data files in ${folder} give. Rebuild.`)
      process.exit(1)
    }
  } else {
    mkdirSync(dirname(output), { recursive: true })
    writeFileSync(output, source)
  }
} catch (error) {
  if (!(error instanceof DataError)) throw error
  console.error(`configuration: ${error.message}`)
  process.exit(1)
}
