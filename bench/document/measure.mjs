// Timing helpers shared by the benchmarks of this folder.
import { register } from "node:module"

register("./typescript-loader.mjs", import.meta.url)

/** The median of `runs` timed calls of `task`, in milliseconds, after `warmup` untimed ones. */
export function median(task, { runs = 15, warmup = 5 } = {}) {
  for (let i = 0; i < warmup; i++) task()
  const times = []
  for (let i = 0; i < runs; i++) {
    const start = process.hrtime.bigint()
    task()
    times.push(Number(process.hrtime.bigint() - start) / 1e6)
  }
  times.sort((a, b) => a - b)
  return times[Math.floor(times.length / 2)]
}

/** Prints one line per measurement and the ratio to its peer. */
export function report(rows) {
  for (const { name, ms, peer, peerMs } of rows) {
    const ratio = peerMs ? `  ${(ms / peerMs).toFixed(2)}x ${peer}` : ""
    console.log(`${name.padEnd(34)} ${ms.toFixed(1).padStart(8)} ms${ratio}`)
  }
}
