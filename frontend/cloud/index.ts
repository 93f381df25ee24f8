export { formatShareMarkerLine, parseShareMarkerLine, readShare, toShareRecord } from "./share"
export type { Share, ShareMarker, ShareMarkerLine, ShareRecord } from "./share"
