#include "framework/gtk/plugins/plugins.h"

#include "framework/gtk/backend.h"
#include "framework/plugins/command.h"

#include <gtk/gtk.h>

namespace vellora::framework::gtk::plugins {

namespace {

// The calling window. The page names its window by label; another window's label is refused, since a
// page acts on its own window only.
Result<GtkWindow*> calling_window(Call const& call) {
    auto const label = VELLORA_TRY(call.arguments().required<std::string>("label"));
    if (label != call.caller().window_label)
        return failure("A page can act only on its own window.");
    auto* backend = dynamic_cast<GtkBackend*>(&call.app().backend());
    GtkWidget* window = backend ? backend->gtk_window(label) : nullptr;
    if (!window)
        return failure("The window \"" + label + "\" is gone.");
    return GTK_WINDOW(window);
}

using Query = std::function<Json(GtkWindow*)>;

PluginCommand query(std::string name, Query answer) {
    return framework::plugins::json_command(std::move(name), Execution::Inline, [answer = std::move(answer)](Call& call) -> Result<Json> {
        return answer(VELLORA_TRY(calling_window(call)));
    });
}

// Starts a move of the window with the pointer, as a press on a title bar does. Only while the primary
// button is held: the command arrives after the press, and a move started without it would follow the
// pointer until the next click.
Json start_dragging(GtkWindow* window) {
    GdkWindow* surface = gtk_widget_get_window(GTK_WIDGET(window));
    GdkSeat* seat = gdk_display_get_default_seat(gtk_widget_get_display(GTK_WIDGET(window)));
    GdkDevice* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr;
    if (!surface || !pointer)
        return nullptr;
    gint x = 0, y = 0;
    GdkModifierType state {};
    gdk_device_get_position(pointer, nullptr, &x, &y);
    gdk_window_get_device_position(surface, pointer, nullptr, nullptr, &state);
    if (state & GDK_BUTTON1_MASK)
        gtk_window_begin_move_drag(window, GDK_BUTTON_PRIMARY, x, y, GDK_CURRENT_TIME);
    return nullptr;
}

}

Plugin window_plugin() {
    Plugin plugin { .name = "window" };
    plugin.commands.push_back(query("title", [](GtkWindow* window) {
        char const* title = gtk_window_get_title(window);
        return Json(title ? title : "");
    }));
    plugin.commands.push_back(query("is_maximized", [](GtkWindow* window) { return Json(static_cast<bool>(gtk_window_is_maximized(window))); }));
    plugin.commands.push_back(query("is_focused", [](GtkWindow* window) { return Json(static_cast<bool>(gtk_window_is_active(window))); }));
    plugin.commands.push_back(query("start_dragging", start_dragging));
    plugin.commands.push_back(query("internal_toggle_maximize", [](GtkWindow* window) {
        if (gtk_window_is_maximized(window))
            gtk_window_unmaximize(window);
        else
            gtk_window_maximize(window);
        return Json(nullptr);
    }));
    return plugin;
}

}
