// The figures of a series of key timings (see frontend/tests/browser/editor/keyProbe.ts), shared by the
// editor benchmarks.
const sorted = (values) => [...values].sort((a, b) => a - b)
const median = (values) => sorted(values)[Math.floor(values.length / 2)]
const p90 = (values) => sorted(values)[Math.min(values.length - 1, Math.ceil(values.length * 0.9) - 1)]

export const ms = (value) => `${value.toFixed(1)} ms`

/** Key to paint (median and p90) and the median of each part: script, the wait for the frame, rendering. */
export function keyFigures(timings) {
  const painted = timings.map((timing) => timing.painted)
  return {
    median: median(painted),
    p90: p90(painted),
    script: median(timings.map((timing) => timing.script)),
    toFrame: median(timings.map((timing) => timing.frameStart - timing.script)),
    rendering: median(timings.map((timing) => timing.painted - timing.frameStart)),
  }
}
