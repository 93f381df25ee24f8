// Drags files onto a point of the screen from a program of its own, as a file manager would: a small
// window offers the files as a drag source, and the pointer is driven with XTest (press on the window,
// move to the point, release). Ends with 0 once the drag has ended, 1 when it did not within 20 s.
//   drag_source <x> <y> <file>...

#include <X11/extensions/XTest.h>
#include <gdk/gdkx.h>
#include <gtk/gtk.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace {

struct Drag {
    GtkWidget* window { nullptr };
    std::vector<std::string> uris;
    int from_x { 0 }, from_y { 0 }, to_x { 0 }, to_y { 0 };
    int step { 0 };
    int status { 1 };
};

constexpr int moves = 24;

Display* x_display() {
    return GDK_DISPLAY_XDISPLAY(gdk_display_get_default());
}

// One step of the pointer's way, every 40 ms, so that both programs see each motion.
gboolean advance(gpointer data) {
    auto& drag = *static_cast<Drag*>(data);
    Display* display = x_display();
    int const step = drag.step++;
    if (step == 0) {
        XTestFakeMotionEvent(display, -1, drag.from_x, drag.from_y, CurrentTime);
    } else if (step == 1) {
        XTestFakeButtonEvent(display, 1, True, CurrentTime);
    } else if (step < 2 + moves) {
        double const share = double(step - 1) / moves;
        XTestFakeMotionEvent(display, -1, drag.from_x + int((drag.to_x - drag.from_x) * share), drag.from_y + int((drag.to_y - drag.from_y) * share), CurrentTime);
    } else if (step < 2 + moves + 8) {
        // Lingers over the target, so that it reports the drag as over it.
        XTestFakeMotionEvent(display, -1, drag.to_x + (step % 2), drag.to_y, CurrentTime);
    } else {
        XTestFakeButtonEvent(display, 1, False, CurrentTime);
        XFlush(display);
        return G_SOURCE_REMOVE;
    }
    XFlush(display);
    return G_SOURCE_CONTINUE;
}

}

int main(int argc, char** argv) {
    gtk_init(&argc, &argv);
    if (argc < 4)
        return 2;
    Drag drag;
    drag.to_x = std::atoi(argv[1]);
    drag.to_y = std::atoi(argv[2]);
    for (int i = 3; i < argc; ++i) {
        gchar* uri = g_filename_to_uri(argv[i], nullptr, nullptr);
        drag.uris.emplace_back(uri);
        g_free(uri);
    }

    drag.window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_default_size(GTK_WINDOW(drag.window), 160, 80);
    gtk_window_move(GTK_WINDOW(drag.window), 1000, 100);
    drag.from_x = 1080;
    drag.from_y = 140;
    GtkWidget* source = gtk_event_box_new();
    gtk_container_add(GTK_CONTAINER(source), gtk_label_new("files"));
    gtk_container_add(GTK_CONTAINER(drag.window), source);
    GtkTargetEntry targets[] = { { const_cast<gchar*>("text/uri-list"), 0, 0 } };
    gtk_drag_source_set(source, GDK_BUTTON1_MASK, targets, 1, GDK_ACTION_COPY);
    g_signal_connect(source, "drag-data-get", G_CALLBACK(+[](GtkWidget*, GdkDragContext*, GtkSelectionData* data, guint, guint, Drag* drag) {
        std::vector<gchar*> list;
        for (auto& uri : drag->uris)
            list.push_back(uri.data());
        list.push_back(nullptr);
        gtk_selection_data_set_uris(data, list.data());
    }), &drag);
    g_signal_connect(source, "drag-end", G_CALLBACK(+[](GtkWidget*, GdkDragContext*, Drag* drag) {
        drag->status = 0;
        g_timeout_add(300, [](gpointer) -> gboolean { gtk_main_quit(); return G_SOURCE_REMOVE; }, nullptr);
    }), &drag);
    g_signal_connect(drag.window, "map-event", G_CALLBACK(+[](GtkWidget*, GdkEvent*, Drag* drag) -> gboolean {
        g_timeout_add(40, advance, drag);
        return FALSE;
    }), &drag);
    g_timeout_add_seconds(20, [](gpointer) -> gboolean { gtk_main_quit(); return G_SOURCE_REMOVE; }, nullptr);
    gtk_widget_show_all(drag.window);
    gtk_main();
    return drag.status;
}
