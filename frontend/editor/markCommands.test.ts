import type { Node } from "prosemirror-model"
import { EditorState } from "prosemirror-state"
import { afterEach, describe, expect, it } from "vitest"
import { b } from "../document/testing"
import { applyColorMark, applyLink, colorMarkValue, isMarkActiveInRange, linkHref, toggleMarkInRange } from "./markCommands"
import { autolinkPlugin, trimAddress } from "./plugins/autolink"
import { placeToolbar } from "./plugins/floatingMenu"
import { destroyEditors, mountEditor, typeText } from "./testing"

const { doc, p, pre, strong, em, a, color, highlight, code } = b

afterEach(destroyEditors)

const tags = (node: Node) => (node as Node & { tag: Record<string, number> }).tag
function viewOver(node: Node, plugins = []) {
  const { a: from, b: to } = tags(node)
  return mountEditor(node, plugins, from, to ?? from)
}
const rangeOf = (node: Node) => ({ from: tags(node).a, to: tags(node).b })

describe("mark toggles", () => {
  it.each([
    ["a partly bold selection becomes all bold", doc(p("<a>one ", strong("two"), "<b>")), doc(p(strong("one two")))],
    ["an all-bold selection loses bold", doc(p(strong("<a>one<b>"), " x")), doc(p("one x"))],
    ["code text is left as it is", doc(p("<a>one"), pre("code<b>")), doc(p(strong("one")), pre("code"))],
  ])("%s", (_, start, expected) => {
    const view = viewOver(start)
    expect(toggleMarkInRange("strong")(view, rangeOf(start))).toBe(true)
    expect(view.state.doc.toJSON()).toEqual(expected.toJSON())
  })

  it("toggles the stored marks with an empty selection", () => {
    const start = doc(p("ab<a>"))
    const view = viewOver(start)
    toggleMarkInRange("em")(view, null)
    expect(isMarkActiveInRange("em")(view.state, null)).toBe(true)
    typeText(view, "c")
    expect(view.state.doc.toJSON()).toEqual(doc(p("ab", em("c"))).toJSON())
  })
})

describe("colours", () => {
  const mixed = doc(p("<a>", color({ className: "text-red-400" }, "red"), color({ className: "text-blue-400" }, "blue"), "<b>"))
  it("reads no value over mixed colours, and the common one otherwise", () => {
    const state = EditorState.create({ doc: mixed })
    expect(colorMarkValue(state, "text_color", rangeOf(mixed))).toBeUndefined()
    expect(colorMarkValue(state, "text_color", { from: 1, to: 3 })).toBe("text-red-400")
    expect(colorMarkValue(state, "background_color", rangeOf(mixed))).toBeNull()
  })

  it("a highlight over mixed highlights replaces them all, and Default removes it", () => {
    const start = doc(p("<a>", highlight({ className: "bg-red-200" }, "one"), " two<b>"))
    const view = viewOver(start)
    expect(applyColorMark("background_color")(view, "bg-green-400", rangeOf(start))).toBe(true)
    expect(view.state.doc.toJSON()).toEqual(doc(p(highlight({ className: "bg-green-400" }, "one two"))).toJSON())
    expect(applyColorMark("background_color")(view, null, rangeOf(start))).toBe(true)
    expect(view.state.doc.toJSON()).toEqual(doc(p("one two")).toJSON())
  })
})

describe("links", () => {
  it("replaces the whole link's address when the range covers part of it", () => {
    const start = doc(p("see ", a({ href: "https://old.example/" }, "the <a>pa<b>ge"), " now"))
    const view = viewOver(start)
    expect(applyLink(view, "https://new.example/", rangeOf(start))).toBe(true)
    expect(view.state.doc.toJSON()).toEqual(doc(p("see ", a({ href: "https://new.example/" }, "the page"), " now")).toJSON())
    expect(linkHref(view.state, { from: 6, to: 8 })).toBe("https://new.example/")
    applyLink(view, null, { from: 6, to: 8 })
    expect(view.state.doc.toJSON()).toEqual(doc(p("see the page now")).toJSON())
  })
})

describe("autolink", () => {
  it.each([
    ["www.x.com.", "see www.x.com. ", "www.x.com", "https://www.x.com/"],
    ["an address in parentheses", "(http://a.b/c) ", "http://a.b/c", "http://a.b/c"],
    ["an address with its own opening parenthesis", "http://a.b/c_(d) ", "http://a.b/c_(d)", "http://a.b/c_(d)"],
  ])("%s", (_, typed, linkedText, href) => {
    const view = mountEditor(doc(p()), [autolinkPlugin()])
    typeText(view, typed)
    const linked: string[] = []
    view.state.doc.descendants((node) => {
      const mark = node.marks.find((candidate) => candidate.type.name === "link")
      if (mark) linked.push(`${node.text}|${mark.attrs.href}`)
    })
    expect(linked).toEqual([`${linkedText}|${href}`])
  })

  it.each([
    ["text the user linked elsewhere", doc(p(a({ href: "https://other.example/" }, "www.x.com"), "<a>")), ["www.x.com|https://other.example/"]],
    ["code", doc(p(code("http://a.b/c"), "<a>")), []],
  ])("leaves %s alone", (_, start, expected) => {
    const view = viewOver(start, [autolinkPlugin()] as never[])
    typeText(view, " ")
    const linked: string[] = []
    view.state.doc.descendants((node) => {
      const mark = node.marks.find((candidate) => candidate.type.name === "link")
      if (mark) linked.push(`${node.text}|${mark.attrs.href}`)
    })
    expect(linked).toEqual(expected)
  })

  it("links nothing in the blocks a wide change left as they were", () => {
    const view = mountEditor(doc(p("old www.a.com here"), p("one"), p("two"), p("see www.b.com here")), [autolinkPlugin()])
    const { schema } = view.state
    // One step over all four blocks that rebuilds the second and third and keeps the first and last.
    const blocks = [view.state.doc.child(0), p("one www.c.com"), p("two"), view.state.doc.child(3)]
    view.dispatch(view.state.tr.replaceWith(0, view.state.doc.content.size, blocks))
    const linked: string[] = []
    view.state.doc.descendants((node) => {
      if (node.marks.some((mark) => mark.type === schema.marks.link)) linked.push(node.text!)
    })
    expect(linked).toEqual(["www.c.com"])
  })

  it("trims trailing punctuation and unbalanced parentheses", () => {
    expect(["http://x.y/a).", "www.a.b!?", "http://x/(a)"].map(trimAddress)).toEqual(["http://x.y/a", "www.a.b", "http://x/(a)"])
  })

  it("refuses addresses the link check refuses", () => {
    const view = mountEditor(doc(p()), [autolinkPlugin()])
    typeText(view, "http://[bad ")
    expect(view.state.doc.rangeHasMark(0, view.state.doc.content.size, view.state.schema.marks.link)).toBe(false)
  })
})

describe("toolbar placement", () => {
  const viewport = { width: 800, height: 600 }
  const size = { width: 300, height: 40 }
  it.each([
    ["below when it fits", { left: 100, right: 200, top: 100, bottom: 120 }, { left: 100, top: 128, side: "below" }],
    ["above near the bottom", { left: 100, right: 200, top: 560, bottom: 580 }, { left: 100, top: 512, side: "above" }],
    ["clamped to the right edge", { left: 700, right: 750, top: 100, bottom: 120 }, { left: 492, top: 128, side: "below" }],
  ])("%s", (_, anchor, expected) => expect(placeToolbar(anchor, size, viewport)).toEqual(expected))
})
