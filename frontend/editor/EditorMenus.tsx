/** The menus and bars over the active editor: find, review, slash menu and formatting toolbar, bound to its view. */
import type { EditorView } from "prosemirror-view"
import type { RefObject } from "react"
import { convertBlock, currentAlignment, currentBlockItemId, setAlignment } from "./blockCommands"
import { useEditorSlots } from "./editorSlots"
import { FindBar } from "./FindBar"
import { FloatingToolbar, toolbarItems, type ToolbarItem } from "./FloatingToolbar"
import { applyColorMark, applyLink, colorMarkValue, isMarkActiveInRange, linkHref, toggleMarkInRange } from "./markCommands"
import { closeFloatingMenu, type FloatingMenuState } from "./plugins/floatingMenu"
import { closeSlashItemSubmenu, closeSlashMenu, openSlashItemSubmenu, runSlashItem, setSlashItemSubmenuState, type SlashMenuReport } from "./plugins/slashMenu"
import { conversionTargets } from "./slashItems"
import { SlashMenu } from "./SlashMenu"

export interface EditorMenusProps {
  readonly viewRef: RefObject<EditorView | null>
  readonly slashMenu: SlashMenuReport
  readonly floatingMenu: FloatingMenuState
}

export function EditorMenus({ viewRef, slashMenu, floatingMenu }: EditorMenusProps) {
  const { ReviewBar } = useEditorSlots()
  const withView =
    <A extends unknown[], R>(action: (view: EditorView, ...args: A) => R, otherwise: R) =>
    (...args: A): R => {
      const view = viewRef.current
      return view && !view.isDestroyed ? action(view, ...args) : otherwise
    }
  const range = floatingMenu.range
  const view = viewRef.current
  const state = view?.state
  return (
    <>
      <FindBar viewRef={viewRef} />
      {ReviewBar && <ReviewBar viewRef={viewRef} />}
      <SlashMenu
        state={slashMenu}
        onSelect={withView((view, item) => runSlashItem(view, item), undefined)}
        onClose={withView(closeSlashMenu, undefined)}
        onOpenItemSubmenu={withView(openSlashItemSubmenu, undefined)}
        onCloseItemSubmenu={withView(closeSlashItemSubmenu, undefined)}
        onChangeItemSubmenu={withView(setSlashItemSubmenuState, undefined)}
        onSelectItemSubmenu={withView((view, item, payload) => runSlashItem(view, item, payload), undefined)}
      />
      {state && (
        <FloatingToolbar
          state={floatingMenu}
          onClose={withView(closeFloatingMenu, undefined)}
          items={toolbarItems}
          onToggle={withView((view, item: ToolbarItem) => toggleMarkInRange(item.mark)(view, range), false)}
          onColor={withView((view, item: ToolbarItem, value: string | null) => applyColorMark(item.mark)(view, value, range), false)}
          onLink={withView((view, href: string | null) => applyLink(view, href, range), false)}
          getLinkHref={() => linkHref(viewRef.current!.state, range)}
          getColorValue={(item) => colorMarkValue(viewRef.current!.state, item.mark, range)}
          isItemActive={(item) => isMarkActiveInRange(item.mark)(viewRef.current!.state, range)}
          isItemEnabled={() => true}
          currentNodeItemId={currentBlockItemId(state)}
          onNodeConvert={withView((view, id: string) => {
            const target = conversionTargets.get(id)
            if (target) convertBlock(target)(view.state, view.dispatch)
            view.focus()
          }, undefined)}
          currentAlign={currentAlignment(state)}
          onAlign={withView((view, align) => {
            setAlignment(align)(view.state, view.dispatch)
            view.focus()
          }, undefined)}
        />
      )}
    </>
  )
}
