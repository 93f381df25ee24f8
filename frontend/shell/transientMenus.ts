/** The window event on which the editor closes its menus and popovers. */
export const closeTransientMenusEvent = "vellor:close-editor-transient-menus"

/** Closes the editor's transient menus and popovers; dialogs call it before they open. */
export function closeTransientMenus(): void {
  window.dispatchEvent(new Event(closeTransientMenusEvent))
}
