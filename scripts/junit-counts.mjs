// Prints "tests failures skipped" of a ctest JUnit report.
import { readFileSync } from "node:fs"

const xml = readFileSync(process.argv[2], "utf8")
const suite = xml.match(/<testsuite\b[^>]*>/)?.[0] ?? ""
const attribute = (name) => Number(suite.match(new RegExp(`\\b${name}="(\\d+)"`))?.[1] ?? 0)
console.log(attribute("tests"), attribute("failures") + attribute("errors"), attribute("skipped") + attribute("disabled"))
