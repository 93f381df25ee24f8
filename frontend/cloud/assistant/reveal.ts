/**
 * How much of a streamed edit is shown: its size in reveal units (1 per object, 1 per character of text)
 * and the partial target of a unit budget, and the pace at which the budget grows.
 */

/** A target's size: 1 for every object in it plus the length of every string under a key named `text`. */
export function revealUnits(value: unknown): number {
  if (Array.isArray(value)) return value.reduce<number>((sum, element) => sum + revealUnits(element), 0)
  if (typeof value !== "object" || value === null) return 0
  let units = 1
  for (const [key, field] of Object.entries(value)) units += key === "text" && typeof field === "string" ? field.length : revealUnits(field)
  return units
}

function cutText(text: string, budget: number): string {
  if (budget >= text.length) return text
  let end = Math.max(0, budget)
  // Never end between the two halves of a surrogate pair.
  const code = text.charCodeAt(end - 1)
  if (end > 0 && code >= 0xd800 && code <= 0xdbff) end -= 1
  return text.slice(0, end)
}

/** The target as `units` reveal units show it: walked in order, every object spending 1 and every `text` its length. */
export function partialTarget<T>(value: T, units: number): T {
  let budget = units
  const walk = (item: unknown): unknown => {
    if (Array.isArray(item)) {
      const kept: unknown[] = []
      for (const element of item) {
        if (budget <= 0) break
        kept.push(walk(element))
      }
      return kept
    }
    if (typeof item !== "object" || item === null) return item
    budget -= 1
    const copy: Record<string, unknown> = {}
    for (const [key, field] of Object.entries(item)) {
      if (key === "text" && typeof field === "string") {
        copy[key] = cutText(field, budget)
        budget -= field.length
      } else {
        copy[key] = walk(field)
      }
    }
    return copy
  }
  return walk(value) as T
}

export const restingSpeed = 40
const catchUpMs = 400
const easingMs = 100

/** The reveal pace of one applier, in units per second. */
export class RevealPace {
  speed = restingSpeed

  /**
   * The units a tick of `elapsedMs` reveals out of `remaining`. The speed eases towards what would show the
   * rest in 400 ms (at least 40 per second, and never slower once the whole edit has arrived).
   */
  advance(remaining: number, whole: boolean, elapsedMs: number): number {
    let wanted = Math.max(restingSpeed, (remaining * 1000) / catchUpMs)
    if (whole) wanted = Math.max(wanted, this.speed)
    this.speed += (wanted - this.speed) * (1 - Math.exp(-elapsedMs / easingMs))
    return Math.min(remaining, (this.speed * elapsedMs) / 1000)
  }

  rest(): void {
    this.speed = restingSpeed
  }
}
