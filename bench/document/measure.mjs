// Timing helpers shared by the benchmarks of this folder.
import { register } from "node:module"
import { setFlagsFromString } from "node:v8"
import { runInNewContext } from "node:vm"

register("./typescript-loader.mjs", import.meta.url)

// A collection before each timed run, so that no run pays for the garbage of the one before.
setFlagsFromString("--expose-gc")
const collectGarbage = runInNewContext("gc")

function time(task) {
  collectGarbage()
  const start = process.hrtime.bigint()
  task()
  return Number(process.hrtime.bigint() - start) / 1e6
}

function median(times) {
  const sorted = [...times].sort((a, b) => a - b)
  return sorted[Math.floor(sorted.length / 2)]
}

/**
 * The median times in milliseconds of `task` and of its `peer`, timed in turns so that a busy machine
 * slows both alike; after `warmup` untimed runs of each.
 */
export function compare(task, peer, { runs = 21, warmup = 5 } = {}) {
  for (let i = 0; i < warmup; i++) {
    task()
    peer()
  }
  const taskTimes = []
  const peerTimes = []
  for (let i = 0; i < runs; i++) {
    taskTimes.push(time(task))
    peerTimes.push(time(peer))
  }
  return { ms: median(taskTimes), peerMs: median(peerTimes) }
}

/** Prints each measurement beside its peer, with the ratio. */
export function report(rows) {
  for (const { name, peer, ms, peerMs } of rows) {
    console.log(`${name.padEnd(34)} ${ms.toFixed(1).padStart(8)} ms   ${peer.padEnd(20)} ${peerMs.toFixed(1).padStart(8)} ms   ${(ms / peerMs).toFixed(2)}x`)
  }
}
