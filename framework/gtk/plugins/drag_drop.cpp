#include "framework/gtk/plugins/drag_drop.h"
#include "framework/gtk/plugins/plugins.h"

#include "framework/gtk/backend.h"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <memory>

namespace vellora::framework::gtk::plugins {

namespace drag_drop {

std::vector<std::string> local_paths(std::vector<std::string> const& uris) {
    std::vector<std::string> paths;
    for (auto const& uri : uris) {
        std::unique_ptr<char, decltype(&g_free)> path(g_filename_from_uri(uri.c_str(), nullptr, nullptr), &g_free);
        if (path)
            paths.emplace_back(path.get());
    }
    return paths;
}

static Json position(double x, double y) {
    return { { "x", x }, { "y", y } };
}

Json enter_event(std::vector<std::string> const& paths, double x, double y) {
    return { { "type", "enter" }, { "paths", paths }, { "position", position(x, y) } };
}

Json over_event(double x, double y) {
    return { { "type", "over" }, { "position", position(x, y) } };
}

Json drop_event(std::vector<std::string> const& paths, double x, double y) {
    return { { "type", "drop" }, { "paths", paths }, { "position", position(x, y) } };
}

Json leave_event() {
    return { { "type", "leave" } };
}

}

namespace {

GdkAtom uri_list() {
    return gdk_atom_intern_static_string("text/uri-list");
}

bool offers_uri_list(GdkDragContext* context) {
    for (GList* target = gdk_drag_context_list_targets(context); target; target = target->next)
        if (GDK_POINTER_TO_ATOM(target->data) == uri_list())
            return true;
    return false;
}

// One web view's drag of files from another program. GTK reports a drag as motions, a leave and a
// drop, and hands its data over only on request; the page gets enter (once the paths are known), over,
// drop and leave. Drags that start in the page, and drags that carry no files, are left to WebKit.
struct Tracker {
    enum class Phase { Idle, Requested, Inside, Declined };

    Tracker(App& app, WebKitWebView* view)
        : app(&app)
        , view(view) { }

    App* app;
    WebKitWebView* view;
    std::optional<std::string> label;
    Phase phase { Phase::Idle };
    std::vector<std::string> paths;
    double x { 0 }, y { 0 };
    bool drop_pending { false };
    guint leave_source { 0 };

    ~Tracker() {
        if (leave_source)
            g_source_remove(leave_source);
    }

    // The window label of the view, looked up on the first drag (the window is not registered yet
    // while its view is first drawn), and whether that window reports drags at all.
    bool reports_drags() {
        if (!label) {
            auto* backend = dynamic_cast<GtkBackend*>(&app->backend());
            for (auto const& candidate : app->window_labels())
                if (backend && backend->web_view(candidate) == view)
                    label = candidate;
            if (!label)
                return false;
        }
        for (auto const& window : app->config().windows)
            if (window.label == *label)
                return window.drag_drop_enabled;
        return true;
    }

    void send(Json event) {
        if (label)
            app->emit_to(*label, drag_drop_event, std::move(event));
    }

    void cancel_leave() {
        if (leave_source) {
            g_source_remove(leave_source);
            leave_source = 0;
        }
    }

