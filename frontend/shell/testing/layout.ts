// jsdom does no layout and has no ResizeObserver: components that observe their size get an observer
// that never reports.
export class SilentResizeObserver {
  observe(): void {}
  unobserve(): void {}
  disconnect(): void {}
}

export function provideResizeObserver(): void {
  if (typeof globalThis.ResizeObserver === "undefined") globalThis.ResizeObserver = SilentResizeObserver as unknown as typeof ResizeObserver
}
