/**
 * Decoration sets built in time that grows with their decorations plus the nodes that hold them, not
 * with the product, for plugins that draw thousands of decorations at once (the find bar's highlights).
 */
import { Schema, type Node } from "prosemirror-model"
import { Decoration, DecorationSet } from "prosemirror-view"

/** A range to decorate, in document positions. */
export interface DecoratedRange {
  readonly from: number
  readonly to: number
}

/** Makes the decoration of `ranges[index]` at `from` to `to`, which may be relative to an enclosing node. */
export type Decorate = (from: number, to: number, index: number) => Decoration

// `DecorationSet.create` picks out each child node's decorations by handing that child every decoration
// of its parent in turn, so m decorations over n top-level nodes cost n × m steps (700 million for the
// highlights of "the" in a 300-page document). Here the ranges are taken by start, so that one pass over
// a node's children hands each its own, and each child's part is built on its own. The library has no
// public way to join the parts: its set's constructor does it but is left out of the typed API (it
// takes the node's own decorations and a flat list of child start, child end, child's set). A decoration
// source of our own would not do either: the view merges the plugins' sources assuming each is one of
// its own sets or groups. So the constructor is used, and `canJoinDecorationSets` checks it once before
// first use; if it fails, `create` builds sets.
const JoinedSet = DecorationSet as unknown as new (local: readonly Decoration[], children: readonly (number | DecorationSet)[]) => DecorationSet

// The ranges one child of a node holds, and where the child starts in the node's content.
interface ChildRanges {
  readonly start: number
  readonly node: Node
  readonly indices: number[]
}

// `indices` are the ranges inside `node`, by start; its content starts at document position `base`.
function build(node: Node, ranges: readonly DecoratedRange[], indices: readonly number[], base: number, decorate: Decorate): DecorationSet {
  const inChildren: ChildRanges[] = []
  const own: Decoration[] = []
  // The last child that starts before the range, where it ends, and the child after it.
  let child: Node | null = null
  let childStart = 0
  let childEnd = 0
  let next = 0
  const count = node.childCount
  for (const index of indices) {
    const from = ranges[index].from - base
    const to = ranges[index].to - base
    for (; next < count && childEnd < from; next += 1) {
      child = node.child(next)
      childStart = childEnd
      childEnd += child.nodeSize
    }
    // As in the library, a decoration goes to a child only if it lies strictly inside it, and never to a leaf.
    if (child && to < childEnd && !child.isLeaf) {
      const last = inChildren[inChildren.length - 1] as ChildRanges | undefined
      if (last?.start === childStart) last.indices.push(index)
      else inChildren.push({ start: childStart, node: child, indices: [index] })
    } else own.push(decorate(from, to, index))
  }
  const children: (number | DecorationSet)[] = []
  for (const { start, node: holder, indices } of inChildren) {
    const set = build(holder, ranges, indices, base + start + 1, decorate)
    if (set !== DecorationSet.empty) children.push(start, start + holder.nodeSize, set)
  }
  // Decorations that fit no child are this node's own: `add` sorts them and drops those the node cannot
  // hold, as `create` does; no child takes them, so it hands none down.
  const withChildren = children.length ? new JoinedSet([], children) : DecorationSet.empty
  return withChildren.add(node, own)
}

function join(doc: Node, ranges: readonly DecoratedRange[], decorate: Decorate): DecorationSet {
  if (!ranges.length) return DecorationSet.empty
  const indices = ranges.map((_, index) => index)
  // The sort is stable, as the library's is: ranges that start and end alike keep the order given.
  if (ranges.some((range, index) => index > 0 && range.from < ranges[index - 1].from)) indices.sort((x, y) => ranges[x].from - ranges[y].from)
  return build(doc, ranges, indices, 0, decorate)
}

let joinChecked: boolean | undefined

/**
 * Whether sets are joined from parts: they hold what `create` builds, on a small document with
 * decorations at every depth. Checked once.
 * @internal
 */
export function canJoinDecorationSets(): boolean {
  if (joinChecked !== undefined) return joinChecked
  const schema = new Schema({
    nodes: { doc: { content: "block+" }, paragraph: { group: "block", content: "text*" }, quote: { group: "block", content: "block+" }, text: {} },
  })
  const p = (text: string) => schema.node("paragraph", null, [schema.text(text)])
  const doc = schema.node("doc", null, [p("one"), schema.node("quote", null, [p("two"), p("three")]), p("four")])
  const ranges = [{ from: 1, to: 4 }, { from: 7, to: 9 }, { from: 12, to: 15 }, { from: 3, to: 14 }, { from: 21, to: 25 }]
  const decorate: Decorate = (from, to, index) => Decoration.inline(from, to, { class: `c${index}` }, { index })
  const described = (set: DecorationSet, from?: number, to?: number) => set.find(from, to).map((decoration) => `${decoration.from}-${decoration.to}:${decoration.spec.index}`).join(" ")
  try {
    const built = join(doc, ranges, decorate)
    const created = DecorationSet.create(doc, ranges.map((range, index) => decorate(range.from, range.to, index)))
    joinChecked = described(built) === described(created) && described(built, 8, 13) === described(created, 8, 13) && described(created) !== ""
  } catch {
    joinChecked = false
  }
  return joinChecked
}

/**
 * The set `DecorationSet.create(doc, ranges.map((range, index) => decorate(range.from, range.to, index)))`
 * builds, in time that grows with the ranges plus the nodes that hold them where `create` takes their
 * product (as this still does for the few decorations that span several children of one node).
 * `decorate` gets each range's positions as the set stores them, relative to the node that holds it.
 */
export function createDecorationSet(doc: Node, ranges: readonly DecoratedRange[], decorate: Decorate): DecorationSet {
  if (canJoinDecorationSets()) return join(doc, ranges, decorate)
  return DecorationSet.create(doc, ranges.map((range, index) => decorate(range.from, range.to, index)))
}
