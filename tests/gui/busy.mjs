// Busy loops beside a GUI test, so that the program meets the load a writer's machine has while it
// compiles or renders: each loop is its own process, spins for a bounded time and then ends by itself.
import { spawn } from "node:child_process"
import { availableParallelism } from "node:os"

/**
 * Starts `count` processes (one a core by default) that keep a core busy for at most `ms` milliseconds;
 * answers a function that ends the ones still running.
 */
export function busyLoops(ms, count = availableParallelism()) {
  const loops = Array.from({ length: count }, () =>
    spawn(process.execPath, ["-e", `const end = Date.now() + ${Math.max(0, Math.floor(ms))}; while (Date.now() < end) {}`], { stdio: "ignore" }),
  )
  return () => {
    for (const loop of loops) if (loop.exitCode === null && loop.signalCode === null) loop.kill("SIGKILL")
  }
}
