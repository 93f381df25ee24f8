/*
 * Puts an RGBA picture on the system clipboard: its bytes are copied row by row into a new pixbuf,
 * offered under every image target GTK knows, and handed out by give_picture whenever another
 * program asks. The clipboard keeps its own pixbuf reference, released by drop_picture once
 * another owner takes over.
 */
#include "framework/gtk/clipboard.h"

#include "framework/gtk/gobject_ptr.h"

#include <gtk/gtk.h>

#include <cstring>

namespace vellora::framework::gtk {

static void give_picture(GtkClipboard*, GtkSelectionData* selection, guint, gpointer picture) {
    gtk_selection_data_set_pixbuf(selection, static_cast<GdkPixbuf*>(picture));
}

static void drop_picture(GtkClipboard*, gpointer picture) {
    g_object_unref(picture);
}

// Width and height must be positive and rgba exactly width*height*4 bytes, e.g. 2×3 needs 24,
// checked before anything is allocated.
Result<void> set_clipboard_image(int width, int height, std::string_view rgba) {
    if (width <= 0 || height <= 0 || rgba.size() != static_cast<size_t>(width) * static_cast<size_t>(height) * 4)
        return failure("the picture's size does not match its pixels");
    auto* display = gdk_display_get_default();
    if (!display)
        return failure("there is no display");
    GObjectPtr<GdkPixbuf> picture(gdk_pixbuf_new(GDK_COLORSPACE_RGB, TRUE, 8, width, height));
    if (!picture)
        return failure("not enough memory for the picture");
    auto const row = static_cast<size_t>(width) * 4;
    // The rowstride may exceed width*4 because of padding, so rows are copied one at a time rather
    // than as one block.
    auto const stride = static_cast<size_t>(gdk_pixbuf_get_rowstride(picture.get()));
    auto* pixels = gdk_pixbuf_get_pixels(picture.get());
    for (int y = 0; y < height; y++)
        std::memcpy(pixels + y * stride, rgba.data() + y * row, row);

    auto* clipboard = gtk_clipboard_get_for_display(display, GDK_SELECTION_CLIPBOARD);
    auto* targets = gtk_target_list_new(nullptr, 0);
    gtk_target_list_add_image_targets(targets, 0, TRUE);
    int count = 0;
    auto* entries = gtk_target_table_new_from_list(targets, &count);
    gtk_target_list_unref(targets);
    // The clipboard holds its own reference, dropped when another owner takes the clipboard.
    bool const taken = gtk_clipboard_set_with_data(clipboard, entries, static_cast<guint>(count), give_picture, drop_picture, g_object_ref(picture.get()));
    gtk_target_table_free(entries, count);
    if (!taken) {
        // When the clipboard is not taken, the reference added for it is dropped here.
        g_object_unref(picture.get());
        return failure("the clipboard could not be taken");
    }
    // A clipboard manager may keep the picture once the program has ended.
    gtk_clipboard_set_can_store(clipboard, nullptr, 0);
    return {};
}

}
