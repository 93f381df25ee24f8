#pragma once

// The clipboard commands: a picture, stored with a document or sent by the page, put on the system
// clipboard so that other programs can paste it. Both commands are tasks: reading and decoding run on
// the worker pool, and only the clipboard write itself goes to the main thread, where GTK wants it.

#include "framework/app.h"
#include "framework/result.h"

#include <chrono>
#include <functional>
#include <string>
#include <string_view>

namespace vellora::clipboard {

// A decoded picture: 8-bit RGBA, rows of width × 4 bytes, top row first.
struct Picture {
    int width { 0 };
    int height { 0 };
    std::string rgba;
};

// The largest picture decoded, in pixels: a few bytes of a crafted file must not make the program hold
// gigabytes.
inline constexpr long long max_picture_pixels = 100'000'000;

// Decodes image bytes by their content, never by a name: PNG, JPEG, GIF (its first frame), WebP, BMP, ICO
// and TIFF. Any other format (SVG, HEIC, …), an empty body or broken bytes fail with the decoder's text.
Result<Picture> decode_image(std::string_view bytes);

// The clipboard access layer, managed by the application: sets a picture as the clipboard's content.
// Called on the worker pool; the system layer hands the write to the main thread and waits for it, at
// most `main_thread_limit`.
struct ClipboardLayer {
    std::function<Result<void>(framework::App& app, Picture picture)> set_image;
};

inline constexpr std::chrono::seconds main_thread_limit { 20 };

// The layer over the display's clipboard (GTK on the main thread).
ClipboardLayer system_clipboard();

// True for `copy_document_asset_to_clipboard` and `copy_image_to_clipboard`.
bool is_clipboard_command(std::string_view name);

// Answers a clipboard command from a task on the worker pool. Precondition: is_clipboard_command.
void dispatch_clipboard_command(framework::Call& call);

}
