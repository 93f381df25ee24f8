// Runs scripts/test over scratch ctest projects. The dependency install, the build and the front-end
// runners are stand-ins, so only the counting of ctest's results is under test.
import { test } from "node:test"
import assert from "node:assert/strict"
import { spawnSync } from "node:child_process"
import { chmodSync, copyFileSync, mkdirSync, mkdtempSync, rmSync, writeFileSync } from "node:fs"
import { tmpdir } from "node:os"
import { join } from "node:path"

const source = process.cwd()

function executable(path, text) {
  writeFileSync(path, text)
  chmodSync(path, 0o755)
}

// A project root holding a copy of the real test command and a build folder configured from `tests`,
// a CMake fragment that may call the project's own test helpers.
function scratch(tests) {
  const root = mkdtempSync(join(tmpdir(), "vellora-runner-"))
  for (const folder of ["scripts", "cmake", "project", "bin", "frontend/node_modules/.bin"])
    mkdirSync(join(root, folder), { recursive: true })
  copyFileSync(join(source, "scripts/test"), join(root, "scripts/test"))
  chmodSync(join(root, "scripts/test"), 0o755)
  copyFileSync(join(source, "scripts/junit-counts.mjs"), join(root, "scripts/junit-counts.mjs"))
  copyFileSync(join(source, "cmake/Vellora.cmake"), join(root, "cmake/Vellora.cmake"))
  executable(join(root, "scripts/install-deps"), "#!/bin/sh\nexit 0\n")
  executable(join(root, "scripts/build"), "#!/bin/sh\nexit 0\n")
  writeFileSync(join(root, "frontend/package.json"), JSON.stringify({ name: "scratch", scripts: { typecheck: "true", "check:layers": "true" } }))
  executable(join(root, "frontend/node_modules/.bin/vitest"), `#!/usr/bin/env node
const out = process.argv.find((a) => a.startsWith("--outputFile.json="))?.slice("--outputFile.json=".length)
require("fs").writeFileSync(out, JSON.stringify({ numTotalTests: 0, numFailedTests: 0, numPendingTests: 0, numTodoTests: 0, testResults: [] }))
`)
  // The GUI helper runs its tests under xvfb-run; here a stand-in runs them without a display.
  executable(join(root, "bin/xvfb-run"), `#!/bin/sh\n[ "$1" = -a ] && shift\n[ "$1" = -s ] && shift 2\nexec "$@"\n`)
  writeFileSync(join(root, "project/CMakeLists.txt"), `cmake_minimum_required(VERSION 3.20)
project(scratch NONE)
enable_testing()
include(${join(root, "cmake/Vellora.cmake")})
add_executable(vellora IMPORTED)
set_target_properties(vellora PROPERTIES IMPORTED_LOCATION /bin/true)
${tests}
`)
  const configured = spawnSync("cmake", ["-S", join(root, "project"), "-B", join(root, "build")], { encoding: "utf8" })
  assert.equal(configured.status, 0, configured.stderr)
  return root
}

function runTests(root) {
  const result = spawnSync(join(root, "scripts/test"), [], {
    encoding: "utf8",
    env: { ...process.env, PATH: `${join(root, "bin")}:${process.env.PATH}` },
  })
  rmSync(root, { recursive: true, force: true })
  const lines = result.stdout.trim().split("\n")
  return { status: result.status, summary: lines.at(-1), output: result.stdout + result.stderr }
}

const cases = [
  {
    name: "a test ctest cannot start counts as failed, and the run fails",
    tests: `add_test(NAME passes COMMAND true)
add_test(NAME cannot_start COMMAND ${"/nonexistent/xvfb-run"} --help)
add_test(NAME missing_file COMMAND true)
set_tests_properties(missing_file PROPERTIES REQUIRED_FILES /nonexistent/driver)`,
    summary: "1 passed, 2 failed",
    ok: false,
  },
  {
    name: "a skip the test chose stays a skip, and the run passes",
    tests: `add_test(NAME passes COMMAND true)
add_test(NAME skips COMMAND sh -c "exit 77")
set_tests_properties(skips PROPERTIES SKIP_RETURN_CODE 77)
vellora_add_gui_test(NAME gui_skips COMMAND sh -c "echo '[  SKIPPED ] 1 test, listed below:'")`,
    summary: "1 passed, 0 failed, 2 skipped",
    ok: true,
  },
  {
    name: "a GUI test whose filter selects no case fails",
    tests: `vellora_add_gui_test(NAME gui_filtered COMMAND sh -c "echo '[==========] Running 0 tests from 0 test suites.'")
vellora_add_gui_test(NAME gui_node COMMAND sh -c "printf '# tests 0\\\\n# pass 0\\\\n'")
vellora_add_gui_test(NAME gui_runs COMMAND sh -c "echo '[==========] Running 1 test from 1 test suite.'; echo '# tests 10'")`,
    summary: "1 passed, 2 failed",
    ok: false,
  },
]

for (const c of cases) {
  test(c.name, () => {
    const { status, summary, output } = runTests(scratch(c.tests))
    assert.equal(summary, c.summary, output)
    assert.equal(status === 0, c.ok, output)
  })
}