    void reset() {
        phase = Phase::Idle;
        paths.clear();
        drop_pending = false;
    }
};

gboolean on_motion(Tracker* tracker, GdkDragContext* context, gint x, gint y, guint time) {
    if (gtk_drag_get_source_widget(context) || tracker->phase == Tracker::Phase::Declined || !offers_uri_list(context) || !tracker->reports_drags())
        return FALSE;
    tracker->cancel_leave();
    tracker->x = x;
    tracker->y = y;
    if (tracker->phase == Tracker::Phase::Idle) {
        tracker->phase = Tracker::Phase::Requested;
        gtk_drag_get_data(GTK_WIDGET(tracker->view), context, uri_list(), time);
    } else if (tracker->phase == Tracker::Phase::Inside) {
        tracker->send(drag_drop::over_event(x, y));
    }
    gdk_drag_status(context, GDK_ACTION_COPY, time);
    return TRUE;
}

void on_data_received(Tracker* tracker, GdkDragContext* context, gint, gint, GtkSelectionData* data, guint, guint time) {
    bool const ours = tracker->phase == Tracker::Phase::Requested || tracker->drop_pending;
    if (!ours)
        return;
    g_signal_stop_emission_by_name(tracker->view, "drag-data-received");
    std::vector<std::string> uris;
    if (gchar** list = gtk_selection_data_get_uris(data)) {
        for (gchar** uri = list; *uri; ++uri)
            uris.emplace_back(*uri);
        g_strfreev(list);
    }
    auto paths = drag_drop::local_paths(uris);
    if (tracker->drop_pending) {
        tracker->send(drag_drop::drop_event(paths.empty() ? tracker->paths : paths, tracker->x, tracker->y));
        gtk_drag_finish(context, TRUE, FALSE, time);
        tracker->reset();
        return;
    }
    if (paths.empty()) {
        // Links or text from another program: WebKit's, from the next motion on.
        tracker->phase = Tracker::Phase::Declined;
        return;
    }
    tracker->phase = Tracker::Phase::Inside;
    tracker->paths = std::move(paths);
    tracker->send(drag_drop::enter_event(tracker->paths, tracker->x, tracker->y));
}

void on_leave(Tracker* tracker, GdkDragContext*, guint) {
    if (tracker->phase == Tracker::Phase::Idle)
        return;
    if (tracker->phase == Tracker::Phase::Declined) {
        tracker->reset();
        return;
    }
    g_signal_stop_emission_by_name(tracker->view, "drag-leave");
    // GTK reports a leave just before a drop too: the leave counts only when no drop follows.
    tracker->cancel_leave();
    tracker->leave_source = g_idle_add(
        +[](gpointer data) -> gboolean {
            auto* tracker = static_cast<Tracker*>(data);
            tracker->leave_source = 0;
            if (tracker->drop_pending)
                return G_SOURCE_REMOVE;
            if (tracker->phase == Tracker::Phase::Inside)
                tracker->send(drag_drop::leave_event());
            tracker->reset();
            return G_SOURCE_REMOVE;
        },
        tracker);
}

gboolean on_drop(Tracker* tracker, GdkDragContext* context, gint x, gint y, guint time) {
    if (tracker->phase != Tracker::Phase::Requested && tracker->phase != Tracker::Phase::Inside)
        return FALSE;
    tracker->cancel_leave();
    tracker->drop_pending = true;
    tracker->x = x;
    tracker->y = y;
    gtk_drag_get_data(GTK_WIDGET(tracker->view), context, uri_list(), time);
    return TRUE;
}

// Connects a tracker to each web view when it is first drawn. The handlers run before WebKit's own, so
// they can keep a file drag from the page.
gboolean on_realize(GSignalInvocationHint*, guint count, GValue const* values, gpointer data) {
    if (count < 1)
        return TRUE;
    auto* widget = g_value_get_object(&values[0]);
    if (!WEBKIT_IS_WEB_VIEW(widget) || g_object_get_data(G_OBJECT(widget), "vellora-drag-drop"))
        return TRUE;
    auto* view = WEBKIT_WEB_VIEW(widget);
    auto* tracker = new Tracker(*static_cast<App*>(data), view);
    g_object_set_data_full(G_OBJECT(view), "vellora-drag-drop", tracker, [](gpointer data) { delete static_cast<Tracker*>(data); });
    g_signal_connect_swapped(view, "drag-motion", G_CALLBACK(on_motion), tracker);
    g_signal_connect_swapped(view, "drag-data-received", G_CALLBACK(on_data_received), tracker);
    g_signal_connect_swapped(view, "drag-leave", G_CALLBACK(on_leave), tracker);
    g_signal_connect_swapped(view, "drag-drop", G_CALLBACK(on_drop), tracker);
    return TRUE;
}

}

Plugin drag_drop_plugin() {
    auto hook = std::make_shared<gulong>(0);
    Plugin plugin { .name = "drag-drop" };
    plugin.initialize = [hook](App& app) -> Result<void> {
        guint const realize = g_signal_lookup("realize", GTK_TYPE_WIDGET);
        *hook = g_signal_add_emission_hook(realize, 0, on_realize, &app, nullptr);
        return {};
    };
    plugin.on_exit = [hook](App&) {
        if (*hook)
            g_signal_remove_emission_hook(g_signal_lookup("realize", GTK_TYPE_WIDGET), *hook);
        *hook = 0;
    };
    return plugin;
}

}
