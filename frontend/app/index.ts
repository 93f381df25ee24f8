// The composition: the provider tree and the frame, with the slots of the lower layers filled.
export { AppFrame } from "./AppFrame"
