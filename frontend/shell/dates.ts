// Small text functions for dates and counts, in US English.

/** The singular when the whole part of the count's absolute value is 1, else the plural ("s" added by default). */
export function pluralize(count: number, singular: string, plural: string = singular + "s"): string {
  return Math.trunc(Math.abs(count)) === 1 ? singular : plural
}

const dateFormat = new Intl.DateTimeFormat("en-US", { month: "short", day: "numeric", year: "numeric" })

/** Such as "Jan 5, 2026"; "Unknown" for an invalid time (milliseconds since 1970). */
export function formatDate(time: number): string {
  const date = new Date(time)
  return Number.isNaN(date.getTime()) ? "Unknown" : dateFormat.format(date)
}

function ago(count: number, unit: string): string {
  return `${count} ${pluralize(count, unit)} ago`
}

/** How long ago `time` was, as "just now", "5 min ago", "3 hr ago", "2 days ago", … "1 year ago". */
export function formatRelativeTime(time: number, now: number = Date.now()): string {
  if (!Number.isFinite(time) || Number.isNaN(new Date(time).getTime()) || !Number.isFinite(now)) return "Unknown"
  const minutes = Math.floor((now - time) / 60_000)
  if (minutes < 1) return "just now"
  if (minutes < 60) return `${minutes} min ago`
  const hours = Math.floor(minutes / 60)
  if (hours < 24) return `${hours} hr ago`
  const days = Math.floor(hours / 24)
  if (days < 7) return ago(days, "day")
  if (days < 30) return ago(Math.floor(days / 7), "week")
  const months = Math.floor(days / 30)
  if (months < 12) return ago(months, "month")
  return ago(Math.max(1, Math.floor(days / 365)), "year")
}
