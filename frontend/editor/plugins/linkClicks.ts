/** Clicks on links open them outside the program; the window itself never navigates. */
import { Plugin } from "prosemirror-state"

function linkOf(target: EventTarget | null): Element | null {
  const element = target instanceof Element ? target : target instanceof Node ? target.parentElement : null
  return element?.closest("a[href]") ?? null
}

/** `open` opens an address and tells whether it did; only then is the click consumed. */
export function linkClicksPlugin(open: (href: string) => boolean): Plugin {
  return new Plugin({
    props: {
      handleDOMEvents: {
        click(view, event) {
          const target = linkOf(event.target)
          if (!target || !view.dom.contains(target)) return false
          if (!open(target.getAttribute("href") ?? "")) return false
          event.preventDefault()
          return true
        },
      },
      // The engine follows a link on its own mouse press in an editable area in some cases; a press on a
      // link never starts navigation.
      handleClick(_view, _pos, event) {
        return linkOf(event.target) !== null && event.defaultPrevented
      },
    },
  })
}
