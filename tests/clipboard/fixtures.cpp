/*
 * Builds the shared 2 × 2 sample as RGBA bytes and writes it in any format that gdk-pixbuf can
 * save. encode_sample copies the sample into a pixbuf, with or without alpha, and returns the
 * saver's bytes.
 */
#include "tests/clipboard/fixtures.h"

#include <gdk-pixbuf/gdk-pixbuf.h>

#include <cstring>
#include <stdexcept>

namespace vellora::clipboard::testing {

std::string const& sample_rgba() {
    static std::string const pixels { "\xff\x00\x00\xff"
                                      "\x00\x00\x00\x00"
                                      "\x00\x00\xff\xff"
                                      "\x00\xff\x00\x80",
        16 };
    return pixels;
}

std::string encode_sample(char const* type, bool alpha) {
    auto* pixbuf = gdk_pixbuf_new(GDK_COLORSPACE_RGB, alpha, 8, 2, 2);
    // Rows are placed by the pixbuf's rowstride, which may be wider than two pixels' bytes.
    auto const stride = gdk_pixbuf_get_rowstride(pixbuf);
    auto* pixels = gdk_pixbuf_get_pixels(pixbuf);
    // Without alpha only the first three bytes of each four-byte sample pixel are copied, so the
    // alpha is dropped.
    int const channels = alpha ? 4 : 3;
    for (int y = 0; y < 2; y++)
        for (int x = 0; x < 2; x++)
            std::memcpy(pixels + y * stride + x * channels, sample_rgba().data() + (y * 2 + x) * 4, channels);
    gchar* buffer = nullptr;
    gsize size = 0;
    GError* error = nullptr;
    bool const saved = gdk_pixbuf_save_to_buffer(pixbuf, &buffer, &size, type, &error, nullptr);
    g_object_unref(pixbuf);
    if (!saved) {
        std::string message = error ? error->message : "unknown";
        g_clear_error(&error);
        // A saver that fails or is missing throws, so a test using it fails at once.
        throw std::runtime_error(std::string("cannot write a ") + type + " sample: " + message);
    }
    std::string bytes(buffer, size);
    g_free(buffer);
    return bytes;
}

}
