/*
 * Decodes image bytes with a gdk-pixbuf loader fed all of them in one write. Only the listed
 * formats are accepted and the pixel count is bounded. The rows are copied into a tightly packed
 * RGBA buffer. Every failure carries the "Undecodable image: " prefix and, where one exists, the
 * decoder's message.
 */
#include "src/clipboard_decoder.h"

#include "framework/gtk/gobject_ptr.h"

#include <gdk-pixbuf/gdk-pixbuf.h>

#include <algorithm>
#include <array>
#include <cstring>

namespace vellora::clipboard {

using framework::gtk::GObjectPtr;

static constexpr std::string_view undecodable = "Undecodable image: ";

// The formats copied; the loaders installed may read more (SVG through librsvg among them), and those
// stay refused.
static constexpr std::array<std::string_view, 7> copied_formats = { "png", "jpeg", "gif", "webp", "bmp", "ico", "tiff" };

// Takes ownership of the GError: its message is copied and the error freed; a null error gives the
// fallback text.
static std::string take_message(GError* error, std::string_view fallback) {
    if (!error)
        return std::string(fallback);
    std::string message = error->message;
    g_error_free(error);
    return message;
}

Result<Picture> decode_image(std::string_view bytes) {
    if (bytes.empty())
        return failure(std::string(undecodable) + "the image is empty");
    GObjectPtr<GdkPixbufLoader> loader(gdk_pixbuf_loader_new());
    GError* error = nullptr;
    bool const written = gdk_pixbuf_loader_write(loader.get(), reinterpret_cast<guchar const*>(bytes.data()), bytes.size(), &error);
    // The message is taken before error is reset, so the same variable can receive the close
    // error.
    std::string const write_error = written ? "" : take_message(error, "the image could not be read");
    error = nullptr;
    // Close runs even after a failed write so the loader is finished. Its error is requested only
    // when the write succeeded, since otherwise only the write message is reported.
    bool const closed = gdk_pixbuf_loader_close(loader.get(), written ? &error : nullptr);
    if (!written)
        return failure(std::string(undecodable) + write_error);
    auto* format = gdk_pixbuf_loader_get_format(loader.get());
    std::string const name = format ? gdk_pixbuf_format_get_name(format) : "";
    // The format is checked before the close result, so an unlisted format reports its name even
    // if closing failed; the unused close error is freed here.
    if (!format || std::ranges::find(copied_formats, name) == copied_formats.end()) {
        if (error)
            g_error_free(error);
        return failure(std::string(undecodable) + (name.empty() ? "the image format is not recognised" : "the image format " + name + " cannot be copied"));
    }
    if (!closed)
        return failure(std::string(undecodable) + take_message(error, "the image could not be read"));
    auto* decoded = gdk_pixbuf_loader_get_pixbuf(loader.get());
    if (!decoded)
        return failure(std::string(undecodable) + "the image holds no picture");

    int const width = gdk_pixbuf_get_width(decoded);
    int const height = gdk_pixbuf_get_height(decoded);
    // Multiplying in long long avoids int overflow: 50,000 × 50,000 = 2,500,000,000 is refused
    // instead of wrapping.
    if (static_cast<long long>(width) * height > max_picture_pixels)
        return failure(std::string(undecodable) + "the picture is larger than " + std::to_string(max_picture_pixels) + " pixels");
    // Pictures without alpha get an opaque one, so the layer always receives four bytes a pixel.
    GObjectPtr<GdkPixbuf> rgba(gdk_pixbuf_get_has_alpha(decoded) ? GDK_PIXBUF(g_object_ref(decoded)) : gdk_pixbuf_add_alpha(decoded, FALSE, 0, 0, 0));
    // The row copy below assumes exactly four 8-bit samples a pixel, so any other layout is
    // refused.
    if (!rgba || gdk_pixbuf_get_bits_per_sample(rgba.get()) != 8 || gdk_pixbuf_get_n_channels(rgba.get()) != 4)
        return failure(std::string(undecodable) + "the picture could not be converted to RGBA");

    Picture picture { .width = width, .height = height, .rgba = {} };
    auto const row = static_cast<size_t>(width) * 4;
    // The row stride may exceed width × 4 because of padding, so rows are copied one at a time; a
    // width of 3 copies 12 bytes from each stride-sized row.
    auto const stride = static_cast<size_t>(gdk_pixbuf_get_rowstride(rgba.get()));
    auto const* pixels = gdk_pixbuf_read_pixels(rgba.get());
    picture.rgba.resize(row * static_cast<size_t>(height));
    for (int y = 0; y < height; y++)
        std::memcpy(picture.rgba.data() + y * row, pixels + y * stride, row);
    return picture;
}

}
