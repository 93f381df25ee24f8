#include "src/clipboard.h"

#include "framework/gtk/clipboard.h"
#include "framework/gtk/gobject_ptr.h"
#include "src/document/commands.h"
#include "src/document/file_io.h"
#include "src/document/mod.h"

#include <gdk-pixbuf/gdk-pixbuf.h>

#include <array>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <future>
#include <memory>

namespace vellora::clipboard {

using framework::Call;
using framework::gtk::GObjectPtr;

static constexpr std::string_view undecodable = "Undecodable image: ";
static constexpr std::string_view write_failed = "Clipboard write failed: ";
static constexpr std::string_view task_failed = "Clipboard task failed: ";

// The formats copied; the loaders installed may read more (SVG through librsvg among them), and those
// stay refused.
static constexpr std::array<std::string_view, 7> copied_formats = { "png", "jpeg", "gif", "webp", "bmp", "ico", "tiff" };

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
    std::string const write_error = written ? "" : take_message(error, "the image could not be read");
    error = nullptr;
    bool const closed = gdk_pixbuf_loader_close(loader.get(), written ? &error : nullptr);
    if (!written)
        return failure(std::string(undecodable) + write_error);
    auto* format = gdk_pixbuf_loader_get_format(loader.get());
    std::string const name = format ? gdk_pixbuf_format_get_name(format) : "";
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
    if (static_cast<long long>(width) * height > max_picture_pixels)
        return failure(std::string(undecodable) + "the picture is larger than " + std::to_string(max_picture_pixels) + " pixels");
    // Pictures without alpha get an opaque one, so the layer always receives four bytes a pixel.
    GObjectPtr<GdkPixbuf> rgba(gdk_pixbuf_get_has_alpha(decoded) ? GDK_PIXBUF(g_object_ref(decoded)) : gdk_pixbuf_add_alpha(decoded, FALSE, 0, 0, 0));
    if (!rgba || gdk_pixbuf_get_bits_per_sample(rgba.get()) != 8 || gdk_pixbuf_get_n_channels(rgba.get()) != 4)
        return failure(std::string(undecodable) + "the picture could not be converted to RGBA");

    Picture picture { .width = width, .height = height, .rgba = {} };
    auto const row = static_cast<size_t>(width) * 4;
    auto const stride = static_cast<size_t>(gdk_pixbuf_get_rowstride(rgba.get()));
    auto const* pixels = gdk_pixbuf_read_pixels(rgba.get());
    picture.rgba.resize(row * static_cast<size_t>(height));
    for (int y = 0; y < height; y++)
        std::memcpy(picture.rgba.data() + y * row, pixels + y * stride, row);
    return picture;
}

ClipboardLayer system_clipboard() {
    return { [](framework::App& app, Picture picture) -> Result<void> {
        auto written = std::make_shared<std::promise<Result<void>>>();
        auto answer = written->get_future();
        app.post_to_main([written, picture = std::move(picture)] {
            written->set_value(framework::gtk::set_clipboard_image(picture.width, picture.height, picture.rgba));
        });
        // A main loop that has stopped (the program is ending) never runs the write.
        if (answer.wait_for(main_thread_limit) != std::future_status::ready)
            return failure("the main loop did not take the picture");
        return answer.get();
    } };
}

// Decodes the bytes and writes the picture, as the commands' last step. The extension that came with the
// bytes is not used: the content decides the format.
static Result<void> write_picture(Call const& call, std::string_view bytes) {
    auto const layer = VELLORA_TRY(call.state<ClipboardLayer>());
    auto picture = VELLORA_TRY(decode_image(bytes));
    if (auto const written = layer->set_image(call.app(), std::move(picture)); !written)
        return failure(std::string(write_failed) + written.error());
    return {};
}

static Result<std::string> read_stored_image(std::filesystem::path const& path) {
    namespace io = document::io;
    auto const file = io::open_file(path, O_RDONLY | O_CLOEXEC);
    if (!file)
        return failure("Failed to read the image: " + io::system_message(file.error()));
    auto bytes = io::read_to_end(file->get());
    if (!bytes)
        return failure("Failed to read the image: " + io::system_message(bytes.error()));
    return std::move(*bytes);
}

static Result<void> copy_document_asset_to_clipboard(Call const& call) {
    auto const key = VELLORA_TRY(call.arguments().required<std::string>("key"));
    auto const name = VELLORA_TRY(call.arguments().required<std::string>("name"));
    auto const path = VELLORA_TRY(document::resolve_asset_reference(call.app(), key, name));
    auto const bytes = VELLORA_TRY(read_stored_image(path));
    return write_picture(call, bytes);
}

// The header is looked at first: a request without it reports the header whatever its body holds.
static Result<void> copy_image_to_clipboard(Call const& call) {
    VELLORA_TRY(document::required_header(call.headers(), "vellor-extension"));
    auto const* body = std::get_if<framework::RawBytes>(&call.body());
    if (!body)
        return failure("The image must be sent as raw bytes.");
    return write_picture(call, body->bytes);
}

bool is_clipboard_command(std::string_view name) {
    return name == "copy_document_asset_to_clipboard" || name == "copy_image_to_clipboard";
}

void dispatch_clipboard_command(Call& call) {
    Result<void> (*command)(Call const&) = call.command() == "copy_image_to_clipboard" ? copy_image_to_clipboard : copy_document_asset_to_clipboard;
    call.app().run_task(std::move(call), [command](Call& call) {
        auto const done = framework::run_blocking([&] { return command(call); });
        if (!done)
            return call.reject(std::string(task_failed) + done.error());
        if (!*done)
            return call.reject(done->error());
        call.resolve_json_text("null");
    });
}

}
