/** The fading tail of streamed text: a document range drawn with the class "pm-stream-fade". */
import { Plugin, PluginKey, type Transaction } from "prosemirror-state"
import { Decoration, DecorationSet } from "prosemirror-view"

export interface FadeRange {
  readonly from: number
  readonly to: number
}

type FadeMeta = { readonly type: "set"; readonly range: FadeRange } | { readonly type: "shrink"; readonly size: number }

export const streamingFadeKey = new PluginKey<FadeRange | null>("streamingFade")

/** The length of the tail a draw leaves fading. */
export const fadeLength = 40

/** Marks the last `fadeLength` positions of a drawn range as fading, in a transaction kept out of the history. */
export function setFade(tr: Transaction, drawn: FadeRange): Transaction {
  const range = { from: Math.max(drawn.from, drawn.to - fadeLength), to: drawn.to }
  return tr.setMeta(streamingFadeKey, { type: "set", range } satisfies FadeMeta)
}

/** Keeps only the last `size` positions of the fading range; 0 clears it. */
export function shrinkFade(tr: Transaction, size: number): Transaction {
  return tr.setMeta(streamingFadeKey, { type: "shrink", size } satisfies FadeMeta).setMeta("addToHistory", false)
}

export function streamingFadePlugin(): Plugin<FadeRange | null> {
  return new Plugin<FadeRange | null>({
    key: streamingFadeKey,
    state: {
      init: () => null,
      apply(tr, range) {
        const meta = tr.getMeta(streamingFadeKey) as FadeMeta | undefined
        let next = range
        if (next && tr.docChanged) {
          const from = tr.mapping.map(next.from, 1)
          const to = tr.mapping.map(next.to, -1)
          next = to > from ? { from, to } : null
        }
        if (meta?.type === "set") next = meta.range.to > meta.range.from ? meta.range : null
        else if (meta?.type === "shrink") next = next && meta.size > 0 ? { from: Math.max(next.from, next.to - meta.size), to: next.to } : null
        return next
      },
    },
    props: {
      decorations(state) {
        const range = streamingFadeKey.getState(state)
        if (!range) return null
        return DecorationSet.create(state.doc, [Decoration.inline(range.from, range.to, { class: "pm-stream-fade" })])
      },
    },
  })
}
