#pragma once

// The framework's plugins that need GTK, as the application builder registers them (with those of
// framework/plugins/plugins.h). They act on the calling window, which the command channel names.

#include "framework/app.h"

#include <string>

namespace vellora::framework::gtk::plugins {

// "opener": open_url (mail, telephone, web addresses: the capability's URL scope decides), open_path
// (PDF files: its path scope decides) and reveal_item_in_dir, through GIO and the desktop's handlers;
// nothing goes through a shell.
Plugin opener_plugin();

// "dialog": open, save (with a confirmation before an existing file is replaced) and message (one
// button, or a question with two), as GTK dialogs modal to the calling window.
Plugin dialog_plugin();

// "window": title, is_maximized, is_focused, start_dragging and internal_toggle_maximize of the
// calling window.
Plugin window_plugin();

// No commands: files dragged from other programs onto a window's web view reach its page as the event
// "vellora://drag-drop" with {type: "enter" | "over" | "drop" | "leave", paths (enter and drop),
// position {x, y}} in the web view's coordinates. Drags inside the page stay the page's own.
Plugin drag_drop_plugin();

// The event name of the drag-and-drop events (frontend/framework/webview.ts).
inline constexpr char const* drag_drop_event = "vellora://drag-drop";

}
